// What the soil model writes besides its grids: the control-point files, the statistics of a
// step, the flush on request and the end of a run.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/signal_handling.h"
#include "setup/soil_entry.h"
#include "soil/unsatzon.h"

namespace {
constexpr int PointFileError = 65;
}  // namespace

void unsatzonmodellklasse::FlushSingleCellFile(PointBuffer& buffer, int first, int last)
{
    if (buffer.count == 0) return;
    IgnoreCtrlC();
    if (log) *log << "write " << buffer.fileName << "[end-entry]";
    FILE* file = std::fopen(buffer.fileName.c_str(), "a+");
    if (!file) {
        InstallCtrlCHandler();
        Fatal("FATAL: \nerror opening file " + buffer.fileName, PointFileError);
    }
    for (long k = 0; k < buffer.count; ++k) {
        const PointBuffer::Row& row = buffer.rows[static_cast<std::size_t>(k)];
        std::fprintf(file, "%ld\t%ld\t%ld\t%ld", row.year, row.month, row.day, row.hour);
        for (int i = first; i <= last; ++i) std::fprintf(file, "\t%g", row.values[i]);
        std::fputc('\n', file);
    }
    std::fclose(file);
    if (log)
        *log << "(" << (8L * buffer.valueCount + 32) * buffer.count << " of " << PointBufferBytes << " buffer-bytes)"
             << "[end-entry]";
    buffer.count = 0;
    InstallCtrlCHandler();
}

// In the order Qbottom, Theta, hhyd, Otherdata, etr-detail, interflow, soil temperature.
void unsatzonmodellklasse::FlushPointBuffers()
{
    const std::size_t order[] = {3, 2, 0, 1, 4, 5, 6};
    for (std::size_t i : order) {
        if (i >= pointBuffers.size()) continue;
        FlushSingleCellFile(pointBuffers[i], i == 4 ? 0 : 1, i == 1 ? 6 * V + 18 : L);
    }
}

void unsatzonmodellklasse::FlushStatistics()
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
void unsatzonmodellklasse::CompleteStatistics()
{
    SoilStatistics& s = statistics;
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

void unsatzonmodellklasse::WriteModelEndLines()
{
    if (OwnsControlPoint() && OwnCell(parameters.controlRow, parameters.controlColumn) && L >= 1) {
        const int r = parameters.controlRow, c = parameters.controlColumn;
        const soil_entry& soil = SoilType(r, c);
        double W = 0.0;
        for (int l = 1; l <= L; ++l) W += grids.theta.stack[r][c][l] * soil.thickness[l] * 1000.0;
        const std::string name = "modell_" + std::to_string(mpiRank) + ".log";
        if (FILE* file = std::fopen(name.c_str(), "a+")) {
            std::fprintf(file, "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: %lf mm\n",
                         mpiRank, r, c, W);
            std::fclose(file);
        }
    }
    WriteMeanSoilWaterLines("model-end");
}

void unsatzonmodellklasse::CloseModule(bool routingWroteStorage)
{
    if (!active) {
        DeleteModule();
        return;
    }
    if (ready) {
        WriteStorageContent(routingWroteStorage);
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
