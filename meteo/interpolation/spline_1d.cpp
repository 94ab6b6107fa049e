/*
 * Computes natural cubic splines in two stages: SplineSecondDerivatives solves for the curvature
 * at the points, and SplineValue finds the bracket of a position and evaluates the cubic there.
 * Callers must pass the same x and y to both. NaN ordinates or curvatures lead to the fallback
 * value, while equal bracket abscissae throw.
 */
#include "meteo/interpolation/spline_1d.h"

#include <cmath>
#include <iostream>

#include "framework/kelvo_error.h"

namespace {

constexpr int EqualAbscissaeCode = 82;

}  // namespace

void SplineSecondDerivatives(const double* x, const double* y, int lo, int hi, double* y2, double* u)
{
    y2[lo] = u[lo] = 0.0;
    // Forward elimination of the tridiagonal system: y2 temporarily holds the factors and u the
    // reduced right-hand sides. For x = 0, 1, 2 and y = 0, 1, 0 the middle point gets sigma 0.5, p
    // 2 and u -3, and back substitution then gives y2 = -3.
    for (int i = lo + 1; i <= hi - 1; ++i) {
        const double sigma = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sigma * y2[i - 1] + 2.0;
        y2[i] = (sigma - 1.0) / p;
        u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sigma * u[i - 1]) /
               p;
    }
    y2[hi] = 0.0;
    for (int i = hi - 1; i >= lo; --i) y2[i] = y2[i] * y2[i + 1] + u[i];
}

double SplineValue(const double* x, const double* y, const double* y2, int n, double t, int& klo,
                   double fallback)
{
    if (klo > n) klo = n;
    while (klo >= 1 && x[klo] > t) --klo;
    if (klo < 1 && n >= 1 && x[1] <= t) klo = 1;  // back inside after a point before the first
    while (klo >= 1 && klo < n && x[klo] <= t && x[klo + 1] <= t) ++klo;
    int khi = klo + 1;
    while (khi <= n && t > x[khi]) ++khi;
    if (klo < 1 || klo > n || khi < 2 || khi > n + 1) return fallback;
    // Rejects a bracket that touches a gap, including the entry n + 1.
    if (std::isnan(y[klo]) || std::isnan(y[khi]) || std::isnan(y2[klo]) || std::isnan(y2[khi]))
        return fallback;
    RequireDistinctAbscissae(x, klo, khi);
    const double h = x[khi] - x[klo];
    const double A = (x[khi] - t) / h, B = (t - x[klo]) / h;
    // Linear interpolation plus a curvature term that vanishes at both nodes. With h = 1, y = 0
    // and 1, y2 = 0 and -3, the midpoint gives 0.5 + 0.1875 = 0.6875.
    return A * y[klo] + B * y[khi] + ((A * A * A - A) * y2[klo] + (B * B * B - B) * y2[khi]) * h * h / 6.0;
}

void RequireDistinctAbscissae(const double* x, int klo, int khi)
{
    if (x[khi] != x[klo]) return;
    std::cout << "The two input coordinates " << x[klo] << " (index " << klo << ") \n"
              << "and " << x[khi] << " (index " << khi << ") for the 1-D-Splineevaluation are the same!"
              << std::endl;
    throw KelvoError(EqualAbscissaeCode);
}
