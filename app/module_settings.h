#pragma once
#include <vector>

#include "framework/sub_model.h"

struct GlobalSettings;
struct GridEntry;

// The settings every module constructor takes, taken from the run's global settings, its grid
// memory and its SpinUp settings. The pointers refer to what the run and its settings object
// hold.
SubModelSettings MakeSubModelSettings(const GlobalSettings& global, GridEntry* gridMemory,
                                      int SpinUpSwitch, std::vector<HRUEntry*>* HRUList);
