#pragma once

// One-dimensional natural cubic splines over runs of points, the primitives of the spline
// interpolation. A gap (a value without a spline) is NaN.

// Second derivatives y2[lo..hi] of the natural cubic spline through (x[i], y[i]), i = lo..hi;
// the abscissae may run up or down. u: scratch of at least hi + 1 doubles. A single point gets
// 0.
void SplineSecondDerivatives(const double* x, const double* y, int lo, int hi, double* y2, double* u);

// Value at t of the spline through x[1..n] (increasing), y, y2. The entry n + 1 must be a
// gap, so that a t outside a run of valid points, or at the last point n, gives fallback.
// klo: lower index of the last bracket, where the search resumes. The search ends with
// x[klo] <= t < x[klo + 1] whenever a value is computed, so that equal abscissae never meet at
// a bracket; the check stays as a guard.
double SplineValue(const double* x, const double* y, const double* y2, int n, double t, int& klo,
                   double fallback);

// Fails with 82 and the message on the standard output when x[klo] equals x[khi].
void RequireDistinctAbscissae(const double* x, int klo, int khi);
