#pragma once
#include <string>

class ModelObject;

// Ends a collective pass over the cells of every process in one agreed failure: key is the
// row-major position of this process's first failing cell (-1 when none), entry its "FATAL: "
// text. The lowest key over all processes wins; every process throws code, and the entry of
// the process that holds that cell is the one logged. Returns when no process failed.
// Collective.
void FailTogether(const ModelObject& object, long key, const std::string& entry, int code);
