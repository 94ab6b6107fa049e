// The snow module's configuration beside "[snow_model]": the permafrost grids and
// "[permafrost]", and the lake switch of "[lake_model]".
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "snow/snowmod.h"

namespace {
constexpr int PermafrostMethodError = 80;
constexpr int LakeGridError = 28;
constexpr int TextCapacity = 1201;
}  // namespace

void schneemodellklasse::ConfigurePermafrost(StatisticRegistry* registry, int registryCapacity)
{
    if (!FindGrid("ThawCoeffPermaFrost", false) || !FindGrid("PermafrostThawDepth", false)) return;
    const SnowGridOutput unnamed{"", 0};
    AddGrid(snowFreeDays, "SnowFreeDaysGrid", unnamed, true, firstRow, lastRow, false, 0.0);
    AddGrid(snowCoverDays, "SnowCoverDaysGrid", unnamed, true, firstRow, lastRow, false, 0.0);
    SnowFreeDaysGrid = snowFreeDays.grid;
    SnowCoverDaysGrid = snowCoverDays.grid;
    ThawCoeffPermaFrost = RequiredGrid("ThawCoeffPermaFrost");
    PermafrostThawDepth = RequiredGrid("PermafrostThawDepth");
    rootDepthLayer1 = RequiredGrid("root_depth1");

    OpenControlFile("FATAL: error opening ");
    FindSection("[permafrost]", true);
    const long permafrostMethod = ReadInteger(ControlFile, "Permafrost-Method for ", lineBuffer1);
    if (permafrostMethod != 1) Fatal("FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))", PermafrostMethodError);
    ReadParameter(ControlFile, "%lf", &Min_Snow_Age_Refreeze, "Min_Snow_Age_Refreeze for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &Max_SWE_SnowFree, "Max_SWE_SnowFree for ", lineBuffer1);
    char name[TextCapacity] = {};
    int code = 0;
    ReadParameterPair(ControlFile, "%s%d", name, &code, "name of thaw depth statistics file ", lineBuffer1);
    // The reduced conductivity belongs to the unsaturated zone; the line must be there.
    double reducedConductivity = 0.0;  // m/s
    ReadParameter(ControlFile, "%lf", &reducedConductivity, "reduced k_sat (in m/s)", lineBuffer1);

    statistics.emplace_back();
    Statistic& thaw = statistics.back();
    thaw.stat = MakeZoneStatistic(thaw.zones, zoneTable, zoneCount, name, code, 4, "thaw_depth_in_m_",
                                  ModuleName.c_str(), registry, registryCapacity);
    CloseControlFile("FATAL: cannot close ");
}

void schneemodellklasse::ReadLakeModelSection(const std::string& sectionName)
{
    if (!FindGrid("lake_codes", false)) {
        if (log)
            *log << "INFO: no LAKE-grid was found in " << ModuleName << "\n"
                 << "Lake modelling is switched off for " << ModuleName << "." << "[end-entry]";
        return;
    }
    OpenControlFile("FATAL: error opening ");
    try {
        FindSection(sectionName.c_str(), true);
        lakeModelling = static_cast<int>(ReadInteger(ControlFile, "flow control parameter for ", lineBuffer1));
        if (SpinUpSwitch) {
            lakeModelling = 0;
        } else if (lakeModelling != 0) {
            lakeCodes = Grid("lake_codes");
            pondingGrid = Grid("ponding_storage");
            if (!pondingGrid) pondingGrid = Grid("ponding_storage_top");
            if (!pondingGrid)
                Fatal("FATAL: \n\n=======================================\n!!!! ERROR !!!! \n\n"
                      "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                      "\nboth grids as well as the MAXPOND grid must be present."
                      "\n\n=======================================\n",
                      LakeGridError);
        }
    } catch (...) {
        if (ControlFile) std::fclose(ControlFile);
        ControlFile = nullptr;
        throw;
    }
    FILE* file = ControlFile;
    ControlFile = nullptr;
    if (std::fclose(file) != 0)
        Fatal("FATAL: error closing " + ControlFileName + "after reading initialization method for " + sectionName,
              11);
}
