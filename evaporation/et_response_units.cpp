// Response units: every follower cell takes the values of its unit's master cell, which may
// lie on another process.
#include "evaporation/evapotranspiration_module.h"
#include "framework/rank_zero.h"

void EvapotranspirationModule::CopyFromMasters(const std::vector<double**>& grids) const
{
    ::CopyFromMasters(*this, zoneGrid, MPIRegions, responseUnits, grids, OtherFailure);
}
