/*
 * Builds the column headers of the reservoir and abstraction files and keeps their rows in memory
 * between disk writes. Create truncates the file and writes the header, so it has to run before
 * the first flush, which only appends. Add copies one row and calls Flush itself when no room is
 * left. Rows still in memory after the last Add reach the file only through another Flush call.
 */
#include "routing/routing_output_files.h"

#include <algorithm>
#include <cstdio>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/signal_handling.h"

std::string PrefixPath(const std::string& directory, const std::string& name)
{
    // An empty name stays empty instead of becoming the bare directory. "out/" and "a.txt" give
    // "out/a.txt", while "out" would give "outa.txt".
    if (directory.empty() || name.empty() || name[0] == '/' || name[0] == '~') return name;
    return directory + name;
}

namespace {

std::string TracerColumns(const TracerInfo* tracers, int tracerCount)
{
    std::string text;
    for (int t = 1; t <= tracerCount; ++t) text += "\t" + std::string(tracers[t].name);
    return text;
}

}  // namespace

std::string ReservoirFileHeader(int reservoirNumber, const TracerInfo* tracers, int tracerCount)
{
    std::string names = "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]";
    // Nine terms in three units give 27 columns after the seven fixed ones, so 34 stand before the
    // tracers.
    for (const char* term : {"Qin", "Qout", "Irrig", "QGW", "ETR", "PREC", "dV", "Abstr", "Err"})
        for (const char* unit : {"[m3]", "[mm]", "[m3s]"}) names += std::string("\t") + term + unit;
    names += TracerColumns(tracers, tracerCount) + "\n";
    return names + "reservoir_" + std::to_string(reservoirNumber) + "\n" + names;
}

std::string AbstractionFileHeader(int abstractionNumber, const TracerInfo* tracers, int tracerCount)
{
    const std::string names = "YY\tMM\tDD\tHH\tm^3/s" + TracerColumns(tracers, tracerCount) + "\n";
    return names + "abstraction_" + std::to_string(abstractionNumber) + "\n" + names;
}

// The capacity that sizes rows is the member, already raised to at least 1, so it has to stay
// declared before rows.
ElementOutputBuffer::ElementOutputBuffer(const std::string& name, int64_t length, int64_t rowsCapacity)
    : fileName(name), rowLength(length), capacity(std::max<int64_t>(rowsCapacity, 1)),
      rows(static_cast<size_t>(capacity * length), 0.0)
{
}

ElementOutputBuffer ElementOutputBuffer::ForReservoir(const std::string& fileName, int tracerCount)
{
    return ElementOutputBuffer(fileName, tracerCount + 35, OutputBufferBytes / (8 * (tracerCount + 35)));
}

ElementOutputBuffer ElementOutputBuffer::ForAbstraction(const std::string& fileName, int tracerCount)
{
    // The divisor equals the bytes of tracerCount + 5 doubles: with two tracers a row takes 56
    // bytes and 37449 rows fit.
    return ElementOutputBuffer(fileName, tracerCount + 5, OutputBufferBytes / (8 * (tracerCount + 1) + 32));
}

bool ElementOutputBuffer::Create(const std::string& header) const
{
    std::FILE* file = std::fopen(fileName.c_str(), "w");
    if (!file) return false;
    const bool written = std::fputs(header.c_str(), file) >= 0;
    // fclose stands first so that the file is closed even when fputs failed.
    return std::fclose(file) == 0 && written;
}

void ElementOutputBuffer::Add(long year, long month, long day, long hour, const double* values,
                              int valueCount, DiagnosticsLog& log)
{
    if (rowsUsed >= capacity) Flush(1, log);
    double* row = rows.data() + rowsUsed * rowLength;
    row[0] = static_cast<double>(year);
    row[1] = static_cast<double>(month);
    row[2] = static_cast<double>(day);
    row[3] = static_cast<double>(hour);
    const int n = std::min<int64_t>(valueCount, rowLength - 4);
    std::copy(values, values + n, row + 4);
    // Flush prints all buffered rows with the count of the latest one, so calls between two
    // flushes need the same valueCount.
    valueColumns = n;
    ++rowsUsed;
}

void ElementOutputBuffer::Flush(int flag, DiagnosticsLog& log)
{
    if (flag <= 0 || rowsUsed == 0) return;
    IgnoreCtrlC();
    log << "flushing to disk: " << fileName << " (" << static_cast<long>(OutputBufferBytes) << " buffersize)"
        << "[end-entry]";
    std::FILE* file = std::fopen(fileName.c_str(), "a+");
    if (!file) {
        InstallCtrlCHandler();
        log << "FATAL: error opening reservoir file " << fileName << "[end-entry]";
        throw KelvoError(65);
    }
    for (int64_t r = 0; r < rowsUsed; ++r) {
        const double* row = rows.data() + r * rowLength;
        std::fprintf(file, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
        for (int64_t v = 0; v < valueColumns; ++v) std::fprintf(file, "\t%lg", row[4 + v]);
        std::fputc('\n', file);
    }
    std::fclose(file);
    rowsUsed = 0;
    valueColumns = 0;
    InstallCtrlCHandler();
}
