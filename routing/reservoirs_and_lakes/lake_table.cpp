/*
 * Builds, interpolates and writes the level/volume table of a lake. LakeTableLevels lays out the
 * levels and leaves the volumes for the caller to fill, which has to happen before either
 * conversion is used. Both conversions share one interpolation with the two columns swapped.
 */
#include "routing/reservoirs_and_lakes/lake_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"

LakeTable LakeTableLevels(double top, double bottom)
{
    const double d = top - bottom;
    int32_t n1 = 0, n2 = 0, n3 = 0;
    if (d < 4.0) {
        // Truncated, so the interval above the bottom can be up to two steps wide: d = 2.005 gives
        // 200 rows down to top - 1.99, then the bottom 0.015 m lower. At least one row above the
        // bottom is kept, as interpolation needs two.
        n1 = std::max<int32_t>(1, static_cast<int32_t>(d / 0.01));
    } else {
        n1 = 400;
        const double r = d - 4.0;
        if (r < 10.0) {
            n2 = static_cast<int32_t>(r / 0.02);
        } else {
            n2 = 500;
            // Rounded up, so no interval here exceeds 0.05 m: d = 15.02 gives 21 rows down to top
            // - 15.00, then the bottom.
            n3 = static_cast<int32_t>(std::ceil((r - 10.0) / 0.05));
        }
    }
    LakeTable table;
    table.rows = n1 + n2 + n3 + 1;
    table.levels.reserve(table.rows);
    for (int32_t i = 0; i < n1; ++i) table.levels.push_back(top - i * 0.01);
    for (int32_t j = 0; j < n2; ++j) table.levels.push_back(top - 4.0 - j * 0.02);
    for (int32_t k = 0; k < n3; ++k) table.levels.push_back(top - 14.0 - k * 0.05);
    table.levels.push_back(bottom);
    table.volumes.assign(table.rows, 0.0);
    return table;
}

namespace {

// y at x, linear between rows j and j + 1 of the falling column xs (row 0 the largest).
double Interpolate(const std::vector<double>& xs, const std::vector<double>& ys, int32_t rows, double x)
{
    int32_t j = 0;
    // Row 0 serves any x from xs[1] upwards; an x below the last row keeps j = rows - 2 and
    // extends the last interval.
    if (rows >= 3 && x < xs[1]) {
        j = rows - 2;
        for (int32_t i = 1; i <= rows - 2; ++i)
            if (xs[i + 1] <= x) {
                j = i;
                break;
            }
    }
    if (rows < 2) return ys.empty() ? 0.0 : ys[0];
    return ((xs[j] - x) * ys[j + 1] + (x - xs[j + 1]) * ys[j]) / (xs[j] - xs[j + 1]);
}

}  // namespace

double TableVolumeToLevel(const LakeTable& t, double volume)
{
    return Interpolate(t.volumes, t.levels, t.rows, volume);
}

double TableLevelToVolume(const LakeTable& t, double level)
{
    return Interpolate(t.levels, t.volumes, t.rows, level);
}

std::string LakeTableFileName(int reservoirNumber)
{
    char name[64];
    std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", reservoirNumber);
    return name;
}

void WriteLakeTable(const LakeTable& t, int reservoirNumber, const std::string& fileName, DiagnosticsLog& log)
{
    std::FILE* file = std::fopen(fileName.c_str(), "w");
    if (!file) {
        log << "FATAL: error opening " << fileName << " for writing the waterlevel-volume-relation to disk."
            << "[end-entry]";
        throw KelvoError(225);
    }
    std::fprintf(file, "waterlevel-volume-table lake %d\nLevel[m a.s.l.]\tVolume[m^3]\n", reservoirNumber);
    for (int32_t i = 0; i < t.rows; ++i) std::fprintf(file, "%g\t%g\n", t.levels[i], t.volumes[i]);
    std::fclose(file);
}
