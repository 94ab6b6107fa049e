#pragma once
#include "framework/zone_record.h"

// The irrigation module's surface-water record of one subbasin, read by discharge routing as
// the subbasin's demand: the zone record of the surface-water statistic itself (n, sx [mm x
// cell weight], zone code, area fraction, sum of cell weights), so that an array of them is
// the statistic's zone-record array and passes as ZoneRecord* without a copy.
struct IrrigationRecord : ZoneRecord {};
static_assert(sizeof(IrrigationRecord) == sizeof(ZoneRecord), "irrigation record layout");
