#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/tracer_info.h"

class DiagnosticsLog;

// The tracer table of section [substance_transport]: the number of tracers on the first
// line, then one line per tracer with its name first and its keywords in any order.
class TracerTable : public ModelObject {
public:
    static constexpr int MaxTracers = 9;
    static constexpr std::size_t MaxTextLength = 299;  // path, statext and gridext

    // Reads the table from the control file. On success tracerCount and tracers receive the
    // count and the table (null for no tracers), which stays owned by this object; on failure
    // errorCode receives the failure's code (103 for any other exception) and both are left
    // as they were.
    TracerTable(int& errorCode, DiagnosticsLog* diagnostics, const std::string& controlFileName,
                int& tracerCount, TracerInfo*& tracers, char WriteAsciiGrids,
                char WriteDoubleGrids, char WriteNetcdfGrids, const char* InitialStateDirectory,
                const char* DefaultOutputDirectory);

    // Releases the table, then what the base holds.
    void DeleteModule() override;

    int TracerCount() const { return count; }
    const std::vector<TracerInfo>& Table() const { return table; }

private:
    void ReadTable();
    long ReadCount();
    std::vector<TracerInfo> ReadTracers(int tracerTotal);
    void ReadTracerLine(int tracer);
    void CloseControlFile();

    int count = 0;
    std::vector<TracerInfo> table;  // count + 1 records, empty when there are no tracers
};
