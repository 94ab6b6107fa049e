#pragma once
#include <string>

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
    double subinterval_decay_factor = 0.0;  // per time sub-interval of routing; written by routing
    std::string path;           // directory of the tracer's statistics and grid files
    std::string statext;        // extension of the tracer's statistics files
    std::string gridext;        // extension of the tracer's grid files
    int statcode = 0;           // statistic code of the concentration statistics
    int gridcode = 0;           // write code of the concentration grids
};
