#pragma once
// Soil temperatures of glacier cells, which the column step does not compute: the profile of
// the nearest computed cell, shifted by the lapse rate to the glacier cell's elevation.

#include <vector>

// Lapse rate of the glacier profile, K per m of elevation (0.7 K per 100 m).
constexpr double GlacierProfileLapseRate = 0.007;

// Nearest candidate cell of (r, c) in a raster of rows x columns: square rings of radius 1, 2, ...
// are scanned row by row (top to bottom, each row left to right) over the whole raster; the
// first cell for which isCandidate(row, column) holds is the donor. False when no ring inside
// the raster holds one.
template <class Candidate>
bool FindGlacierDonor(int r, int c, int rows, int columns, const Candidate& isCandidate, int& donorRow,
                      int& donorColumn)
{
    for (int radius = 1;; ++radius) {
        if (r - radius < 1 && r + radius > rows && c - radius < 1 && c + radius > columns) return false;
        for (int i = r - radius; i <= r + radius; ++i) {
            if (i < 1 || i > rows) continue;
            const bool edgeRow = i == r - radius || i == r + radius;
            for (int j = c - radius; j <= c + radius; j += edgeRow ? 1 : 2 * radius) {
                if (j < 1 || j > columns) continue;
                if (isCandidate(i, j)) {
                    donorRow = i;
                    donorColumn = j;
                    return true;
                }
            }
        }
    }
}

// The glacier cell's profile, levels 0..L: the donor's + (donor z1 - cell z1) * 0.007, z1 the
// elevation (m) of the lower boundary of layer 1.
void GlacierTemperatureProfile(int L, const double* donorT, double donorZ1, double cellZ1, double* T);

// Where the glacier cells of one process take their profiles from, made over the whole raster
// at the first sub-step and again whenever the computed cells of any process changed (after
// glacier updates). Donors of other processes are sent through one exchange per sub-step.
struct GlacierDonorList {
    struct Fill {
        int row, column;             // the glacier cell
        int donorRow, donorColumn;   // the donor
        int source;                  // process owning the donor
        int slot;                    // donor's position in the received profiles (other processes)
    };
    bool made = false;
    std::vector<unsigned char> ownComputed;  // own rows x (columns + 2): 1 for a computed cell
    std::vector<Fill> fills;
    std::vector<int> sendCells;  // (row, column) pairs of own donors, grouped by destination
    std::vector<int> sendCounts, sendDispls, receiveCounts, receiveDispls;  // in cells
};
