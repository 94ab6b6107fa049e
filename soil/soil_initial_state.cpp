// The initial soil state: the layer elevations, the water contents and heads of a cold start
// (equilibrium above a water table) or of a start from a groundwater grid, the state read
// at a warm start, the grids derived from them, the soil table completed for heat transfer
// and the soil water at the start of the run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/fail_together.h"
#include "framework/glacier_share.h"
#include "framework/grid_memory.h"
#include "framework/value_range.h"
#include "setup/tables/irrigation_table.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_initial_state.h"
#include "soil/column/soil_root_zone.h"
#include "soil/soil_module.h"

namespace {
// ScanGroundwaterLevel compares with this share, not with theta_sat itself, so a layer just short
// of full by rounding still counts: with theta_sat 0.45 the limit is 0.449775.
constexpr double NearSaturation = 0.9995;  // share of theta_sat that counts as saturated
// Water contents a stored state may hold above the porosity: the rounding of the written
// stack and the model's own small excess, far below a wrong grid (0.9 for 0.45).
constexpr double PorosityTolerance = 0.01;
}  // namespace

// The result k is used by EquilibriumProfile, which reads the geodetic head of level k + 1; the
// upper limit L - 1 keeps that level inside the column.
int EquilibriumLayerIndex(int L, double ini_gw_level)
{
    // For L = 20 and a parameter of 2.5, 19 / 2.5 = 7.6, floor gives 7, adding 1.4999 gives 8.4999
    // and trunc gives 8. A parameter of 0 gives infinity for L > 1, which the minimum below turns
    // into L - 1 before the cast to int.
    const double k = std::trunc(std::floor((L - 1) / ini_gw_level) + 1.4999);
    if (!(k >= 0.0)) return k < 0.0 ? 0 : L - 1;  // NaN: the table at the bottom
    return static_cast<int>(std::min<double>(k, L - 1));
}

int GroundwaterLayerIndex(int L, const double* g, double depth)
{
    // The negated comparison also sends a depth that is not a number to 0, which saturates the
    // whole column.
    if (!(depth > g[0] - g[1])) return 0;
    for (int i = 1; i < L; ++i)
        if (depth <= g[0] - g[i + 1]) return i;
    return L - 1;
}

// Needs 0 <= k <= L - 1, as both layer index functions deliver, and geodetic heads already filled
// for levels 0..L. With k = 0 the first loop does nothing and every layer is saturated.
void EquilibriumProfile(const SoilEntry& soil, int L, int k, const double* g, double* theta)
{
    auto middle = [g](int i) { return (g[i - 1] + g[i]) / 2.0; };
    // ScanGroundwaterLevel reads level 0 as the water content above the table when the saturated
    // run reaches layer 1.
    theta[0] = soil.theta_sat[1];
    // In equilibrium the suction of a layer equals the height of its middle above the table. With
    // layers of 0.1 m and k = 2 the table is at 0.25 m depth, so layer 1 gets a suction of 0.2 m
    // and layer 2 one of 0.1 m.
    for (int i = 1; i <= k; ++i) theta[i] = soil.ThetaFromSuction(i, middle(i) - middle(k + 1));
    for (int i = k + 1; i <= L; ++i) theta[i] = soil.theta_sat[i];
}

// Walks upwards and moves the result along with each saturated layer, so the last one written is
// the top of the run. With five layers of 0.1 m and layers 3 to 5 saturated, layer 4 is noted
// first, then layer 3 with the water content of layer 2 and a distance of -0.2 m; layer 2 ends the
// run.
GroundwaterScan ScanGroundwaterLevel(const SoilEntry& soil, int L, const double* g, const double* theta)
{
    GroundwaterScan s;
    s.thetaAtLevel = theta[1];
    // These values stand when no saturated layer is found: level 0, the water content of layer 1
    // and a distance down to the bottom of the column.
    s.distance = g[L] - g[0];
    // 0 while no saturated layer has been met, 1 inside the saturated run, 2 when the search is
    // closed. After 2 nothing is changed any more, so a wet layer higher up cannot replace the
    // table already found.
    int state = 0;
    // The scan starts above the bottom layer: a column saturated in layer L alone keeps the
    // starting values, with level 0.
    for (int i = L - 1; i >= 1; --i) {
        const bool saturated = theta[i] > NearSaturation * soil.theta_sat[i];
        if (saturated && state != 2) {
            state = 1;
            s.level = i;
            s.thetaAtLevel = theta[i - 1];
            s.distance = g[i - 1] - g[0];
        } else if (!saturated && state == 1) {
            state = 2;
        } else if (!saturated && state == 0 && soil.theta_sat[i] != theta[L]) {
            state = 2;
        }
    }
    return s;
}

// Fills the state grids first and registers them afterwards. Storage codes 1 and 3 read the whole
// state, 2 reads the groundwater distance (and the ponding water when that is switched on) and
// derives the rest, and other codes start from the initial groundwater parameter.
void SoilModule::RegisterStateGrids()
{
    const int s = parameters.storageReadCode;
    const bool warm = s == 1 || s == 3, fromGroundwater = s == 2;
    const bool heatOn = IsHeatTransferActive(), pond = parameters.pondSwitch == 1;
    const auto& names = parameters.grids;
    SoilGrids& g = grids;
    // A lower boundary grid that already exists takes precedence; it is made and registered here
    // only when heat transfer is on and none is found.
    const bool makeLowerBoundary = heatOn && !FindGrid("T_Lower_Boundary_Condition", false);
    if (heatOn && !makeLowerBoundary)
        g.lowerBoundaryTemperature.grid = OptionalGrid("T_Lower_Boundary_Condition");
    auto fresh = [this](SoilGrid& grid, char kind, double own, double other) {
        registered.push_back(&grid);
        grid = NewGrid(kind, own, other);
    };
    auto freshStack = [this](SoilGrid& grid) {
        registered.push_back(&grid);
        grid = NewStack(0.0, nodata);
    };
    if (warm) {
        ReadStateStack(g.theta, names[OutTheta].name);
        ReadStateStack(g.geodeticHeads, names[OutHGeo].name);
        ReadStateStack(g.hydraulicHeads, names[OutHH].name);
        if (heatOn) ReadStateStack(g.soilTemperature, heat.temperatureStack.name);
        ReadStateGrid(g.groundwaterDistance, names[OutGWSTAND].name, 'h');
        ReadStateGrid(g.groundwaterLevel, names[OutGWLEVEL].name, 'o');
        ReadStateGrid(g.thetaInGWLevel, names[OutGWTheta].name, 'o');
        ReadStateGrid(g.baseflow, names[OutDELTAGW].name, 'f');
        if (pond) ReadStateGrid(g.ponding, names[OutPOND].name, 'h');
        // Stored water contents and ponding are checked before anything is derived from them or
        // registered.
        RefuseImpossibleWarmState();
        // Replaces the geodetic heads just read by values built from the present elevation grid
        // and layer thicknesses, so the elevations follow the current input and not the stored
        // run.
        GeodeticHeads(true);
    } else {
        if (fromGroundwater) {
            ReadStateGrid(g.groundwaterDistance, names[OutGWSTAND].name, 'h');
            if (pond) ReadStateGrid(g.ponding, names[OutPOND].name, 'h');
        } else {
            fresh(g.groundwaterDistance, 'h', 0.0, nodata);
            if (pond) fresh(g.ponding, 'h', 0.0, nodata);
        }
        freshStack(g.geodeticHeads);
        freshStack(g.theta);
        freshStack(g.hydraulicHeads);
        if (heatOn) {
            freshStack(g.soilTemperature);
            for (int r = firstRow; r <= lastRow; ++r)
                for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                    // Every cell of the row range gets zeros in its levels, also those that are
                    // not own cells; only the two-dimensional grid marks these with nodata.
                    for (int i = 0; i <= L; ++i) g.soilTemperature.stack[r][c][i] = 0.0;
                    g.soilTemperature.grid[r][c] = OwnCell(r, c) ? 0.0 : nodata;
                }
            // Raised only where the temperatures were created as zeros here; after a warm start
            // the stack holds the values read.
            soilTemperaturePending = true;
        }
        fresh(g.baseflow, 'f', 0.0, nodata);
        fresh(g.groundwaterLevel, 'o', 0.0, nodata);
        fresh(g.thetaInGWLevel, 'o', 0.0, nodata);
        // The order of these three calls matters: the profile needs the layer elevations, and the
        // groundwater scan needs both the elevations and the water contents of the profile.
        GeodeticHeads(false);
        ColdStartProfile(fromGroundwater);
        GroundwaterLevelFromTheta(fromGroundwater);
    }
    // Comes after both branches because the temperature is computed from the surface elevation in
    // level 0 of the geodetic heads.
    if (makeLowerBoundary) {
        fresh(g.lowerBoundaryTemperature, 'o', 0.0, nodata);
        LowerBoundaryTemperature();
    }

    auto reg = [this](SoilGrid& grid, const NamedCode& line, const char* identifier) {
        Register(grid, line.name, identifier, line.code);
    };
    auto regLowerBoundary = [&] {
        if (makeLowerBoundary) Register(g.lowerBoundaryTemperature, "T_Lower_Boundary_Condition",
                                        "T_Lower_Boundary_Condition", 0);
    };
    // Both branches register the same grids but in a different order, so a grid added to the state
    // has to be entered in each of them.
    if (warm) {
        reg(g.theta, names[OutTheta], "theta");
        reg(g.geodeticHeads, names[OutHGeo], "geodetic_heads");
        reg(g.hydraulicHeads, names[OutHH], "hydraulic_heads");
        regLowerBoundary();
        if (heatOn) reg(g.soilTemperature, heat.temperatureStack, "Soil_Temperature_Stack");
        reg(g.groundwaterDistance, names[OutGWSTAND], "groundwater_distance");
        reg(g.groundwaterLevel, names[OutGWLEVEL], "groundwater_level");
        reg(g.thetaInGWLevel, names[OutGWTheta], "Theta_in_GWLEVEL");
        reg(g.baseflow, names[OutDELTAGW], "baseflow");
        if (pond) reg(g.ponding, names[OutPOND], "ponding_storage");
    } else {
        reg(g.groundwaterDistance, names[OutGWSTAND], "groundwater_distance");
        if (pond) reg(g.ponding, names[OutPOND], "ponding_storage");
        reg(g.geodeticHeads, names[OutHGeo], "geodetic_heads");
        reg(g.theta, names[OutTheta], "theta");
        reg(g.hydraulicHeads, names[OutHH], "hydraulic_heads");
        regLowerBoundary();
        if (heatOn) reg(g.soilTemperature, heat.temperatureStack, "Soil_Temperature_Stack");
        reg(g.baseflow, names[OutDELTAGW], "baseflow");
        reg(g.groundwaterLevel, names[OutGWLEVEL], "groundwater_level");
        reg(g.thetaInGWLevel, names[OutGWTheta], "Theta_in_GWLEVEL");
    }
}

// Builds each column downwards from the surface: with an elevation of 100 m and layers of 0.1 m
// the levels hold 100, 99.9, 99.8 and so on. The flag widens the computed cells from the own cells
// to all cells with a soil zone.
void SoilModule::GeodeticHeads(bool everyZoneColumn)
{
    double*** g = grids.geodeticHeads.stack;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            const bool computed = everyZoneColumn ? soilZoneGrid[r][c] != nodata : OwnCell(r, c);
            double* cell = g[r][c];
            if (!computed) {
                // Level 0 is left as it is here; only the layer levels 1..L get nodata.
                for (int i = 1; i <= L; ++i) cell[i] = nodata;
                continue;
            }
            const SoilEntry& soil = SoilType(r, c);
            cell[0] = inputs.elevation[r][c];
            for (int i = 1; i <= L; ++i) cell[i] = cell[i - 1] - soil.thickness[i];
        }
}

// Water contents read at a warm start lie between 0 and the porosity of the cell's soil type
// and layer, the ponding water is not negative: a water content of 0.9 over a porosity of
// 0.45 would run on as water that no pore holds. The first such cell in raster order over
// every process is refused, naming grid, cell, layer and value. Collective.
void SoilModule::RefuseImpossibleWarmState()
{
    const auto& names = parameters.grids;
    // The lambda judges one cell: an empty text means that the cell is accepted, any other text is
    // the message for the refusal. Cells that are not own cells are accepted, as SoilType is only
    // asked for own cells here.
    RefuseImpossibleState(*this, zoneGrid, names[OutTheta].name, [&](long r, int c) -> std::string {
        if (!OwnCell(static_cast<int>(r), c)) return {};
        const SoilEntry& soil = SoilType(static_cast<int>(r), c);
        for (int i = 1; i <= L; ++i) {
            const double theta = grids.theta.stack[r][c][i];
            // For a porosity of 0.45 the upper limit is 0.46; the lower limit has no tolerance.
            const ValueRange range = ValueRange::Within(0.0, soil.theta_sat[i] + PorosityTolerance);
            if (!range.Admits(theta))
                return OutOfRangeText("the water content of layer " + std::to_string(i) + " of the state stack theta at row " +
                                          std::to_string(r) + ", column " + std::to_string(c) + " (porosity " +
                                          ValueText(soil.theta_sat[i]) + ")",
                                      ValueText(theta), range.Text());
        }
        return {};
    });
    // The ponding grid is read only for a switch of 1, so there is nothing to test otherwise.
    if (parameters.pondSwitch != 1) return;
    RefuseStateOutside(*this, zoneGrid, names[OutPOND].name, "ponding", grids.ponding.grid, ValueRange::NonNegative());
}

// Needs the geodetic heads, and with a groundwater grid also the distances read from it. Writes
// water contents and hydraulic heads of every own cell; the levels 1..L of other cells get nodata.
void SoilModule::ColdStartProfile(bool fromGroundwaterGrid)
{
    // Depends only on the layer count and the parameter, so one value serves all cells.
    const int equilibriumK = EquilibriumLayerIndex(L, parameters.ini_gw_level);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            double* theta = grids.theta.stack[r][c];
            double* h = grids.hydraulicHeads.stack[r][c];
            const double* g = grids.geodeticHeads.stack[r][c];
            if (!OwnCell(r, c) || L < 1) {
                for (int i = 1; i <= L; ++i) theta[i] = h[i] = nodata;
                continue;
            }
            const SoilEntry& soil = SoilType(r, c);
            // The distance grid counts negative below the surface, while the function expects a
            // positive depth, hence the change of sign: -0.15 becomes 0.15 m.
            const int k = fromGroundwaterGrid
                              ? GroundwaterLayerIndex(L, g, -grids.groundwaterDistance.grid[r][c])
                              : equilibriumK;
            EquilibriumProfile(soil, L, k, g, theta);
            h[0] = g[0];
            // Head is the elevation of the layer middle minus its suction. Above the table the
            // suction is the height over the middle of layer k + 1, so these layers share the head
            // of that point as far as the two soil functions invert each other, and no gradient
            // drives flow between them.
            for (int i = 1; i <= L; ++i) h[i] = (g[i - 1] + g[i]) / 2.0 - soil.SuctionFromTheta(i, theta[i]);
        }
}

// Derives level, water content above it and distance from the finished profile, so it must run
// after ColdStartProfile.
void SoilModule::GroundwaterLevelFromTheta(bool fromGroundwaterGrid)
{
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCell(r, c) || L < 1) {
                grids.groundwaterLevel.grid[r][c] = grids.thetaInGWLevel.grid[r][c] = nodata;
                grids.groundwaterDistance.grid[r][c] = nodata;
                continue;
            }
            const GroundwaterScan s =
                ScanGroundwaterLevel(SoilType(r, c), L, grids.geodeticHeads.stack[r][c], grids.theta.stack[r][c]);
            grids.groundwaterLevel.grid[r][c] = s.level;
            grids.thetaInGWLevel.grid[r][c] = s.thetaAtLevel;
            // A distance read from the groundwater grid is kept, because the scan only knows layer
            // tops: with layers of 0.1 m a table at -0.15 m would come back as -0.1 m.
            if (!fromGroundwaterGrid) grids.groundwaterDistance.grid[r][c] = s.distance;
        }
}

// Linear in the surface elevation: a base of 10 and a lapse rate of -0.0065 give 3.5 at 1000 m.
// The sign of the rate is used as given, so a decrease with height needs a negative value.
void SoilModule::LowerBoundaryTemperature()
{
    double** t = grids.lowerBoundaryTemperature.grid;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            t[r][c] = OwnCell(r, c) ? heat.dTModLowBoundBase + heat.dTModLapseRate * grids.geodeticHeads.stack[r][c][0]
                                    : nodata;
    char name[64];
    // The rank is padded to three digits (rank 4 gives _004), so each process writes a file name
    // of its own.
    std::snprintf(name, sizeof name, "%s_%.03d", "T_Lower_Boundary_Condition", mpiRank);
    WriteGrid(name, t, WriteAsciiGrids != 0, WriteDoubleGrids != 0, WriteNetcdfGrids != 0);
}

// Needs the water contents of the start state and an irrigation table, whose entry 0 holds the
// number of entries. Cells that are not own cells keep what the grids already hold.
void SoilModule::IrrigationGrids()
{
    const int entries = irrigationTable[0].code;
    // The irrigation limits use the retention curve of the second layer, or of the first when the
    // column has only one.
    const int layer = std::min(2, L);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCell(r, c) || L < 1) continue;
            const SoilEntry& soil = SoilType(r, c);
            const double* theta = grids.theta.stack[r][c];
            const double sb1 = RootZoneMoisture(soil, L, theta, inputs.rootDepth[1][r][c]);
            grids.SB1.grid[r][c] = sb1;
            // Despite its name this grid receives a suction, the one belonging to the root zone's
            // water content on the curve of layer 1.
            grids.meanThetaInRootZone.grid[r][c] = soil.SuctionFromTheta(1, sb1);
            const double code = inputs.irrigationCodes[r][c];
            // Cells without an irrigation entry (nodata or a code outside the table) get nodata.
            if (!(code >= 1.0 && code <= entries)) {
                grids.SBLOW.grid[r][c] = grids.SBHIGH.grid[r][c] = nodata;
                continue;
            }
            const IrrigationEntry& e = irrigationTable[static_cast<int>(code)];
            grids.SBLOW.grid[r][c] = soil.ThetaFromSuction(layer, e.psi_dry);
            double wet = e.psi_wet;
            // For method 4 the wet limit comes from the cell's land use; without a land use table
            // or with a code outside it, the entry's own psi_wet stays in force.
            if (e.method == 4 && landuseTable) {
                const double use = inputs.landuse[1][r][c];
                if (use >= 1.0 && use <= landuseTable[0].GetCode())
                    wet = landuseTable[static_cast<int>(use)].GetHReduDry();
            }
            grids.SBHIGH.grid[r][c] = soil.ThetaFromSuction(layer, wet);
        }
}

// Entry 0 holds only the count, so the completed types start at 1; without a soil table nothing is
// done.
void SoilModule::CompleteSoilTableForHeat()
{
    const int count = soilTable ? soilTable[0].code : 0;
    for (int t = 1; t <= count; ++t) CompleteForHeatTransfer(soilTable[t], heat);
}

void SoilModule::StartOfRunWater()
{
    char line[512];
    if (OwnsControlPoint() && L >= 1) {
        const int r = parameters.controlRow, c = parameters.controlColumn;
        if (OwnCell(r, c)) {
            const SoilEntry& soil = SoilType(r, c);
            double W = 0.0;
            // Water content times thickness in m, times 1000, gives mm: 0.3 in a layer of 0.1 m
            // adds 30 mm.
            for (int i = 1; i <= L; ++i) W += grids.theta.stack[r][c][i] * soil.thickness[i] * 1000.0;
            std::snprintf(line, sizeof line, "soil water content (for control point r=%d c=%d) at model-start: %lf mm\n",
                          r, c, W);
            char name[32];
            std::snprintf(name, sizeof name, "modell_%d.log", mpiRank);
            if (FILE* file = std::fopen(name, "a+")) {
                std::fputs(line, file);
                std::fclose(file);
            }
        }
    }
    // Stays outside the control point test because every process must take part in the sums;
    // called by the owner alone, the reduction would wait for the others.
    WriteMeanSoilWaterLines("model-start");
}

// The mean soil water of the catchment's cells over all processes, the unglacierized part at
// the actual water content and the glacierized part at saturation, in "modell_0.log". The
// cells are added in raster order on process 0 (each row's cells gathered there), so the
// sums do not depend on the number of processes.
void SoilModule::WriteMeanSoilWaterLines(const char* moment)
{
    // Columns are used as indices from 1, four values each, so column c starts at 4 * c.
    const std::size_t width = static_cast<std::size_t>(ncols) + 2;
    std::vector<double> mine(4 * width), row(4 * width);  // W_u, W_g (m), A_u, A_g of each column
    double total[4] = {0.0, 0.0, 0.0, 0.0};
    // Every process runs through all rows, also those outside its own range, since each row is one
    // collective reduction; leaving a row out would break the matching of the calls.
    for (int r = 1; r <= nrows; ++r) {
        std::fill(mine.begin(), mine.end(), 0.0);
        if (r >= firstRow && r <= lastRow)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCell(r, c) || !(soilZoneGrid[r][c] > 0.0) || L < 1) continue;
                const SoilEntry& soil = SoilType(r, c);
                const double f = inputs.glacier ? GlacierShare(inputs.glacier[r][c]) : 0.0;
                double* v = &mine[4 * static_cast<std::size_t>(c)];
                for (int i = 1; i <= L; ++i) {
                    v[0] += grids.theta.stack[r][c][i] * soil.thickness[i] * (1.0 - f);
                    v[1] += soil.theta_sat[i] * soil.thickness[i] * f;
                }
                const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
                // Without RelCellArea a cell weighs 1 in both parts, so the two means share one
                // divisor and can be added: a single cell with f = 0.25, 0.4 m of water and 0.6 m
                // at saturation gives 0.3 + 0.15 = 0.45 m.
                v[2] = RelCellArea ? w * (1.0 - f) + f : 1.0;
                v[3] = RelCellArea ? w * f + (1.0 - f) : 1.0;
            }
        // A cell belongs to one process: the others add zeros, and the sum is its values.
        MPI_Reduce(mine.data(), row.data(), static_cast<int>(mine.size()), MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
        if (mpiRank == 0)
            for (std::size_t i = 0; i < row.size(); ++i) total[i % 4] += row[i];
    }
    // Only process 0 receives the reduced rows, so only its totals mean anything.
    if (mpiRank != 0) return;
    // A catchment without cells has no mean: 0 stands for it.
    const double unglacierized = total[2] != 0.0 ? total[0] / total[2] : 0.0;
    const double glacierized = total[3] != 0.0 ? total[1] / total[3] : 0.0;
    FILE* file = std::fopen("modell_0.log", "a+");
    if (!file) return;
    // The means to the last bit, for water balances that need the soil's content: of all cells,
    // and of the soil beside the glaciers, where the soil model runs.
    std::fprintf(file, "mean soil water content (full precision) for all cells at %s: %.17g m^3/m^2\n", moment,
                 unglacierized + glacierized);
    std::fprintf(file, "mean soil water content for all cells at %s: %lf m^3/m^2\n", moment,
                 unglacierized + glacierized);
    std::fprintf(file,
                 "mean soil water content (full precision) for unglacierized or only partly unglacierized cells at "
                 "%s: %.17g m^3/m^2\n",
                 moment, unglacierized);
    std::fprintf(file,
                 "mean soil water content for unglacierized or only partly unglacierized cells at %s: %lf "
                 "m^3/m^2\n",
                 moment, unglacierized);
    std::fprintf(file, "mean soil water content for partly or completely glacierized cells at %s: %lf m^3/m^2\n",
                 moment, glacierized);
    std::fclose(file);
}
