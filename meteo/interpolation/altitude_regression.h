#pragma once

#include "meteo/interpolation/station_interpolation.h"

// The altitude regression: a variable as three straight segments of altitude, optionally
// shifted by a plane in x and y, read from a regression file or fitted to the stations.

// Parameters of one region. A parameter below -N is missing; -N-1 is written for one.
struct RegressionParameters {
    double L1 = 0.0, L2 = 0.0;  // altitudes [m] bounding segment 1 from above, segment 3 from below
    double A[4] = {};           // intercepts of segments 1..3 (A[0] carried along, unused)
    double B[4] = {};           // gradients per m of segments 1..3 (B[0] carried along, unused)
    double C0 = 0.0, CX = 0.0, CY = 0.0;  // trend: intercept, per m of x, per m of y

    // The eleven values of a regression-file record, values[1..11] in file order: A1, B1, L1,
    // A2, B2, L2, A3, B3, C0, CX, CY.
    void SetFromRecord(const double* values);
};

// Regression value at map point (x, y) and altitude z [m]; -N-1 when A1 is missing. The trend
// applies when C0 is valid and neither x nor y is the grids' nodata value.
double RegressionValue(const RegressionParameters& p, double nodataBound, double gridNodata, double x, double y,
                       double z);

// Section values of the station regression.
struct StationRegressionSettings {
    double lowerInversion = 0.0;  // HL [m]
    double upperInversion = 0.0;  // HU [m]
    double tolerance = 0.0;       // T [m]
    int overlap = 0;              // above 0: the stations next to HL join both groups
    double clusterRange = 0.0;    // R [m]
    double upperLapseRate = -9999.0;  // G per m above the upper inversion; not above -9998: none
};

// Fits L1, L2, A1..A3, B1..B3 and the trend to the stations whose value lies above -N (map
// coordinates and altitudes). A0 and B0 are left as they are. Divisors that vanish take the
// neighbouring line instead, and stations on one straight line in the map give no trend, so
// no parameter becomes NaN.
void ComputeStationRegression(const StationSet& stations, const StationRegressionSettings& settings,
                              RegressionParameters& p);

// Determinant of the rows (a1, a2, a3), (b1, b2, b3), (c1, c2, c3).
double Determinant3(const double a[3], const double b[3], const double c[3]);
