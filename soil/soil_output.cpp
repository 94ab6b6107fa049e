// What the soil model writes besides its grids: the control-point files, the statistics of a
// step, the flush on request and the end of a run.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/signal_handling.h"
#include "framework/text_helpers.h"
#include "setup/tables/soil_entry.h"
#include "soil/column/soil_cell_step.h"
#include "soil/soil_module.h"

namespace {
// Handed to Fatal() when a control-point file cannot be opened for appending.
constexpr int PointFileError = 65;
// Control-point buffers in the order of their set-up: hhyd, Otherdata, Theta, Qbottom, etr,
// interflow, soil temperature.
constexpr std::size_t OtherdataBuffer = 1, EtrBuffer = 4, InterflowBuffer = 5;
}  // namespace

// Lists names with a description of their use and opens nothing. An inactive module yields an
// empty list.
std::vector<NamedOutput> SoilModule::OutputFilesBesidesGrids() const
{
    std::vector<NamedOutput> files;
    if (!active) return files;
    // A control row or column of 0 or less means that there is no control point, so none of its
    // files are listed.
    if (parameters.controlRow > 0 && parameters.controlColumn > 0) {
        static const char* const what[PointFileCount] = {"q_bottom", "theta", "hydraulic head", "other data",
                                                         "evapotranspiration per layer", "interflow per layer"};
        // Names and descriptions are paired by index, so what[] must follow the order of
        // parameters.pointFiles. A larger PointFileCount without a new text here would leave a
        // null pointer to be appended to the string.
        for (int i = 0; i < PointFileCount; ++i)
            files.push_back({parameters.pointFiles[i], std::string("the soil control-point file of ") + what[i]});
        if (heat.heatSwitch > 0)
            files.push_back({heat.temperatureFile, "the soil control-point file of the soil temperatures"});
    }
    // Every process writes a file of its own: each process checks all of them, so that they
    // all come to the same verdict.
    for (int rank = 0; rank < mpiSize; ++rank)
        files.push_back({OutputPath(nullptr, InitialStateDirectory, DefaultOutputDirectory,
                                    parameters.storageFileName + "_" + std::to_string(rank)),
                         "the storage content file"});
    return files;
}

// Appends the buffered rows to the file and empties the buffer. The caller picks the columns:
// first and last are inclusive indexes into row.values, because the buffers differ in whether
// index 0 carries a value.
void SoilModule::FlushSingleCellFile(PointBuffer& buffer, int first, int last)
{
    if (buffer.count == 0) return;
    // Interrupts are held off until the rows are written and the count is reset. Both ways out
    // from here, the failed open and the normal end, install the handler again.
    IgnoreCtrlC();
    if (log) log->FileOnly() << "write " << buffer.fileName << "[end-entry]";
    FILE* file = std::fopen(buffer.fileName.c_str(), "a+");
    if (!file) {
        InstallCtrlCHandler();
        // Nothing below tests file again, so this relies on Fatal() not returning.
        Fatal("FATAL: \nerror opening file " + buffer.fileName, PointFileError);
    }
    for (long k = 0; k < buffer.count; ++k) {
        const PointBuffer::Row& row = buffer.rows[static_cast<std::size_t>(k)];
        std::fprintf(file, "%ld\t%ld\t%ld\t%ld", row.year, row.month, row.day, row.hour);
        // With first = 1 and last = 3 a line holds the four date columns followed by values[1] to
        // values[3], seven columns in all.
        for (int i = first; i <= last; ++i) std::fprintf(file, "\t%g", row.values[i]);
        std::fputc('\n', file);
    }
    std::fclose(file);
    // The size counts 8 bytes per value and 32 for the four date numbers of a row: 10 values and
    // 24 rows give (80 + 32) * 24 = 2688 bytes.
    if (log)
        log->FileOnly() << "(" << (8L * buffer.valueCount + 32) * buffer.count << " of " << PointBufferBytes << " buffer-bytes)"
             << "[end-entry]";
    // The rows stay allocated. With the count at 0, AddCellControlPointRows() fills them again
    // from the first one.
    buffer.count = 0;
    InstallCtrlCHandler();
}

// With hydrologic response units there is no single control cell, so the answer is false. The size
// test keeps it false until the buffers exist that AddCellControlPointRows() addresses by fixed
// index.
bool SoilModule::IsControlPointCell(int r, int c) const
{
    return !useHRUs && r == parameters.controlRow && c == parameters.controlColumn &&
           pointBuffers.size() >= static_cast<std::size_t>(PointFileCount);
}

// Copies the column's fluxes out of the cell's work arrays into controlPointColumn, from where
// AddCellControlPointRows() takes them later in the sub-step.
void SoilModule::CaptureControlPointColumn(const SoilCellWork& w, int waterSteps)
{
    ControlPointColumn& p = controlPointColumn;
    // For a sub-step of 3600 s cut into 4 water steps F is 1000 * 3600 / 4 = 900000, so a flux of
    // 1e-8 m/s becomes 0.009 mm. The maximum with 1 prevents a division by zero.
    const double F = 1000.0 * subStepControl.subStep / std::max(1, waterSteps);  // mm per m/s of the water step
    const double* extraction = WaterStepExtraction(w.work.data());
    p.extraction.assign(static_cast<std::size_t>(L) + 1, 0.0);
    p.interflow.assign(static_cast<std::size_t>(L) + 1, 0.0);
    for (int l = 0; l <= L; ++l) p.extraction[static_cast<std::size_t>(l)] = extraction[l] * F;
    // Starts at layer 1, unlike the extraction above, so interflow[0] keeps the 0.0 from assign().
    for (int l = 1; l <= L; ++l) p.interflow[static_cast<std::size_t>(l)] = w.c.qi[static_cast<std::size_t>(l)] * F;
    // The sign is turned: a negative q[0] is recorded as a positive inflow at the surface.
    p.surfaceInflow = -w.c.q[0] * F;
    p.computed = true;
}

// The rows of the Otherdata, etr-detail and interflow files for the sub-step: the cell's
// fluxes, state and land-use values (nodata for a grid that does not exist) and the column
// the cell loop took.
void SoilModule::AddCellControlPointRows()
{
    const int r = parameters.controlRow, c = parameters.controlColumn;
    ControlPointColumn& p = controlPointColumn;
    // Takes the next row of a buffer, stamps it with the model time and returns its values for
    // filling. The count goes up without a test, so b.count must still be below the number of rows
    // on entry.
    auto newRow = [&](std::size_t buffer) -> double* {
        PointBuffer& b = pointBuffers[buffer];
        PointBuffer::Row& row = b.rows[static_cast<std::size_t>(b.count++)];
        row.year = year;
        row.month = month;
        row.day = day;
        row.hour = hour;
        return row.values;
    };
    auto at = [&](double** grid) { return grid ? grid[r][c] : nodata; };
    const SoilGrids& g = grids;
    // The river exchange grids exist only while the groundwater model is active.
    double** riverInfiltration = OptionalGrid("river_infiltration");
    double** riverExfiltration = OptionalGrid("river_exfiltration");
    // The order here fixes columns 1 to 18 of the Otherdata file. Another entry shifts the
    // land-use columns behind it and also changes the 18 in FlushPointBuffers().
    const double fluxes[] = {at(g.directflow.grid),
                             at(g.interflow.grid),
                             at(g.baseflow.grid),
                             p.computed ? p.surfaceInflow : 0.0,
                             at(riverInfiltration),
                             at(riverExfiltration),
                             at(g.groundwaterRecharge.grid),
                             at(g.capillaryUprise.grid),
                             at(g.percolation.grid),
                             at(g.macroporeInfiltration.grid),
                             at(g.drainageFlow.grid),
                             at(g.ponding.grid),
                             at(g.infiltrationExcess.grid),
                             at(g.groundwaterDistance.grid),
                             at(g.groundwaterLevel.grid),
                             at(g.root.grid),
                             at(inputs.albedo),
                             at(inputs.evaporationResistance)};
    double* other = newRow(OtherdataBuffer);
    // Index 0 stays unused and is not written by the flush. With V = 2 the values end at index 18
    // + 6 * 2 = 30, which is the last column FlushPointBuffers() asks for.
    int i = 1;
    for (double value : fluxes) other[i++] = value;
    const SoilInputGrids& in = inputs;
    for (std::size_t l = 1; l <= static_cast<std::size_t>(V); ++l) {
        // A layer beyond the end of its list gives nodata instead of being left out, so the later
        // columns keep their places.
        auto layer = [&](const std::vector<double**>& grids) { return at(l < grids.size() ? grids[l] : nullptr); };
        for (double value : {layer(in.leafAreaIndex), layer(in.coverage), layer(in.canopyResistance),
                             layer(in.interceptionResistance), layer(in.rootDepth), layer(in.roughness)})
            other[i++] = value;
    }
    double* etr = newRow(EtrBuffer);
    double* interflow = newRow(InterflowBuffer);
    for (int l = 0; l <= L; ++l) {
        etr[l] = p.computed ? p.extraction[static_cast<std::size_t>(l)] : 0.0;
        interflow[l] = p.computed ? p.interflow[static_cast<std::size_t>(l)] : 0.0;
    }
    // The captured column counts for one sub-step. If the cell loop does not capture it again, the
    // next rows show zeros rather than old fluxes.
    p.computed = false;
}

// In the order Qbottom, Theta, hhyd, Otherdata, etr-detail, interflow, soil temperature.
void SoilModule::FlushPointBuffers()
{
    const std::size_t order[] = {3, 2, 0, 1, 4, 5, 6};
    for (std::size_t i : order) {
        // The soil temperature buffer, index 6, may not have been set up.
        if (i >= pointBuffers.size()) continue;
        // The evapotranspiration file (4) starts at index 0, the others at 1. Otherdata (1) ends
        // after its 18 fluxes and six values per land-use layer, the others at soil layer L.
        FlushSingleCellFile(pointBuffers[i], i == 4 ? 0 : 1, i == 1 ? 6 * V + 18 : L);
    }
}

// Writes out what has gathered so far. Unlike CloseModule() it finishes no statistic and releases
// nothing, so the run can go on afterwards.
void SoilModule::FlushStatistics()
{
    if (!active) return;
    FlushPointBuffers();
    FlushTracerOutputs();
    SoilStatistics& s = statistics;
    for (SoilStatistic* st : {&s.directflow, &s.interflow, &s.baseflow, &s.riverInfiltration,
                              &s.riverExfiltration, &s.runoff, &s.SB1, &s.SB2,
                              &s.glacierResizing, &s.root, &s.groundwaterLevel, &s.recharge, &s.infiltration,
                              &s.macropore, &s.substeps, &s.infiltrationExcess, &s.ponding, &s.drainage,
                              &s.thawDepth})
        if (st->stat) st->stat->WriteBuffer();
}

// Statistics filled on process 0 at the end of the step are completed without reduction.
void SoilModule::CompleteStatistics()
{
    SoilStatistics& s = statistics;
    // The entries with reduce = 0 are those filled on process 0. For the others the sequence
    // matters: MPI pairs collective calls by their order, so the processes must run through the
    // same list.
    const struct {
        SoilStatistic* statistic;
        int reduce;
    } order[] = {{&s.groundwaterLevel, 1}, {&s.recharge, 1},           {&s.infiltration, 1},
                 {&s.macropore, 1},        {&s.substeps, 1},           {&s.SB1, 1},
                 {&s.SB2, 1},              {&s.glacierResizing, 1},    {&s.root, 1},
                 {&s.infiltrationExcess, 1}, {&s.directflow, 0},       {&s.interflow, 0},
                 {&s.baseflow, 0},         {&s.riverInfiltration, 1},  {&s.riverExfiltration, 1},
                 {&s.runoff, 0},           {&s.drainage, 1},
                 {&s.ponding, 1},          {&s.thawDepth, 1}};
    for (const auto& o : order)
        if (o.statistic->stat) o.statistic->stat->CompleteStep(year, month, day, hour, o.reduce);
}

void SoilModule::WriteModelEndLines()
{
    // The line comes from the process that holds the control cell. The test has to precede the
    // access to theta, which is indexed with the cell's row and column.
    if (OwnsControlPoint() && OwnCell(parameters.controlRow, parameters.controlColumn) && L >= 1) {
        const int r = parameters.controlRow, c = parameters.controlColumn;
        const SoilEntry& soil = SoilType(r, c);
        double W = 0.0;
        // Water content times thickness in metres times 1000 gives mm: 0.3 in a layer of 0.1 m
        // adds 30 mm.
        for (int l = 1; l <= L; ++l) W += grids.theta.stack[r][c][l] * soil.thickness[l] * 1000.0;
        const std::string name = "modell_" + std::to_string(mpiRank) + ".log";
        // A log that cannot be opened costs this line but does not end the run, in contrast to the
        // control-point files.
        if (FILE* file = std::fopen(name.c_str(), "a+")) {
            std::fprintf(file, "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: %lf mm\n",
                         mpiRank, r, c, W);
            std::fclose(file);
        }
    }
    WriteMeanSoilWaterLines("model-end");
}

// Ends the module. The storage content, the end lines and the control-point rows need the grids
// and buffers, so they are written before pointBuffers.clear() and ReleaseGrids(). DeleteModule()
// is the last call on both paths.
void SoilModule::CloseModule(bool routingWroteStorage)
{
    if (!active) {
        DeleteModule();
        return;
    }
    // A module that is active but did not become ready has no state to write, yet its statistics
    // are still finished and its grids released.
    if (ready) {
        WriteStorageContent(routingWroteStorage);
        // L is a shared member and serves as the loop limit in WriteModelEndLines() and
        // FlushPointBuffers(), so it is set from the first soil entry before both.
        if (soilTable) L = soilTable[0].LayerCount;
        WriteModelEndLines();
        FlushPointBuffers();
    }
    SoilStatistics& s = statistics;
    for (SoilStatistic* st : {&s.infiltrationExcess, &s.directflow, &s.interflow, &s.baseflow,
                              &s.riverInfiltration, &s.riverExfiltration, &s.runoff, &s.SB1,
                              &s.SB2, &s.glacierResizing, &s.root, &s.groundwaterLevel, &s.recharge,
                              &s.infiltration, &s.macropore, &s.substeps, &s.drainage, &s.ponding, &s.thawDepth})
        if (st->stat) st->stat->Finish();
    FinishTracerStatistics();
    pointBuffers.clear();
    ReleaseGrids();
    DeleteModule();
}
