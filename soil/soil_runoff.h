#pragma once
// Runoff of a subbasin from its flow-time zones: the zone numbers of the cells, the shift of
// the zone records and the single linear storages of direct flow and interflow, as plain
// functions of explicit inputs.
#include <vector>

#include "framework/zone_record.h"

// Zone of a cell whose runoff needs travelSeconds to the outlet with steps of stepMinutes:
// ceil(t / 60 / dt). Below 1 for a travel time of 0 or less (and for nodata).
int FlowTimeZone(double travelSeconds, double stepMinutes);

// Moves n, sx and RelCellSum of zones 2..zMax one zone towards the outlet and clears zone
// zMax; zoneCode, rel and zone 0 stay.
void ShiftZoneRecords(std::vector<ZoneRecord>& zones, int zMax);

// sx / RelCellSum, 0 where RelCellSum is not above 0.
double ZoneMean(const ZoneRecord& record);

// Recession factor exp(-dt / k) of a linear storage over one step; 0 passes the input through.
double LinearStorageFactor(double stepMinutes, double constantMinutes, bool passThrough);

// Outflow of a single linear storage at the end of a step (mm per step) from the step's
// input and the outflow of the step before: input (1 - a) + a previous.
double LinearStorageOutflow(double input, double previousOutflow, double a);
