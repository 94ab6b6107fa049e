#pragma once
#include <vector>

class DiagnosticsLog;

// The stations of the spline methods arranged as a mesh: C columns of R stations each, more
// or less evenly spaced, columns from west to east, each column from north to south (in the
// rotated frame).
struct StationMesh {
    int R = 0, C = 0;
    std::vector<int> station;  // station number of node (j, k) at (j - 1) * C + (k - 1)
    int At(int j, int k) const { return station[static_cast<std::size_t>((j - 1) * C + (k - 1))]; }
};

// Builds the mesh from the rotated coordinates xr, yr of stations 1..count, with the mean
// horizontal and vertical spacing H and V [m] and the window factor f: every column starts at
// the westernmost station not yet placed and gathers its neighbours within f * H across and
// (1 -+ f) * V along, southward and then northward. Columns of unequal length: the FATAL
// message on log and 70.
StationMesh BuildStationMesh(int count, const double* xr, const double* yr, double H, double V, double f,
                             DiagnosticsLog* log);
