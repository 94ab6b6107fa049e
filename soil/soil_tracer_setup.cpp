// The tracers of the soil model at the late initialisation: per tracer its decay per sub-step,
// concentration statistic, input grids, control-point file, storage stack (read at a warm
// start, else split at the groundwater table between the soil's and the groundwater's initial
// concentration) and the concentration grids of direct flow and interflow; then the initial
// concentrations at the table and the tracer values of the initial runoff.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "framework/grid_memory.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_module.h"

namespace {

constexpr int NoFreeGrid = 12;
constexpr int WrongLevelCount = 13;
constexpr int PointFileError = 65;
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999

// "%s%.3s%.5s.%s" of path, tracer name, module name and extension.
std::string SoilTracerFileName(const TracerInfo& info, const std::string& module, const std::string& extension)
{
    return info.path + info.name.substr(0, 3) + module.substr(0, 5) + "." + extension;
}

std::string StatisticTitle(int t, const TracerInfo& info)
{
    return "tracer concentration for tracer " + std::to_string(t) + " (" + info.name + ") ";
}

}  // namespace

void SoilModule::SetUpSoilTracers(int count, StatisticRegistry* registry, int registryCapacity)
{
    statisticItems.clear();
    soilTracers.clear();
    if (count < 1) return;
    statisticItemCount = count;
    statisticItems.resize(static_cast<std::size_t>(count) + 1);
    soilTracers.resize(static_cast<std::size_t>(count) + 1);
    if (groundwaterSwitch) aquiferThickness = RequiredGrid("aquifer_thickness_1");
    for (int t = 1; t <= count; ++t) SetUpSoilTracer(t, registry, registryCapacity);
}

void SoilModule::SetUpSoilTracer(int t, StatisticRegistry* registry, int registryCapacity)
{
    TracerInfo& info = tracers[t];
    StatisticItem& item = statisticItems[t];
    SoilTracerSet& set = soilTracers[t];
    const int subSteps = subStepCount > 0 ? subStepCount : 1;
    if (info.radioactive == 1) info.decay_factor = SoilDecayFactor(timeInterval, subSteps, info.half_time);
    set.properties = SoilTracer{info.evaporating == 1, info.radioactive == 1, info.max_conc,
                                info.radioactive == 1 ? info.decay_factor : 1.0};

    const std::string title = StatisticTitle(t, info);
    item.statisticFileName = SoilTracerFileName(info, ModuleName, info.statext);
    item.statistic = MakeZoneStatistic(item.zoneRecords, soilZones.data(), subbasinCount, item.statisticFileName,
                                       info.statcode, 99, title.c_str(), ModuleName.c_str(), registry,
                                       registryCapacity);
    const std::string flux = "concflux_tracer_" + std::to_string(t) + "_";
    const std::string inputs[] = {flux + "interception_model", flux + "snow_model", flux + "irrigation",
                                  flux + "input"};
    item.inputFluxGrid =
        gridMemory[RequireOneOf4Grids(inputs[0].c_str(), inputs[1].c_str(), inputs[2].c_str(), inputs[3].c_str())]
            .grid;

    const int row = parameters.controlRow, column = parameters.controlColumn;
    if (OwnsControlPoint() && OwnCell(row, column)) {
        PointBuffer& b = set.point;
        b.fileName = SoilTracerFileName(info, "point", info.statext);
        b.valueCount = L + 1;
        b.capacity = PointBufferCapacity(b.valueCount);
        b.block.assign(static_cast<std::size_t>(b.capacity) * b.valueCount, 0.0);
        b.rows.assign(static_cast<std::size_t>(b.capacity), PointBuffer::Row{});
        for (long k = 0; k < b.capacity; ++k) b.rows[k].values = b.block.data() + k * b.valueCount;
        std::string text =
            "YY\tMM\tDD\tHH\t" + title + "[" + std::to_string(row) + "][" + std::to_string(column) + "]";
        for (int l = 1; l <= L; ++l) text += "[" + std::to_string(l) + "]\t";
        text += "\n";
        FILE* file = std::fopen(b.fileName.c_str(), "wt");
        if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0)
            Fatal("FATAL: error opening tracer concentration file " + b.fileName, PointFileError);
    }

    // The stack at the first free entry, the two concentration grids at the next two.
    const int slot = FirstFreeEntry();
    if (slot == 0 || slot + 2 > LastGridEntry)
        Fatal("FATAL: no free grid left. please contact the author to set the number of grids to a larger value " +
                  std::to_string(LastGridEntry + 1),
              NoFreeGrid);
    item.gridFileName = SoilTracerFileName(info, ModuleName, info.gridext);
    registered.push_back(&set.stack);
    // Whole on process 0, as the ponding: the lakes place their tracers in the cells of every
    // process there.
    if (parameters.storageReadCode == 1) {
        set.stack = NewGrid('h', 0.0, nodata);
        const int levels = ReadStack(item.gridFileName.c_str(), set.stack.stack, false, NonFiniteValues::Refused);
        if (levels != L)
            Fatal("FATAL: wrong number of levels in stack " + item.gridFileName + " (there are " +
                      std::to_string(levels) + " levels, it must be " + std::to_string(L),
                  WrongLevelCount);
    } else {
        set.stack = NewStack(0.0, nodata, -1, 'h');
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                double* C = set.stack.stack[r][c];
                if (!OwnCell(r, c)) {
                    for (int l = 0; l <= L; ++l) C[l] = nodata;
                    continue;
                }
                const SoilEntry& soil = SoilType(r, c);
                const int g = static_cast<int>(grids.groundwaterLevel.grid[r][c]);
                C[0] = 0.0;
                for (int l = 1; l <= L; ++l) {
                    const double initial = l < g ? info.soilini : info.gwini;
                    C[l] = info.evaporating == 1
                               ? initial
                               : grids.theta.stack[r][c][l] * 1000.0 * soil.thickness[l] * initial;
                }
            }
    }
    set.stack.index = slot;
    RegisterGrid(slot, item.gridFileName.c_str(), set.stack.grid, set.stack.stack, L,
                 ("concstor_tracer_" + std::to_string(t) + "_" + ModuleName).c_str(), info.gridcode, set.stack.first,
                 set.stack.last);
    gridMemory[slot].stackApart = 1;
    item.storageIndex = slot;  // the stack and its grid are the module's own (released with its grids)

    item.siltingUpFluxGrid = OptionalGrid("concflux_tracer_" + std::to_string(t) + "_SiltingUpModel");

    const std::string qd = "_CONC_QD_" + std::to_string(t) + "_", qi = "_CONC_QI_" + std::to_string(t) + "_";
    for (auto [grid, name, index] : {std::tuple{&set.directflow, &qd, slot + 1}, std::tuple{&set.interflow, &qi, slot + 2}}) {
        registered.push_back(grid);
        *grid = NewGrid('o', 0.0, nodata);
        grid->index = index;
        RegisterGrid(index, name->c_str(), grid->grid, nullptr, 1, name->c_str(), 0, grid->first, grid->last);
    }
    registered.push_back(&set.baseflow);
    set.baseflow = NewGrid('o', 0.0, nodata);
    if (groundwaterSwitch)
        set.groundwater =
            RequiredGrid(("concstor_tracer_" + std::to_string(t) + "_layer_1_groundwater_flow").c_str());
}

// The concentration at the groundwater table of every own cell (at most max_conc for an
// amount), into the stack's grid and the groundwater model's (unless that model read its own
// at a warm start); the subbasins' initial runoff concentration, weighted by base flow over
// all processes.
void SoilModule::InitialTracerRunoff()
{
    const int m = static_cast<int>(soilTracers.size()) - 1;
    const int n = subbasinCount;
    if (groundwaterSwitch) riverExfiltrationGrid = OptionalGrid("river_exfiltration");
    std::vector<double> sums(2 * static_cast<std::size_t>(n + 1) * (m + 1), 0.0);
    // Summed in raster order and known to every process, so Qg's tracer values do not depend on
    // the rows each process holds.
    BookInRasterOrder(
        [&] {
            for (int t = 1; t <= m; ++t) {
                const SoilTracerSet& set = soilTracers[t];
                const TracerInfo& info = tracers[t];
                for (int r = firstRow; r <= lastRow; ++r)
                    for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                        if (!OwnCell(r, c)) continue;
                        const int g = std::clamp(static_cast<int>(grids.groundwaterLevel.grid[r][c]), 1, L);
                        double value = set.stack.stack[r][c][g];
                        if (info.evaporating != 1) {
                            const double water =
                                grids.theta.stack[r][c][g] * 1000.0 * SoilType(r, c).thickness[g];
                            value = water > 0.0 ? value / water : 0.0;
                            if (info.max_conc > 0.0 && value > info.max_conc) value = info.max_conc;
                        }
                        set.stack.grid[r][c] = value;
                        if (set.groundwater && !groundwaterTracersRead) set.groundwater[r][c] = value;
                        const int s = soilZoneIndex[static_cast<int>(soilZoneGrid[r][c])];
                        const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
                        const double b = grids.baseflow.grid[r][c];
                        const std::size_t at = 2 * (static_cast<std::size_t>(t) * (n + 1) + s);
                        sums[at] += w * b * value;
                        sums[at + 1] += w * b;
                    }
            }
        },
        &sums);
    if (mpiSize > 1) MPI_Bcast(sums.data(), static_cast<int>(sums.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    for (int t = 1; t <= m; ++t)
        for (int s = 1; s <= n; ++s) {
            const std::size_t at = 2 * (static_cast<std::size_t>(t) * (n + 1) + s);
            Qg[t][s] = sums[at + 1] > 0.0 ? sums[at] / sums[at + 1] : 0.0;
        }
}

void SoilModule::LinkSurfaceWaterTracers()
{
    if (!active || !inputs.siltingUpToSurfaceStorage) return;
    for (std::size_t t = 1; t < soilTracers.size(); ++t)
        soilTracers[t].surfaceWater =
            OptionalGrid(("concstor_tracer_" + std::to_string(t) + "_SiltingUpModel").c_str());
}
