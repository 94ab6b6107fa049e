// The ranges of grid cells that docs/control-file.md and docs/files.md give and their check
// after a grid is read or filled: a storage coefficient above 1 or a negative conductivity
// would run without a word and give heads far outside the aquifer, and a nodata sentinel of
// another program (-32768 in an albedo grid) would run as a value.
#include "setup/grid_value_ranges.h"

#include <regex>
#include <stdexcept>
#include <string>

#include "framework/grid_memory.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/picked_cells.h"
#include "framework/rank_zero.h"
#include "setup/model_settings.h"

namespace {

constexpr int GridContentError = 22;
constexpr int ZoneEntry = 1;

bool IsAquiferConductivity(const std::string& identifier)
{
    static const std::regex conductivity("gw_k_[xy]_[0-9]+");
    return std::regex_match(identifier, conductivity);
}

}  // namespace

namespace {

// Degree-day and melt factors, mm/(degC day): published ones lie between 1 and 20; above 100
// one was written in other units (mm/(degC h) times 24 is within, a factor of 1e308 is not).
const ValueRange MeltFactor = ValueRange::Within(0.0, 100.0);

}  // namespace

const std::vector<DocumentedKey>& DocumentedKeys()
{
    static const std::vector<DocumentedKey> keys = {
        // The snow model. Thresholds of the air temperature in degC: a value in kelvin (273.15)
        // lies far outside; a negative melt factor would freeze water onto the snow in warm
        // weather; the energy-balance methods divide by the logarithm of heights over z0, the
        // roughness of snow (about 0.001 m; 1 m is that of a forest).
        {"[snow_model]", "transzone", ValueRange::Within(0.0, 20.0)},
        {"[snow_model]", "T0R", ValueRange::Within(-20.0, 20.0)},
        {"[snow_model]", "T0", ValueRange::Within(-20.0, 20.0)},
        {"[snow_model]", "CWH", ValueRange::Fraction()},
        {"[snow_model]", "CRFR", ValueRange::NonNegative()},
        {"[snow_model]", "C0", MeltFactor},
        {"[snow_model]", "C1", MeltFactor},
        {"[snow_model]", "C2", MeltFactor},
        {"[snow_model]", "z0", ValueRange::AboveUpTo(0.0, 1.0)},
        {"[snow_model]", "RMFMIN", MeltFactor},
        {"[snow_model]", "RMFMAX", MeltFactor},
        {"[snow_model]", "ALBsnow_min", ValueRange::Fraction()},
        {"[snow_model]", "ALBsnow_max", ValueRange::Fraction()},
        {"[snow_model]", "EnBalScaling", ValueRange::NonNegative()},
        // Glaciers. Melt and radiation factors melt and never freeze; a negative storage
        // constant would make the glacier storages grow without bound (0: no storage, the
        // melt leaves in its step); the initial storages are water, mm.
        {"[ice_firn]", "DDFice", MeltFactor},
        {"[ice_firn]", "DDFfirn", MeltFactor},
        {"[ice_firn]", "DDFsnow", MeltFactor},
        {"[ice_firn]", "MF", MeltFactor},
        {"[ice_firn]", "Aice_min", ValueRange::NonNegative()},
        {"[ice_firn]", "Aice_max", ValueRange::NonNegative()},
        {"[ice_firn]", "Asnow_min", ValueRange::NonNegative()},
        {"[ice_firn]", "Asnow_max", ValueRange::NonNegative()},
        {"[ice_firn]", "kice_els", ValueRange::NonNegative()},
        {"[ice_firn]", "kfirn_els", ValueRange::NonNegative()},
        {"[ice_firn]", "ksnow_els", ValueRange::NonNegative()},
        {"[ice_firn]", "initial Qice_els", ValueRange::NonNegative()},
        {"[ice_firn]", "initial Qfirn_els", ValueRange::NonNegative()},
        {"[ice_firn]", "initial Qsnow_els", ValueRange::NonNegative()},
        {"[ice_firn]", "debrisScaling", ValueRange::NonNegative()},
    };
    return keys;
}

const ValueRange& DocumentedKeyRange(const std::string& section, const std::string& key)
{
    for (const DocumentedKey& entry : DocumentedKeys())
        if (section == entry.section && key == entry.key) return entry.range;
    throw std::out_of_range("no documented range for " + key + " of " + section);
}

std::optional<ValueRange> DocumentedGridRange(const std::string& identifier)
{
    static const std::regex storageCoefficient("gw_storage_coeff_[0-9]+");
    // Layer 1 takes the depth of the soil profile in place of its thickness grid.
    static const std::regex lowerLayerThickness("aquifer_thickness_([2-9]|[1-9][0-9]+)");
    // An aquifer without storage or without thickness holds no water: its heads would follow
    // from a division by 0 (the iteration then runs to its last sweep and ends with NaN).
    if (std::regex_match(identifier, storageCoefficient)) return ValueRange::AboveUpTo(0.0, 1.0);
    if (std::regex_match(identifier, lowerLayerThickness)) return ValueRange::Positive();
    if (IsAquiferConductivity(identifier)) return ValueRange::NonNegative();
    // A fixed inflow of an aquifer cell, m/s over the cell: 1 m/s would fill the cell a metre
    // a second; beyond that the heads leave every finite number.
    static const std::regex fixedInflow("gw_boundary_fix_q_[0-9]+");
    if (std::regex_match(identifier, fixedInflow)) return ValueRange::Within(-1.0, 1.0);
    // Grids whose cells cannot hold a nodata sentinel other than the header's (-32768, 65535,
    // -3.4e38): fractions, angles, capacities and rates that are never negative.
    static const struct {
        const char* identifier;
        ValueRange range;
    } bounded[] = {
        {"albedo", ValueRange::Fraction()},
        {"GlacierizedCells", ValueRange::Fraction()},
        {"slope_angle", ValueRange::Within(0.0, 90.0)},
        {"RelCellArea", ValueRange::NonNegative()},
        {"kolmation", ValueRange::NonNegative()},
        {"max_ponding_storage", ValueRange::NonNegative()},
        {"ponding_storage_top", ValueRange::NonNegative()},
        {"SurfStorSiltingUp", ValueRange::NonNegative()},
        {"ThawCoeffPermaFrost", ValueRange::NonNegative()},
    };
    for (const auto& grid : bounded)
        if (identifier == grid.identifier) return grid.range;
    return std::nullopt;
}

namespace {

// The catchment cells of grid whose value a test picks out, over every process (own cells
// only: the rows of a process may share cells with its neighbours), and the text that names
// them: " in <n> cells, the first at row r, column c". Collective.
template <typename Picks> PickedCells PickCells(const ModelSettings& settings, double** grid, Picks picks)
{
    double** zones = settings.gridMemory[ZoneEntry].grid;
    const double nodata = settings.nodata;
    return PickCellsOverProcesses(
        settings.firstRow, settings.lastRow, settings.ncols,
        [&](int r, int c) {
            if (!(zones[r][c] > nodata) || grid[r][c] == nodata || !picks(grid[r][c])) return false;
            return !settings.MPIRegions ||
                   mpi_distribution::OwnerRank(settings.MPIRegions[r][c], settings.mpiSize) == settings.mpiRank;
        },
        [&](int r, int c) { return grid[r][c]; });
}

std::string Where(const PickedCells& picked)
{
    return " in " + std::to_string(picked.count) + " cells, the first at row " + std::to_string(picked.row) +
           ", column " + std::to_string(picked.column);
}

}  // namespace

void CheckDocumentedGridRange(ModelSettings& settings, int index, const std::string& place)
{
    const GridEntry& entry = settings.gridMemory[index];
    const std::string identifier = entry.identifier.value_or("");
    const std::optional<ValueRange> range = DocumentedGridRange(identifier);
    if (!range) return;
    const PickedCells outside = PickCells(settings, entry.grid, [&](double v) { return !range->Admits(v); });
    if (outside.count > 0)
        OnRankZero(settings.mpiRank, settings.mpiSize, [&] {
            RefuseValue(settings.log, place, "the grid " + identifier + Where(outside), ValueText(outside.value),
                        range->Text(), GridContentError);
        });
    // An aquifer conductivity in m/day or cm/s lies outside those of real soils and rocks.
    if (!IsAquiferConductivity(identifier)) return;
    const PickedCells unusual = PickCells(settings, entry.grid, IsUnusualConductivity);
    if (unusual.count > 0 && settings.mpiRank == 0)
        WarnUnusualConductivity(settings.log, place, "the grid " + identifier + Where(unusual), unusual.value);
}
