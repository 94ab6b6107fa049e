#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "framework/modelobject.h"

class DiagnosticsLog;

// One tracer (substance) carried with the water. Tables hold count + 1 records: record 0
// stands for the water and stays empty, tracers are numbered 1 to 9.
struct TracerInfo {
    std::string name;           // 3 characters, lower case, padded with "_"
    int radioactive = 0;        // 1 radioactive, 0 not
    int evaporating = 0;        // 1 when it evaporates with the water, 0 not
    double min_conc = 0.0;      // minimum concentration
    double max_conc = 0.0;      // maximum concentration, as written (mg/l, g/l or kg/kg)
    double half_time = 0.0;     // days; -9999 for a tracer that is not radioactive
    double gwini = 0.0;         // initial concentration in the groundwater
    double soilini = 0.0;       // initial concentration in the soil
    double decay_factor = 0.0;  // per step; written by the sub-models for radioactive tracers
    std::string path;           // directory of the tracer's statistics and grid files
    std::string statext;        // extension of the tracer's statistics files
    std::string gridext;        // extension of the tracer's grid files
    int statcode = 0;           // statistic code of the concentration statistics
    int gridcode = 0;           // write code of the concentration grids
};

// The tracer table of section [substance_transport]: the number of tracers on the first
// line, then one line per tracer with its name first and its keywords in any order.
class tracer_ini_class : public modelobject {
public:
    static constexpr int MaxTracers = 9;
    static constexpr std::size_t MaxTextLength = 299;  // path, statext and gridext

    // Reads the table from the control file. On success tracerCount and tracers receive the
    // count and the table (null for no tracers), which stays owned by this object; on failure
    // errorCode receives the failure's code (103 for any other exception) and both are left
    // as they were.
    tracer_ini_class(int& errorCode, DiagnosticsLog* diagnostics, const std::string& controlFileName,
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
