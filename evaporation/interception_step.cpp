// The interception model's time step: the cell balances with canopy snow and tracers, the
// statistics in row order and the grid output.
#include <algorithm>
#include <cmath>

#include "evaporation/interception_cell.h"
#include "evaporation/interception_module.h"
#include "framework/glacier_share.h"
#include "framework/grid_memory.h"
#include "framework/zone_ranking.h"
#include "setup/tables/landuse_entry.h"
#include "snow/canopy_cell_state.h"
#include "snow/canopy_snow.h"
#include "snow/snow_point_functions.h"

namespace {

constexpr double KelvinOffset = 273.16;        // 0 degC in the snow physics
constexpr double CanopyKelvinOffset = 273.15;  // 0 degC of the canopy temperature without canopy
constexpr double NoResistance = 3000.0;        // s/m, start of the smallest resistance
// Share from which FinishCells zeroes the grids. ComputeCell skips a cell only from a share of
// 1.0, so a share of 0.999995 is computed first and overwritten afterwards.
constexpr double FullGlacier = 0.99999;
constexpr double CanopyStartOffset = 0.5;  // K, canopy above the sub-canopy air at the start

// Canopy statistics in the order of their output.
constexpr CanopyGrid CanopyOutputOrder[] = {TemperatureGrid, HumidityGrid,    RadiationGrid, WindGrid,
                                            LoadGrid,        AgeGrid,         AlbedoGrid,    SublimationGrid,
                                            UnloadSolidGrid, UnloadLiquidGrid};
// Differs from CanopyOutputOrder only in the load, which follows the albedo here; EndStep writes
// the grids in this order and completes the statistics in the other.
constexpr CanopyGrid CanopyGridOutputOrder[] = {
    TemperatureGrid, HumidityGrid, RadiationGrid,   WindGrid,        AgeGrid,
    AlbedoGrid,      LoadGrid,     SublimationGrid, UnloadSolidGrid, UnloadLiquidGrid};
constexpr CanopyGrid EnergyBalanceOrder[] = {ResidualGrid, CanopyTemperatureGrid,
                                             PreviousCanopyTemperatureGrid, CanopyMinusAirGrid};

// True when the grid has a statistic that is ready and of a kind above 0. FinishCells asks this
// once per grid, so its cell loop runs only over grids that take values.
bool Adds(const InterceptionGrid& grid)
{
    return grid.statistic && grid.statistic->Ready() == 1 && grid.statistic->Kind() > 0;
}

}  // namespace

// Per-thread buffers of the cell loop, indexes 0..L: the layer parameters of one cell and
// the rows of every layer grid, bound once per row.
struct InterceptionModule::CellWork {
    explicit CellWork(int layers)
        : parameters(layers + 1),
          landuseRow(layers + 1),
          laiRow(layers + 1),
          coverageRow(layers + 1),
          piRow(layers + 1),
          ptRow(layers + 1),
          storageRow(layers + 1),
          evaporationRow(layers + 1),
          throughfallRow(layers + 1)
    {
    }
    std::vector<LayerParameters> parameters;
    // BindRow fills these from index 1 on, so their entry 0 stays null; only the potential
    // interception evaporation also has a row for the cell total at index 0.
    std::vector<const double*> landuseRow, laiRow, coverageRow, piRow;
    std::vector<double*> ptRow, storageRow, evaporationRow, throughfallRow;
    const double* inputRow = nullptr;
    const double* glacierRow = nullptr;
};

// Points the buffers at row r of every layer grid, so that ComputeCell needs only the column. The
// pointers hold for this row alone: ComputeCells must bind again before it computes cells of the
// next row.
void InterceptionModule::BindRow(long r, CellWork& work)
{
    for (int k = 0; k <= layerCount; ++k) {
        if (k >= 1) {
            work.landuseRow[k] = inputs.landuse[k][r];
            work.laiRow[k] = inputs.leafAreaIndex[k][r];
            work.coverageRow[k] = inputs.coverage[k][r];
        }
        work.piRow[k] = inputs.potentialInterceptionEvaporation[k][r];
        work.ptRow[k] = inputs.potentialTranspiration[k][r];
        work.storageRow[k] = layers[k].storage.grid[r];
        work.evaporationRow[k] = layers[k].evaporation.grid[r];
        work.throughfallRow[k] = layers[k].throughfall.grid[r];
    }
    work.inputRow = inputWater[r];
    work.glacierRow = glacier ? glacier[r] : nullptr;
}

// Gathers the statistics of the layers, the tracer items and, with a snow canopy, the canopy
// grids. The list owns nothing and may hold null pointers, which is why its callers test each
// entry.
std::vector<ZonalStatistic*> InterceptionModule::AllStatistics()
{
    std::vector<ZonalStatistic*> all;
    for (Layer& layer : layers)
        for (InterceptionGrid* grid : {&layer.evaporation, &layer.storage, &layer.throughfall})
            all.push_back(grid->statistic.get());
    for (int i = 1; i <= statisticItemCount; ++i) all.push_back(statisticItems[i].statistic.get());
    if (snowCanopy) {
        for (const CanopyGrid grid : CanopyOutputOrder) all.push_back(canopyGrids[grid].statistic.get());
        if (canopyEnergyBalance)
            for (const CanopyGrid grid : EnergyBalanceOrder) all.push_back(canopyGrids[grid].statistic.get());
    }
    return all;
}

void InterceptionModule::FlushStatistics()
{
    if (active == 0) return;
    for (ZonalStatistic* statistic : AllStatistics())
        if (statistic) statistic->WriteBuffer();
}

// Runs one step in a fixed order: the statistics are emptied, the cells are computed in parallel,
// FinishCells feeds the statistics and corrects glacier cells, and EndStep writes the results. An
// inactive module leaves before the base class sees the step.
void InterceptionModule::RunTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (active == 0) return;
    SubModel::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
    for (ZonalStatistic* statistic : AllStatistics())
        if (statistic) statistic->Reset();
    if (!cells || !cells->Current(*this)) cells = std::make_unique<OutputCells>(*this, true);
    // The temperature is pushed only when the time differs from the one EndStep saved, so
    // repeating a step does not count its temperature twice in the daily mean. It comes before
    // ComputeCells because RunSnowCanopy reads that mean.
    if (snowCanopy && (hour != lastHour || day != lastDay || month != lastMonth || year != lastYear))
        PushDailyTemperature();
    ComputeCells();
    FinishCells();
    EndStep();
}

// Copies the step's air temperature into the free slot of the daily buffer and pushes it once all
// rows are written. It uses the cell runs, so RunTimeStep must have set cells before.
void InterceptionModule::PushDailyTemperature()
{
    double** grid = dailyTemperatures->Slot();
    double** temperature = canopyInputs.temperature;
    const bool threads = cells->WorthThreads({firstRow, lastRow});
#pragma omp parallel for schedule(runtime) if (threads)
    for (long r = firstRow; r <= lastRow; ++r)
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) grid[r][c] = temperature[r][c];
    dailyTemperatures->Push();
}

double InterceptionModule::GlacierFraction(long r, long c) const
{
    return glacier ? GlacierShare(glacier[r][c]) : 0.0;
}

// Entry 0 of the table carries the highest usable index as its code. With a code of 15 the values
// from 1.0 to just below 16.0 pass: 15.4 is later truncated to entry 15, while 16.0 would lie past
// the end. Without a table no value is valid.
bool InterceptionModule::ValidLanduse(double value) const
{
    return landuseTable && value > nodata && value >= 1.0 && value < landuseTable[0].GetCode() + 1.0;
}

void InterceptionModule::ComputeCells()
{
    const long first = firstRow, last = lastRow;
    const bool threads = cells->WorthThreads({first, last});
#pragma omp parallel if (threads)
    {
        // Built inside the parallel region, so each thread has its own parameters and row
        // pointers; shared buffers would be rebound by one thread while another computes its row.
        CellWork work(layerCount);
#pragma omp for schedule(runtime)
        for (long r = first; r <= last; ++r) {
            for (const CellRun& run : cells->Other(r))
                for (int c = run.first; c < run.first + run.count; ++c)
                    for (Layer& layer : layers)
                        layer.evaporation.grid[r][c] = layer.throughfall.grid[r][c] = nodata;
            BindRow(r, work);
            for (const CellRun& run : cells->Valid(r))
                for (int c = run.first; c < run.first + run.count; ++c) ComputeCell(r, c, work);
        }
    }
}

// Balances one cell: it collects the layer parameters, lets the canopy snow change the input
// water, then fills and evaporates the layers. A fully glacier-covered cell returns early, and its
// layer grids keep their old values until FinishCells sets them.
void InterceptionModule::ComputeCell(long r, long c, CellWork& work)
{
    if (work.glacierRow && GlacierShare(work.glacierRow[c]) >= 1.0) {
        if (capacityGrid) capacityGrid[r][c] = 0.0;  // a glacier keeps no interception
        return;
    }
    // The layers' parameters of this step; the cell's capacity is the largest of its layers'.
    double cellCapacity = 0.0;  // mm
    for (int k = 1; k <= layerCount; ++k) {
        LayerParameters& p = work.parameters[k];
        const double landuse = work.landuseRow[k][c];
        p.valid = ValidLanduse(landuse);
        // The other fields of an invalid layer are left from a cell computed earlier by this
        // thread, so valid must be tested before they are read.
        if (!p.valid) continue;
        p.capacity = InterceptionCapacity(landuseTable[static_cast<int>(landuse)].GetIntercepCap(),
                                          work.laiRow[k][c], section.maxWaterLayerThickness);
        p.coverage = work.coverageRow[k][c];
        p.potentialInterceptionEvaporation = work.piRow[k][c];
        cellCapacity = std::max(cellCapacity, p.capacity);
    }
    if (capacityGrid) capacityGrid[r][c] = cellCapacity;
    double input = work.inputRow[c];
    if (snowCanopy) {
        // The snow canopy sees the layers as one: the leaf area is summed, roughness and storage
        // take the largest value, the resistances the smallest. The storages are still those of
        // the previous step, as the balances run later. Starting at 3000 s/m also caps the
        // resistances: layers with 4000 and 5000 give 3000.
        double laiSum = 0.0, roughness = -HUGE_VAL, largestStorage = -HUGE_VAL;
        double canopyResistance = NoResistance, interceptionResistance = NoResistance;
        for (int k = 1; k <= layerCount; ++k) {
            laiSum += inputs.leafAreaIndex[k][r][c];
            roughness = std::max(roughness, inputs.roughness[k][r][c]);
            canopyResistance = std::min(canopyResistance, inputs.canopyResistance[k][r][c]);
            interceptionResistance = std::min(interceptionResistance, inputs.interceptionResistance[k][r][c]);
            largestStorage = std::max(largestStorage, layers[k].storage.grid[r][c]);
        }
        if (laiSum > section.minLeafAreaIndex && roughness > section.minRoughnessLength)
            RunSnowCanopy(r, c, input, laiSum, roughness, canopyResistance, interceptionResistance,
                          largestStorage, cellCapacity);
        else
            SetCanopyWithoutSnowModel(r, c, input);
    }
    if (layerCount == 1) {
        SingleLayerBalance(r, c, input, work);
        return;
    }
    // The balance receives the row pointers of all layers plus the column, with index 0 as the
    // cell total. Tracers are not passed on here; they are carried only in the single-layer
    // balance.
    LayeredBalance(evaporationDigit, layerCount, input, work.parameters.data(), work.storageRow.data(),
                   work.evaporationRow.data(), work.throughfallRow.data(), work.ptRow.data(), c);
}

// Fills the one layer from the input, carries the tracers with that filling, evaporates from the
// storage and copies the result to index 0. The references point into the grids, so the storage
// read at the start is that of the previous step.
void InterceptionModule::SingleLayerBalance(long r, long c, double input, CellWork& work)
{
    const LayerParameters& p = work.parameters[1];
    double& storage = work.storageRow[1][c];
    double& evaporation = work.evaporationRow[1][c];
    double& throughfall = work.throughfallRow[1][c];
    double& potentialTranspiration = work.ptRow[1][c];
    if (!p.valid) {
        // Without vegetation the water passes on untouched.
        storage = evaporation = 0.0;
        throughfall = input;
    } else {
        // The filling is kept apart from the grid, so the tracers are carried with the water as it
        // was filled, before evaporation changes the storage.
        const LayerFilling filling = FillLayer(storage, input, p.coverage, p.capacity);
        for (int i = 1; i <= statisticItemCount; ++i) {
            const TracerInfo& tracer = tracers[i];
            StatisticItem& item = statisticItems[i];
            // A tracer that is not radioactive gets the decay factor 1.0, which leaves its amount
            // undiminished by decay.
            CarryTracer(filling, p.capacity, tracer.evaporating == 1,
                        tracer.radioactive == 1 ? tracer.decay_factor : 1.0, tracer.max_conc,
                        item.inputFluxGrid[r][c], item.storageGrid[r][c], item.fluxGrid[r][c]);
        }
        storage = filling.storage;
        evaporation = EvaporateStorage(evaporationDigit, storage, potentialTranspiration, work.piRow[1][c]);
        throughfall = filling.throughfall;
    }
    // With a single layer the cell total equals the layer. The copy comes last, so it includes the
    // storage after evaporation and the potential transpiration as EvaporateStorage leaves it.
    work.evaporationRow[0][c] = evaporation;
    work.storageRow[0][c] = storage;
    work.throughfallRow[0][c] = throughfall;
    work.ptRow[0][c] = potentialTranspiration;
}

// Loads the cell state from the grids, splits the input into rain and snow, runs the canopy snow
// step, solves the energy balance if it is switched on, and stores the state for the next step. On
// return input holds only the liquid water leaving the canopy; the solid part stays in its own
// grid.
void InterceptionModule::RunSnowCanopy(long r, long c, double& input, double laiSum, double roughness,
                                       double canopyResistance, double interceptionResistance,
                                       double largestStorage, double capacity)
{
    const auto grid = [&](CanopyGrid which) -> double& { return canopyGrids[which].grid[r][c]; };
    const double airTemperature = canopyInputs.temperature[r][c];  // degC
    CanopyCellState cell;
    cell.airTemperature = airTemperature + KelvinOffset;
    cell.dailyMeanTemperature = dailyTemperatures->CellMean(r, c) + KelvinOffset;
    // A third of the daily mean in degC, limited to the range from -2 to 2: a mean of 4.5 gives
    // 1.5, a mean of 9 gives 2.
    cell.dailyTemperatureShift = std::clamp((cell.dailyMeanTemperature - KelvinOffset) / 3.0, -2.0, 2.0);
    cell.relativeHumidity = 100.0 * canopyInputs.humidity[r][c];
    cell.stepPrecipitation = input;
    cell.shortwave = canopyInputs.radiation[r][c];
    cell.windSpeed = canopyInputs.wind[r][c];
    cell.cloudCover = canopyInputs.cloudiness[r][c];
    cell.stepSeconds = 60.0 * timeInterval;
    cell.elevation = elevation[r][c];
    cell.leafAreaIndex = laiSum * section.leafAreaIndexScale;
    cell.canopySnowAlbedo = grid(AlbedoGrid);
    cell.previousLoad = grid(LoadGrid);
    cell.canopySnowAge = grid(AgeGrid);

    // The split must come before the interception step, which works on these two amounts.
    // Afterwards the same fields hold what leaves the canopy and are stored as liquid and solid
    // unload.
    SplitRainSnow(cell.snowfall, cell.rainfall, airTemperature, T0R, transzone, input);
    CanopySnowInterceptionStep(cell);

    if (canopyEnergyBalance) {
        // The grid is written further down, so this is still the albedo of the previous step.
        cell.canopyAlbedo = grid(AlbedoGrid);
        cell.groundAlbedo = canopyInputs.groundAlbedo[r][c];
        cell.surfaceTemperatureBelow = canopyInputs.surfaceTemperature[r][c];
        cell.canopyTemperature = cell.airTemperature + CanopyStartOffset;
        const double previous = grid(PreviousCanopyTemperatureGrid);
        // Temperatures here are in kelvin, so 0.0 can only mean that no step has stored one yet.
        // The first step then starts half a kelvin above the air: air at 270.16 K gives 270.66 K.
        cell.previousCanopyTemperature = previous == 0.0 ? cell.airTemperature + CanopyStartOffset : previous;
        cell.shortwaveAbove = canopyInputs.radiation[r][c];
        cell.canopyResistance = canopyResistance;
        cell.interceptionResistance = interceptionResistance;
        cell.roughnessLength = roughness;
        cell.largestInterceptionStorage = largestStorage;
        cell.interceptionCapacity = capacity;
        // The temperature is solved only over a snow cover. Otherwise the canopy takes the air
        // temperature, which is also stored as the previous value, so the next solution starts
        // from it and not from an old one.
        if (canopyInputs.snowStorageTotal[r][c] > 0.0) {
            SolveCanopyTemperature(cell);
            grid(ResidualGrid) = cell.balanceResidual;
            grid(CanopyTemperatureGrid) = grid(PreviousCanopyTemperatureGrid) = cell.canopyTemperature;
        } else {
            grid(ResidualGrid) = 0.0;
            grid(CanopyTemperatureGrid) = grid(PreviousCanopyTemperatureGrid) = cell.airTemperature;
        }
        grid(CanopyMinusAirGrid) = cell.canopyMinusAir;
    }

    grid(UnloadLiquidGrid) = cell.rainfall;
    grid(UnloadSolidGrid) = cell.snowfall;
    // Takes off the same offset that was added above, so an unchanged temperature returns to its
    // degC value; the humidity likewise goes back from percent to a fraction.
    grid(TemperatureGrid) = cell.airTemperature - KelvinOffset;
    grid(HumidityGrid) = cell.relativeHumidity / 100.0;
    grid(RadiationGrid) = cell.shortwave;
    grid(WindGrid) = cell.windSpeed;
    grid(LongwaveGrid) = cell.longwave;
    grid(AlbedoGrid) = cell.canopySnowAlbedo;
    grid(LoadGrid) = cell.canopyLoad;
    grid(AgeGrid) = cell.canopySnowAge;
    grid(SublimationGrid) = cell.sublimation;
    input = cell.rainfall;
}

// Hands the weather above the canopy down unchanged and leaves the input as it is, so the layer
// balances receive rain and snow together.
void InterceptionModule::SetCanopyWithoutSnowModel(long r, long c, double input)
{
    const auto grid = [&](CanopyGrid which) -> double& { return canopyGrids[which].grid[r][c]; };
    const double airTemperature = canopyInputs.temperature[r][c];
    grid(UnloadLiquidGrid) = input;
    grid(TemperatureGrid) = airTemperature;
    grid(HumidityGrid) = canopyInputs.humidity[r][c];
    grid(RadiationGrid) = canopyInputs.radiation[r][c];
    grid(WindGrid) = canopyInputs.wind[r][c];
    grid(LongwaveGrid) = 0.0;
    grid(UnloadSolidGrid) = 0.0;
    grid(AlbedoGrid) = 0.2;
    // RunSnowCanopy reads load, age and albedo back as its starting state. If the cell exceeds
    // both minimums in a later step, it therefore starts with an empty canopy and an albedo of
    // 0.2.
    grid(LoadGrid) = 0.0;
    grid(AgeGrid) = 0.0;
    grid(SublimationGrid) = 0.0;
    if (!canopyEnergyBalance) return;
    grid(ResidualGrid) = 0.0;
    grid(CanopyTemperatureGrid) = grid(PreviousCanopyTemperatureGrid) = airTemperature + CanopyKelvinOffset;
    grid(CanopyMinusAirGrid) = 0.0;
}

// Adds the cell values to the statistics and sets the layer grids of glacier cells. It runs on one
// thread, so the values arrive in row order however ComputeCells shared its rows.
void InterceptionModule::FinishCells()
{
    std::vector<InterceptionGrid*> canopyAdds;
    if (snowCanopy) {
        for (const CanopyGrid grid : CanopyOutputOrder)
            if (Adds(canopyGrids[grid])) canopyAdds.push_back(&canopyGrids[grid]);
        if (canopyEnergyBalance)
            for (const CanopyGrid grid : EnergyBalanceOrder)
                if (Adds(canopyGrids[grid])) canopyAdds.push_back(&canopyGrids[grid]);
    }
    std::vector<InterceptionGrid*> layerAdds;
    // With two layers j runs over 1, 2, 3 and the remainder gives the layers 1, 2, 0.
    for (int j = 1; j <= layerCount + 1; ++j) {
        Layer& layer = layers[j % (layerCount + 1)];  // layers 1..L, then the cell total
        for (InterceptionGrid* grid : {&layer.evaporation, &layer.storage, &layer.throughfall})
            if (Adds(*grid)) layerAdds.push_back(grid);
    }
    const bool tracersCarried = layerCount == 1 && statisticItemCount > 0;
    // A glacier grid alone keeps the loop necessary, because it also zeroes the grids of glacier
    // cells that no statistic reads.
    if (canopyAdds.empty() && layerAdds.empty() && !tracersCarried && !glacier) return;
    for (long r = firstRow; r <= lastRow; ++r)
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) {
                const double e = GlacierFraction(r, c);
                const int zone = zoneIndexOfCode[zone_ranking::TruncatedCode(zoneGrid[r][c])];
                if (e < 1.0) {
                    // The ice-free share weights the computed values, and the glacier share enters
                    // below as zero interception. At a share of 0.25 a storage of 2 mm is added
                    // with weight 0.75 and 0 mm with weight 0.25. The canopy grids get only the
                    // ice-free part.
                    const double w = 1.0 - e;
                    for (InterceptionGrid* grid : canopyAdds)
                        grid->statistic->AddValue(r, c, zone, grid->grid[r][c], w);
                    for (InterceptionGrid* grid : layerAdds)
                        grid->statistic->AddValue(r, c, zone, grid->grid[r][c], w);
                    if (tracersCarried) AddTracerStatistics(r, c, zone);
                }
                if (e <= 0.0) continue;
                // The grids are set after the ice-free values were added; the other way round, a
                // share just below 1.0 would add zeros for its remaining part.
                if (e >= FullGlacier) {
                    for (Layer& layer : layers) layer.evaporation.grid[r][c] = layer.storage.grid[r][c] = 0.0;
                    // Coupled to snow, the throughfall is the snow model's precipitation: the
                    // glacier receives the input untouched.
                    layers[0].throughfall.grid[r][c] = method > 10 ? inputWater[r][c] : 0.0;
                }
                // The call above covers shares below 1.0 and this one the rest, so each cell adds
                // its tracers once.
                if (e >= 1.0 && tracersCarried) AddTracerStatistics(r, c, zone);
                for (InterceptionGrid* grid : layerAdds) grid->statistic->AddValue(r, c, zone, 0.0, e);
            }
}

// Each record holds the value times its weight and the weight itself. The concentration of an
// evaporating tracer is weighted with the stored water as well as the cell area, so a cell with 3
// mm counts three times as much as an equally large one with 1 mm. Other tracers are weighted by
// area alone.
void InterceptionModule::AddTracerStatistics(long r, long c, int zone)
{
    const double weight = RelCellArea ? RelCellArea[r][c] : 1.0;
    const double storage = layers[0].storage.grid[r][c];
    for (int i = 1; i <= statisticItemCount; ++i) {
        StatisticItem& item = statisticItems[i];
        const double stored = item.storageGrid[r][c];
        if (tracers[i].evaporating == 1)
            item.statistic->AddRecord(static_cast<int>(r), static_cast<int>(c), zone, storage,
                                      stored * weight * storage, weight * storage);
        else
            item.statistic->AddRecord(static_cast<int>(r), static_cast<int>(c), zone, 1.0, stored * weight, weight);
    }
}

// Writes the grids and completes the statistics of the step. It must follow FinishCells, which
// still adds values and changes the glacier cells.
void InterceptionModule::EndStep()
{
    if (snowCanopy) {
        for (const CanopyGrid grid : CanopyGridOutputOrder) OutputGrid(canopyGrids[grid].index, 1, 0);
        if (canopyEnergyBalance)
            for (const CanopyGrid grid : EnergyBalanceOrder) OutputGrid(canopyGrids[grid].index, 1, 0);
        for (const CanopyGrid grid : CanopyOutputOrder)
            canopyGrids[grid].statistic->CompleteStep(year, month, day, hour, 1);
        if (canopyEnergyBalance)
            for (const CanopyGrid grid : EnergyBalanceOrder)
                canopyGrids[grid].statistic->CompleteStep(year, month, day, hour, 1);
    }
    for (Layer& layer : layers) {
        layer.evaporation.statistic->CompleteStep(year, month, day, hour, 1);
        layer.storage.statistic->CompleteStep(year, month, day, hour, 1);
        layer.throughfall.statistic->CompleteStep(year, month, day, hour, 1);
        OutputGrid(layer.throughfall.index, 1, 0);
        OutputGrid(layer.evaporation.index, 1, 0);
        OutputGrid(layer.storage.index, 1, 0);
    }
    for (int i = 1; i <= statisticItemCount; ++i) {
        statisticItems[i].statistic->CompleteStep(year, month, day, hour, 1);
        OutputGrid(statisticItems[i].storageIndex, 1, 0);
    }
    // RunTimeStep compares the next step with this time to decide whether its temperature is new.
    lastHour = hour;
    lastDay = day;
    lastMonth = month;
    lastYear = year;
}
