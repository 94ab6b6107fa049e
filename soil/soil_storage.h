#pragma once
// Reading the soil model's section "[unsatzon_model]" of the storage content file.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/zone_record.h"
#include "soil/soil_config.h"

class MemoryHandling;

// Per tracer 0..m and subbasin 1..n the flow-time zone records of zones 0..lastFlowTimeZone.
using SoilZoneRecords = std::vector<std::vector<std::vector<ZoneRecord>>>;

// Finds the section in file (named name in messages) and reads it into the zone records and
// the storage outflows QDd and QIi (per tracer, subbasin 1..n), checking the subbasin count
// n, codes, parameters, tracer count and zones per subbasin (lastFlowTimeZone) against this run's.
// A section that is missing or differs ends through reporter with 71.
void ReadSoilStorageSection(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                            const SubbasinParameters& parameters, int n, const std::vector<double>& lastFlowTimeZone,
                            SoilZoneRecords& zoneFZT_QD, SoilZoneRecords& zoneFZT_QI,
                            std::vector<double*>& QDd, std::vector<double*>& QIi);
