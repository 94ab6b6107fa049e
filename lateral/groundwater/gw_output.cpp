/*
 * Formats control-point records as tab-separated text, appends them to a file in batches, and
 * builds the names of tracer files. FillControlPointValues yields the six numbers of one layer,
 * and WriteControlPointBuffer turns the collected records into lines through ControlPointLine.
 * Records and their values count from 1, so a vector needs one entry more than it has contents.
 * The record size in ControlPointCapacity appears again in the writer's log message, and both have
 * to change together.
 */
#include "lateral/groundwater/gw_output.h"

#include <algorithm>
#include <cstdio>

#include "framework/diagnostics_log.h"
#include "framework/memory_handling.h"
#include "framework/signal_handling.h"

long ControlPointCapacity(int layers)
{
    // One layer needs 7 * 8 + 32 = 88 bytes per record, so 23831 records fit. The lower bound
    // keeps room for one record however many layers there are.
    return std::max(1L, ControlBufferBytes / ((6L * layers + 1) * 8 + 32));
}

std::string ControlPointHeader(int row, int col, int layers)
{
    char text[200];
    std::snprintf(text, sizeof text, "YY\tMM\tDD\tHH\tcontrol_point_fluxes[%d][%d]", row, col);
    std::string header = text;
    for (int lr = 1; lr <= layers; ++lr) {
        std::snprintf(text, sizeof text,
                      "[lr: %d, 1]\t[lr: %d, 2]\t[lr: %d, 3]\t[lr: %d, 4]\t[lr: %d, up]\t[lr: %d, down]\t",
                      lr, lr, lr, lr, lr, lr);
        header += text;
    }
    return header + "\n";
}

void FillControlPointValues(double** heads, double baseflow, int row, int col, int nrows,
                            int ncols, double* six)
{
    six[0] = heads[row][col];
    // Rows and columns count from 1, so row 1 has no northern row that could be read.
    six[1] = row > 1 ? heads[row - 1][col] : NoNeighbourValue;
    six[2] = col < ncols ? heads[row][col + 1] : NoNeighbourValue;
    six[3] = row < nrows ? heads[row + 1][col] : NoNeighbourValue;
    six[4] = col > 1 ? heads[row][col - 1] : NoNeighbourValue;
    six[5] = baseflow;
}

std::string ControlPointLine(const ControlPointRecord& record, int layers)
{
    char text[400];
    std::snprintf(text, sizeof text, "%ld\t%ld\t%ld\t%ld", record.year, record.month, record.day,
                  record.hour);
    std::string line = text;
    for (int k = 1; k <= layers; ++k) {
        // Layer 1 starts at entry 1, layer 2 at entry 7.
        const double* v = &record.values[6 * (k - 1) + 1];
        std::snprintf(text, sizeof text, "\t%g\t%g\t%g\t%g\t%g\t%g", v[0], v[1], v[2], v[3], v[4],
                      v[5]);
        line += text;
    }
    return line + "\n";
}

void WriteControlPointBuffer(const MemoryHandling& owner, const std::string& fileName,
                             std::vector<ControlPointRecord>& records, long& count, int layers)
{
    if (count == 0) return;
    IgnoreCtrlC();
    if (owner.log) owner.log->FileOnly() << "write " << fileName;
    FILE* file = std::fopen(fileName.c_str(), "a+");
    if (!file) {
        // The handler is put back before Fatal, here and after a failed close.
        InstallCtrlCHandler();
        if (owner.log) *owner.log << "[end-entry]";
        owner.Fatal("FATAL: error opening file " + fileName, 65);
    }
    for (long k = 1; k <= count; ++k) {
        const std::string line = ControlPointLine(records[k], layers);
        std::fputs(line.c_str(), file);
    }
    // Closing writes out what is still buffered, so a full disk may show up at this point.
    const bool failed = std::fclose(file) != 0;
    if (owner.log)
        *owner.log << "(" << static_cast<long>(((6L * layers + 1) * 8 + 32) * count) << " of "
                   << ControlBufferBytes << " buffer-bytes)" << "[end-entry]";
    InstallCtrlCHandler();
    if (failed) owner.Fatal("FATAL: error writing file " + fileName, 65);
    count = 0;
}

std::string TracerStatisticsFileName(const std::string& path, const std::string& tracer,
                                     const std::string& module, int layer,
                                     const std::string& extension)
{
    // substr takes a name shorter than the limit whole. Tracer "Chloride", module "groundwater"
    // and layer 2 give "Chlgrou2" before the dot.
    return path + tracer.substr(0, 3) + module.substr(0, 4) + std::to_string(layer) + "." + extension;
}

std::string TracerGridFileName(const std::string& path, const std::string& tracer,
                               const std::string& module, int layer, const std::string& extension)
{
    // Layer and module stand the other way round than in the statistics name: the same inputs give
    // "Chl2grou", so the two files stay apart.
    return path + tracer.substr(0, 3) + std::to_string(layer) + module.substr(0, 4) + "." + extension;
}
