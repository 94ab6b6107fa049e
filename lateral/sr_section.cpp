// Reading of the section "[SurfaceRoutingModel]": method, statistics, stacks, iteration
// limits, sub-step bounds and the optional surface-storage statistics.
#include "lateral/sr_section.h"

#include <cstdio>
#include <string>

#include "framework/integer_reading.h"
#include "framework/modelobject.h"

namespace {

constexpr int InvalidMethod = 10;

// The order is that of the lines in the control file, and the index is shared with statisticFiles
// and statisticCodes. The fifth statistics, index 4, has no prompt because its line is optional.
constexpr const char* StatisticPrompts[4] = {
    "name of the statistics for direct runoff from surface routing (QDSR) ",
    "name of the statistics for interflow from surface routing (QISR) ",
    "name of the statistics for baseflow from surface routing (QBSR) ",
    "name of the statistics for total runoff from surface routing (QGSR) ",
};

}  // namespace

// Reads line after line from the current position of ControlFile, so the order of the calls is the
// file format: moving one assigns values to the wrong fields.
void ReadSurfaceRoutingSection(modelobject& reader, SurfaceRoutingSection& s)
{
    FILE* file = reader.ControlFile;
    char* buffer = reader.lineBuffer1;
    // Room for 1200 characters and the closing zero, matching the width in the sscanf format
    // below.
    char text[1201] = {};
    auto readInt = [&](const char* prompt, int& target) {
        target = static_cast<int>(reader.ReadInteger(file, prompt, buffer));
    };
    auto readDouble = [&](const char* prompt, double& target) {
        reader.ReadParameter(file, "%lf", &target, prompt, buffer);
    };
    readInt("method for flowpath-calculation ", s.flowPathMethod);
    // Checked before the remaining lines are read; 1 and 6 are both valid.
    if (s.flowPathMethod < 1 || s.flowPathMethod > 6)
        reader.Fatal("FATAL: \n-----------------error------------\ninvalid method (" +
                         std::to_string(s.flowPathMethod) + ") read for " + reader.ModuleName + "\n",
                     InvalidMethod);
    for (int k = 0; k < 4; ++k) {
        reader.ReadParameterPair(file, "%s%d", text, &s.statisticCodes[k], StatisticPrompts[k], buffer);
        // The buffer is reused by the next read, so the name is copied out at once.
        s.statisticFiles[k] = text;
    }
    reader.ReadParameter(file, "%s", text, "name of the surface-routing-velocity-stack, ", buffer);
    s.velocityFile = text;
    readInt("Writegrid for surface-routing-velocity-stack, ", s.velocityWriteCode);
    reader.ReadParameter(file, "%s", text, "name of the surface-routing-fluxes-stack, ", buffer);
    s.fluxesFile = text;
    readInt("Writegrid for surface-routing-fluxes-stack, ", s.fluxesWriteCode);
    readDouble("maximum iteration error for A_NL [m] in ", s.maxIterErrorANL);
    readInt("maximum iteration steps for A_NL in ", s.maxIterStepsANL);
    readDouble("maximum iteration error [m/s] for velocity in ", s.maxIterErrorVelocity);
    readInt("maximum iteration steps for velocity in ", s.maxIterStepsVelocity);
    readDouble("minimum sub time step [s] in ", s.minSubStep);
    readDouble("maximum sub time step [s] in ", s.maxSubStep);
    readDouble("minimum flow depth to take into account the roughness of the crops [m] in ", s.cropRoughnessDepth);
    readDouble("Concentration factor [1/1] in ", s.concentrationFactor);
    readInt("read control parameter for storage grids for ", s.storageReadCode);
    char line[1201] = {};
    int code = 0;
    int consumed = 0;
    // The last line counts only as a name followed by an integer. For "stor.sta 3", %n sets
    // consumed to 8 and ParseInt gets " 3"; %n does not add to the result of sscanf, hence the
    // comparison with 1.
    if (std::fgets(line, sizeof line, file) && std::sscanf(line, "%1200s%n", text, &consumed) == 1 &&
        ParseInt(line + consumed, code)) {
        s.statisticFiles[4] = text;
        s.statisticCodes[4] = code;
    } else {
        // End of file or a line of another form leaves an empty name and code 0, without an error.
        s.statisticFiles[4].clear();
        s.statisticCodes[4] = 0;
    }
}
