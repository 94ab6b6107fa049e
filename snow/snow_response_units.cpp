// Response units: every own cell that is not a master takes the snow states of its unit's
// master cell, wherever that cell lies.
#include <vector>

#include "framework/response_units.h"
#include "setup/hru_entry.h"
#include "snow/snow_module.h"

void SnowModule::CopyMasterCellState()
{
    if (SpinUpSwitch <= 0 || !HRUList || !HydrologicResponseUnits || !MasterHydrologicResponseUnits) return;
    std::vector<double**> grids = {snow_storage_total.grid, snowstorage_solid.grid, snowstorage_liquid.grid,
                                   days_snow.grid,          snow_age.grid,          snow_fraction.grid,
                                   rain_fraction.grid,      albedo,                 snowcover_outflow.grid,
                                   melt_from_snowcover.grid};
    if (EnergyBalanceMethod()) grids.insert(grids.end(), {snowtemp.grid, surftemp.grid});
    if (SlideMethod()) grids.insert(grids.end(), {input_mass.grid, mobile_mass.grid, deposition.grid});

    CopyFromMasters(*this, zoneGrid, MPIRegions,
                    ResponseUnitsOf(*HRUList, HydrologicResponseUnits, MasterHydrologicResponseUnits), grids,
                    UnitOutsideListCode);
}
