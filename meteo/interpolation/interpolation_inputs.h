#pragma once

#include "meteo/interpolation/altitude_regression.h"
#include "meteo/interpolation/interpolation_postprocessing.h"
#include "meteo/interpolation/station_interpolation.h"
#include "meteo/interpolation/station_network.h"

// Everything the value of one step depends on besides the grids, borrowed from the
// interpolator for the step: method, stations, parameters and post-processing.
struct InterpolationInputs {
    int method = 1;  // 1..12
    double nodataBound = 0.0;  // N of the section
    double gridNodata = -9999.0;

    // Station files 0 and 1 (1: methods 6 and 8) with map coordinates, and the same stations
    // with rotated coordinates (the map coordinates when the anisotropy ratio is 1).
    StationSet stations[2];
    StationSet rotatedStations[2];
    bool equalValues = false;  // all valid values of file 0's record equal, or none valid

    IdwParameters idw;
    double anisotropyRatio = 1.0;  // b/a
    double idwFraction = 0.0;      // f of methods 3 and 11
    RegressionParameters regression;  // region 1 (methods 2, 3, 10, 11)
    LapseRate lapseRate;              // method 12
    const LookupStations* lookup = nullptr;  // look-up stations of file 0 (methods 5, 6)

    PostProcessing post;
    ScenarioSource scenario;

    bool RegressionMissing() const { return regression.A[1] < -nodataBound; }
    bool Valid(double value) const { return value >= -nodataBound; }
    double Missing() const { return -nodataBound - 1.0; }

    // Methods 3 and 11: (1 - f) x regression + f x IDW when both have a value, else the one
    // that has one, else -N-1.
    double Blend(double regressionValue, double idwValue) const
    {
        if (Valid(regressionValue) && Valid(idwValue))
            return (1.0 - idwFraction) * regressionValue + idwFraction * idwValue;
        return Valid(regressionValue) ? regressionValue : idwValue;
    }

    // Method 6: a + b x altitude z [m] when both parts have a value, else -N-1.
    double WithAltitude(double a, double b, double z) const
    {
        return Valid(a) && Valid(b) ? b * z + a : Missing();
    }

    // Inverse-distance value of file 0: on the rotated frame at the IDW coordinates when the
    // ratio is below 1, else at the map coordinates.
    double Idw(double* scratch, double mapX, double mapY, double idwX, double idwY) const
    {
        return anisotropyRatio < 1.0
                   ? AnisotropicIdwValue(rotatedStations[0], idw, anisotropyRatio, scratch, idwX, idwY)
                   : IdwValue(stations[0], idw, scratch, mapX, mapY);
    }
};
