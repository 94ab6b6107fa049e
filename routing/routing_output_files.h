#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/tracer_info.h"

class DiagnosticsLog;

// Bytes of the row buffer of a reservoir or abstraction file.
constexpr int64_t OutputBufferBytes = 2097152;

// A relative name (not beginning with "/" or "~") gets the directory in front; the directory
// carries its own separator.
std::string PrefixPath(const std::string& directory, const std::string& name);

// Header lines of the files: column names with the tracer names, the element's name, the
// column names again.
std::string ReservoirFileHeader(int reservoirNumber, const TracerInfo* tracers, int tracerCount);
std::string AbstractionFileHeader(int abstractionNumber, const TracerInfo* tracers, int tracerCount);

// Rows of a reservoir or abstraction time series kept in memory and appended to the file when
// the buffer is full or on request. While a buffer is written SIGINT is ignored; the Ctrl-C
// handler is installed again afterwards, also when the append fails.
class ElementOutputBuffer {
public:
    // Reservoir rows hold tracer count + 35 doubles, abstraction rows tracer count + 5; the
    // capacity follows from OutputBufferBytes, at least one row.
    static ElementOutputBuffer ForReservoir(const std::string& fileName, int tracerCount);
    static ElementOutputBuffer ForAbstraction(const std::string& fileName, int tracerCount);
    ElementOutputBuffer() = default;

    // Creates (truncates) the file with its header; false when it cannot be created.
    bool Create(const std::string& header) const;
    // Keeps the date and values; a full buffer is appended first.
    void Add(long year, long month, long day, long hour, const double* values, int valueCount,
             DiagnosticsLog& log);
    // Appends the rows in use when flag > 0: "flushing to disk: " entry, then the rows. A
    // file that cannot be opened: "FATAL: error opening reservoir file " name, rows kept,
    // KelvoError(65).
    void Flush(int flag, DiagnosticsLog& log);

    int64_t Capacity() const { return capacity; }
    int64_t RowsUsed() const { return rowsUsed; }
    const std::string& FileName() const { return fileName; }

private:
    ElementOutputBuffer(const std::string& name, int64_t rowLength, int64_t capacity);
    std::string fileName;
    int64_t rowLength = 0;     // doubles per row
    int64_t capacity = 0;      // rows
    int64_t rowsUsed = 0;
    int64_t valueColumns = 0;  // values after the four date columns
    std::vector<double> rows;  // capacity * rowLength
};
