// Reading of the section "[SurfaceRoutingModel]": method, statistics, stacks, iteration
// limits, sub-step bounds and the optional surface-storage statistics.
#include "lateral/surface_routing/sr_section.h"

#include <climits>
#include <cstdio>
#include <string>

#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr int InvalidMethod = 10;

// In the order of slots 0 to 3 of statisticFiles and statisticCodes; slot 4 belongs to the
// optional last line.
constexpr const char* StatisticPrompts[4] = {
    "name of the statistics for direct runoff from surface routing (QDSR) ",
    "name of the statistics for interflow from surface routing (QISR) ",
    "name of the statistics for baseflow from surface routing (QBSR) ",
    "name of the statistics for total runoff from surface routing (QGSR) ",
};

}  // namespace

// Reads the section from top to bottom into s. The order of the calls is the order of the entries
// in the control file, so moving one would give its value to another setting.
void ReadSurfaceRoutingSection(ModelObject& reader, SurfaceRoutingSection& s)
{
    FILE* file = reader.ControlFile;
    char* buffer = reader.lineBuffer1;
    // Shared by the reads of names, so each name is copied into s before the next read overwrites
    // it.
    char text[1201] = {};
    auto readInt = [&](const char* prompt, int& target) {
        target = static_cast<int>(reader.ReadInteger(file, prompt, buffer));
    };
    readInt("method for flowpath-calculation ", s.flowPathMethod);
    // Checked before anything else is read; 6 selects the head iteration, the lower numbers the
    // flow-path step.
    if (s.flowPathMethod < 1 || s.flowPathMethod > 6)
        reader.Fatal("FATAL: \n-----------------error------------\ninvalid method (" +
                         std::to_string(s.flowPathMethod) + ") read for " + reader.ModuleName + "\n",
                     InvalidMethod);
    for (int k = 0; k < 4; ++k) {
        reader.ReadParameterPair(file, "%s%d", text, &s.statisticCodes[k], StatisticPrompts[k], buffer);
        s.statisticFiles[k] = text;
    }
    reader.ReadParameter(file, "%s", text, "name of the surface-routing-velocity-stack, ", buffer);
    s.velocityFile = text;
    readInt("Writegrid for surface-routing-velocity-stack, ", s.velocityWriteCode);
    reader.ReadParameter(file, "%s", text, "name of the surface-routing-fluxes-stack, ", buffer);
    s.fluxesFile = text;
    readInt("Writegrid for surface-routing-fluxes-stack, ", s.fluxesWriteCode);
    // Iteration tolerances and step bounds; each iteration count bounds a loop of every sub
    // time step. The flow-resistance iteration may be switched off (a count of 0 or below).
    // Each value is read with its prompt, the key followed by " in ", and its documented range.
    auto checked = [&](const char* key, double& target) {
        target = reader.ReadReal(file, (std::string(key) + " in ").c_str(), buffer,
                                 DocumentedKeyRange("[SurfaceRoutingModel]", key));
    };
    checked("maximum iteration error for A_NL [m]", s.maxIterErrorANL);
    s.maxIterStepsANL = static_cast<int>(reader.ReadCode(file, "maximum iteration steps for A_NL in ", buffer,
                                                         ValueRange::Count(INT_MIN, SurfaceRoutingSection::MaxIterations)));
    checked("maximum iteration error [m/s] for velocity", s.maxIterErrorVelocity);
    s.maxIterStepsVelocity = static_cast<int>(reader.ReadCode(
        file, "maximum iteration steps for velocity in ", buffer,
        DocumentedKeyRange("[SurfaceRoutingModel]", "maximum iteration steps for velocity")));
    checked("minimum sub time step [s]", s.minSubStep);
    checked("maximum sub time step [s]", s.maxSubStep);
    // Needs both values, so it follows the two reads; the ranges alone would let a minimum above
    // the maximum through.
    CheckOrdered(reader.log, SectionPlace(reader.SectionName()), "minimum sub time step", s.minSubStep,
                 "maximum sub time step", s.maxSubStep, true, ModelObject::ControlFileErrorCode);
    checked("minimum flow depth to take into account the roughness of the crops [m]", s.cropRoughnessDepth);
    // The flow depth is divided by it; 1 or less concentrates nothing.
    checked("Concentration factor [1/1]", s.concentrationFactor);
    readInt("read control parameter for storage grids for ", s.storageReadCode);
    reader.CheckSectionValue("read control parameter for storage grids", s.storageReadCode, ValueRange::OneOf({0, 1}));
    char line[1201] = {};
    double code = 0.0;
    int consumed = 0;
    const char* key = "the statistics code of the surface storage";
    // The conditions build on each other: %n sets consumed only once a name was read and is not
    // counted in the result of sscanf, hence the 1. For "qs.stat 5" consumed is 7 and the number
    // is sought in " 5". The width 1200 leaves room for the terminating zero in text.
    if (std::fgets(line, sizeof line, file) && std::sscanf(line, "%1200s%n", text, &consumed) == 1 &&
        reader.ScanReals(line + consumed, {&code}, key) == 1) {
        s.statisticFiles[4] = text;
        // The code arrives as a real number, so it is checked against the int range before the
        // cast.
        s.statisticCodes[4] = static_cast<int>(reader.CheckSectionValue(key, code, ValueRange::Count(INT_MIN, INT_MAX)));
    } else {
        // Reached at the end of the file, on a blank line or without a number. Both fields are
        // reset so that no earlier or half-read entry remains; a line that did not fit has still
        // been consumed.
        s.statisticFiles[4].clear();
        s.statisticCodes[4] = 0;
    }
}
