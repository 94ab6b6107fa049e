// Lakes and ponds: lake cells start with a saturated column and the groundwater table at the
// surface; with method 2 their ground surface is lowered by the lake depth.
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_module.h"

namespace {
constexpr int LakeSetupError = 215;
const char* const Rule = "\n\n=======================================\n";
}  // namespace

void SoilModule::InitLakes(const std::string& section)
{
    inputs.lakeCodes = OptionalGrid("lake_codes");
    if (!inputs.lakeCodes) {
        if (log)
            *log << "INFO: no LAKE-grid was found in " << ModuleName << "\n"
                 << "Lake modelling is switched off for " << ModuleName << "." << "[end-entry]";
        return;
    }
    OpenControlFile("FATAL: error opening ");
    FindSection(section.c_str(), true);
    lakeFlag = static_cast<int>(ReadInteger(ControlFile, "flow control parameter for ", lineBuffer1));
    if (SpinUpSwitch != 0 && HRUList) lakeFlag = 0;
    if (lakeFlag == 0) {
        CloseControlFile();
        return;
    }
    // The ponding grids exist only for a pond parameter of 1.
    if (parameters.pondSwitch != 1) {
        CloseControlFile();
        Fatal(std::string("ERROR:") + Rule + "!!!! ERROR !!!! \n\nError in initialization method for " + section +
                  ".\npond_use must be set in " + ModuleName + "\nfor using the " + section + Rule,
              LakeSetupError);
    }
    lakeMethod = static_cast<int>(ReadInteger(ControlFile, "initialization method for ", lineBuffer1));
    if (std::fclose(ControlFile) != 0) {
        ControlFile = nullptr;
        Fatal("FATAL: error closing " + ControlFileName + "after reading initialization method for " + section, 11);
    }
    ControlFile = nullptr;
    if (lakeMethod != 1 && lakeMethod != 2)
        Fatal(std::string("FATAL: ") + Rule + "!!!! ERROR !!!! \n\n Error in initialization method for " + section +
                  ".\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\nIn either case, "
                  "theta_soil will be set to saturation,\nif the cell is marked as lake and POND is > 0. Also, the "
                  "groudwater level\nwill be set to 0." +
                  Rule,
              LakeSetupError);

    const int readCode = parameters.storageReadCode;
    const double warmThreshold = lakeMethod == 1 ? 1.0 : 0.3;  // mm of ponding water
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCell(r, c) || !(inputs.lakeCodes[r][c] >= 0.0)) continue;
            const bool saturate =
                readCode == 0 || (readCode > 0 && grids.ponding.grid[r][c] > warmThreshold);
            if (lakeMethod == 2) {
                if (saturate) {
                    if (grids.drainageLevel.grid) grids.drainageLevel.grid[r][c] = -1.0;
                    inputs.slopeAngle[r][c] = 0.0;
                    if (grids.irrigationAmounts.grid) grids.irrigationAmounts.grid[r][c] = 0.0;
                }
                LowerLakeCell(r, c);
            }
            // A warm start's cell whose stored table lies at the surface held its saturated
            // column in the stored run: its stored water contents continue that run.
            const bool storedSaturated = readCode > 0 && grids.groundwaterDistance.grid[r][c] == 0.0 &&
                                         grids.groundwaterLevel.grid[r][c] == 1.0;
            if (saturate && !storedSaturated) SaturateLakeCell(r, c);
            if (lakeMethod == 2 && readCode != 1 && readCode != 3) ColdLakeHeads(r, c);
        }
    if (lakeMethod == 2) MPIGatherGrid(2, nullptr);
}

void SoilModule::SaturateLakeCell(int r, int c)
{
    grids.groundwaterDistance.grid[r][c] = 0.0;
    grids.groundwaterLevel.grid[r][c] = 1.0;
    const SoilEntry& soil = SoilType(r, c);
    for (int i = 1; i < L; ++i) grids.theta.stack[r][c][i] = soil.theta_sat[i];
}

// The ground surface sinks by the lake depth and the layer elevations follow it.
void SoilModule::LowerLakeCell(int r, int c)
{
    const double depth = inputs.maxPonding[r][c] / 1000.0;  // m
    inputs.elevation[r][c] -= depth;
    double* g = grids.geodeticHeads.stack[r][c];
    for (int i = 0; i <= L; ++i) g[i] -= depth;
}

// Hydraulic heads of a cold start from the lowered elevations and the lake cell's water.
void SoilModule::ColdLakeHeads(int r, int c)
{
    const SoilEntry& soil = SoilType(r, c);
    const double* g = grids.geodeticHeads.stack[r][c];
    const double* theta = grids.theta.stack[r][c];
    double* h = grids.hydraulicHeads.stack[r][c];
    h[0] = g[0];
    for (int i = 1; i <= L; ++i) h[i] = (g[i - 1] + g[i]) / 2.0 - soil.SuctionFromTheta(i, theta[i]);
}
