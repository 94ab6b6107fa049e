/*
 * Replaces the lines of an altitude regression by lines fitted to corrected values.
 * RefitRegression samples a segment's old line, Refit scales the samples by the caller's factors,
 * and LeastSquaresLine turns them into the new slope and intercept. Joining the segments or moving
 * L2 comes last, because it uses the lines already refitted.
 */
#include "meteo/regression_refit.h"

#include <algorithm>
#include <cmath>

FittedLine LeastSquaresLine(const std::vector<double>& z, const std::vector<double>& c)
{
    FittedLine line;
    const double n = static_cast<double>(z.size());
    double sz = 0.0, sc = 0.0, szc = 0.0, szz = 0.0;
    for (std::size_t j = 0; j < z.size(); ++j) {
        sz += z[j];
        sc += c[j];
        szc += z[j] * c[j];
        szz += z[j] * z[j];
    }
    // Zero when all abscissae coincide; for z = 0, 1, 2 it is 3 * 5 - 3 * 3 = 6.
    const double denominator = n * szz - sz * sz;
    if (z.empty() || denominator == 0.0) return line;
    line.fitted = true;
    line.slope = (n * szc - sz * sc) / denominator;
    line.intercept = (sc - line.slope * sz) / n;
    return line;
}

std::vector<double> SampleAltitudes(double start, double step, double end)
{
    std::vector<double> z;
    // The negated test also refuses a NaN step; a step of 0 would never pass end.
    if (!(step > 0.0)) return z;
    // Multiples of the step, so that rounding never drops the last altitude.
    for (long k = 0;; ++k) {
        const double altitude = start + static_cast<double>(k) * step;
        if (altitude > end) break;
        z.push_back(altitude);
    }
    return z;
}

namespace {

// Replaces segment k of p by the line fitted to the corrected values of the segment's line in
// before at the altitudes.
void Refit(RegressionParameters& p, const RegressionParameters& before, int k,
           const std::vector<double>& altitudes, const FactorsAtAltitudes& factors)
{
    if (altitudes.empty()) return;
    const std::vector<double> f = factors(altitudes);
    std::vector<double> corrected(altitudes.size());
    for (std::size_t j = 0; j < altitudes.size(); ++j)
        corrected[j] = f[j] * (before.B[k] * altitudes[j] + before.A[k]);
    const FittedLine line = LeastSquaresLine(altitudes, corrected);
    if (!line.fitted) return;
    p.B[k] = line.slope;
    p.A[k] = line.intercept;
}

}  // namespace

void RefitRegression(RegressionParameters& p, double nodataBound, double maxElevation,
                     const FactorsAtAltitudes& factors)
{
    if (p.A[1] < -nodataBound) return;
    const RegressionParameters before = p;
    const double L1 = p.L1, L2 = p.L2;
    if (L1 > 0.0 && p.B[1] != 0.0)
        Refit(p, before, 1, SampleAltitudes(0.0, L1 / 10.0, L1), factors);
    else
        Refit(p, before, 2, SampleAltitudes(0.0, L2 / 10.0, L2), factors);
    // With L2 = 1000 and maxElevation = 1500 the step is 50 and the samples run from 1000 to 2000.
    if (p.B[3] != 0.0 && maxElevation > L2)
        Refit(p, before, 3, SampleAltitudes(L2, (maxElevation - L2) / 10.0, std::max(2.0 * L2, maxElevation)),
              factors);

    if (L1 > 0.0) {
        if (L2 != L1) {
            // Values 5 at L1 = 500 and 8 at L2 = 1000 give slope 0.006 and intercept 2.
            p.B[2] = ((p.B[3] * L2 + p.A[3]) - (p.B[1] * L1 + p.A[1])) / (L2 - L1);
            p.A[2] = (p.B[1] - p.B[2]) * L1 + p.A[1];
        }
    } else if (std::fabs(p.B[3] - p.B[2]) > 0.0001) {
        // Nearly parallel lines would put the meeting point far away, so they leave L2 alone.
        p.L2 = (p.A[2] - p.A[3]) / (p.B[3] - p.B[2]);
    }
}
