/*
 * Adds one sub-interval's direct radiation to the sums of the computed cells, weighted by
 * incidence, shadow and cloud. Each row changes only its own sums, so the rows can be shared among
 * threads.
 */
#include "evaporation/radiation_cells.h"

void AddIncidence(const RadiationCells& k, double** shadow, double** sunshine, const SunVector& sun,
                  double directRadiation, double** sum)
{
    const double cz = sun.up;
#pragma omp parallel for schedule(runtime) if (k.threaded)
    for (long r = k.firstRow; r <= k.lastRow; ++r) {
        // The normals lie in run order without gaps, so the pointer starts at the row's first
        // computed cell and advances with every column.
        const SurfaceNormal* normal = k.normals.data() + k.cellStart[static_cast<std::size_t>(r - k.firstRow)];
        const double* shadowRow = shadow[r];
        const double* sunshineRow = sunshine ? sunshine[r] : nullptr;
        double* sumRow = sum[r];
        for (const CellRun& run : k.Runs(r))
            for (int c = run.first; c < run.first + run.count; ++c, ++normal) {
                const bool overcast = sunshineRow && sunshineRow[c] < OvercastSunshine;
                sumRow[c] += IncidenceWeight(CosIncidence(*normal, sun), shadowRow[c] >= 0.5, overcast, cz) *
                             directRadiation;
            }
    }
}
