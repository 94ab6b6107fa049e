// Periodic re-reading of standard grids from dated files during the run, and the return of
// a grid that is not persistent to its values as created.
#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/input_origin.h"
#include "framework/kelvo_error.h"
#include "setup/model_settings.h"
#include "setup/standard_grids.h"

namespace {

constexpr int MultilayerCodeError = 311;
constexpr double MissingLayer = -9999.0;  // layer of an entry with fewer layers

// The date part that the unit word counts: the first of the letters H, D, M and Y that it
// holds, H and D counting hours, M days and Y months; false for a word without any.
bool CountedDatePart(const std::string& unit, long hour, long day, long month, int& part)
{
    for (const char letter : {'H', 'D', 'M', 'Y'}) {
        if (unit.find(letter) == std::string::npos) continue;
        part = static_cast<int>(letter == 'M' ? day : letter == 'Y' ? month : hour);
        return true;
    }
    return false;
}

std::string DatedName(const std::string& fileName, long year, long month, long day, long hour)
{
    char date[64];
    std::snprintf(date, sizeof date, "_%04ld%02ld%02ld%02ld", year, month, day, hour);
    return fileName + date;
}

// Each land-use layer grid again from the re-read land-use grid (table indices): on this
// process's zone cells the land-use index of layer L of the cell's multilayer entry.
void RebuildLayerGrids(ModelSettings& settings, int landuseIndex)
{
    const MultilayerLanduseTable& table = settings.multilayerLanduseEntries;
    const int entries = static_cast<int>(table.size()) - 1;
    const int layers = table[1].LanduseLayerCount;
    double** landuse = settings.gridMemory[landuseIndex].grid;
    double** zones = settings.gridMemory[1].grid;
    const double nodata = settings.nodata;
    const double own = settings.mpiRank;
    for (int L = 1; L <= layers; ++L) {
        const std::string identifier = "landuse" + std::to_string(L);
        const int index = settings.RequireGrid(identifier.c_str());
        const GridEntry& entry = settings.gridMemory[index];
        double** layer = entry.grid;
        double badValue = 0.0;
        bool bad = false;
#pragma omp parallel for schedule(runtime)
        for (long r = entry.firstRow; r <= entry.lastRow; ++r)
            for (int c = 1; c <= settings.ncols; ++c) {
                const bool ownCell = zones[r][c] > nodata && (!settings.MPIRegions || settings.MPIRegions[r][c] == own);
                if (!ownCell) {
                    layer[r][c] = nodata;
                    continue;
                }
                const double value = landuse[r][c];
                if (!(value >= 1.0 && value < entries + 1.0)) {
#pragma omp critical(layer_rebuild_error)
                    {
                        bad = true;
                        badValue = value;
                    }
                    layer[r][c] = nodata;
                    continue;
                }
                const std::vector<int>& codes = table[static_cast<int>(value)].LanduseLayerCodes;
                layer[r][c] = L <= codes[0] ? codes[L] : MissingLayer;
            }
        if (bad)
            settings.Fatal("FATAL: land use " + std::to_string(badValue) + " in grid " +
                               settings.gridMemory[landuseIndex].fileName.value_or("") +
                               " (landuse)\nis no entry of the multilayer-landuse-table",
                           MultilayerCodeError);
        settings.MPIHaloExchange(index, nullptr);
    }
}

// A land-use or soil file holds the codes of the tables, as at start-up; the cells must hold
// table indices, and the land-use layers follow the land-use grid.
void ReplaceCodes(ModelSettings& settings, int index, const StandardGridControl& control)
{
    if (control.landuse) {
        // The start-up conversion also turns the layer codes of the multilayer table into
        // land-use indices; it starts again from the codes as read.
        for (std::size_t l = 1; l < settings.multilayerLanduseEntries.size(); ++l) {
            MultilayerLanduseEntry& entry = settings.multilayerLanduseEntries[l];
            entry.LanduseLayerCodes = entry.InputLayerCodes;
        }
        settings.CheckLanduseCodes(index);
        if (settings.multilayerLanduseEntries.size() > 1) RebuildLayerGrids(settings, index);
    }
    if (control.soilTypes) settings.CheckSoilCodes(index);
    if (control.irrigationCodes && settings.irrigationSwitch) settings.CheckIrrigationCodes(index);
}

void Reread(ModelSettings& settings, int index, long hour, long day, long month, long year)
{
    GridEntry& entry = settings.gridMemory[index];
    StandardGridControl& control = settings.standardGrids[static_cast<std::size_t>(index)];
    control.periodicFileName = DatedName(entry.fileName.value_or(""), year, month, day, hour);
    const InputOrigin origin(settings, standard_grids::GridOrigin(settings, index) + " (periodicity)");
    settings.ReadGrid(control.periodicFileName.c_str(), entry.grid, entry.fillcode, false, true, control.defaultValue,
                      true, true, false, true);
    ReplaceCodes(settings, index, control);
    settings.MPIHaloExchange(index, nullptr);
    control.rolloverCount = 0;
    control.positionCount = 0;
    if (!control.persistent) {
        control.stepsSinceRead = 0;
        control.restorePending = true;
    }
}

// The grid gets back every value it held as created, on every row this process holds; the
// values as created are codes where the start-up replaced codes later.
void Restore(ModelSettings& settings, int index)
{
    const GridEntry& entry = settings.gridMemory[index];
    StandardGridControl& control = settings.standardGrids[static_cast<std::size_t>(index)];
    const std::size_t width = static_cast<std::size_t>(settings.ncols);
    const long rows = static_cast<long>(control.savedValues.size() / std::max<std::size_t>(width, 1));
    for (long r = 0; r < rows; ++r) {
        const auto from = control.savedValues.begin() + static_cast<std::ptrdiff_t>(r * width);
        std::copy(from, from + static_cast<std::ptrdiff_t>(width), entry.grid[control.savedFirstRow + r] + 1);
    }
    ReplaceCodes(settings, index, control);
    settings.MPIHaloExchange(index, nullptr);
    control.restorePending = false;
}

}  // namespace

void ModelSettings::ReadPeriodicGrids(long hour, long day, long month, long year)
{
    const int last = std::min(settingsGridCount + 2, static_cast<int>(standardGrids.size()) - 1);
    for (int index = 3; index <= last; ++index) {
        StandardGridControl& control = standardGrids[static_cast<std::size_t>(index)];
        int part = 0;
        if (control.periodCount <= 0 || !CountedDatePart(control.periodUnit, hour, day, month, part)) continue;
        if (control.lastDatePart < part) {
            ++control.positionCount;
        } else if (part < control.lastDatePart) {
            control.positionCount = 1;
            ++control.rolloverCount;
        }
        control.lastDatePart = part;
        if (control.rolloverCount == control.periodCount && control.positionCount == control.periodPosition) {
            Reread(*this, index, hour, day, month, year);
        } else if (control.restorePending && ++control.stepsSinceRead == control.persistSteps) {
            Restore(*this, index);
        }
    }
}
