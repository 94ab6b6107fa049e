#pragma once
#include <string>
#include <vector>

// Value of a meteorological variable at one point from the current values of the stations of
// one station file: inverse distances (isotropic and on rotated, stretched coordinates),
// Thiessen and Thiessen with a lapse rate. The functions read their inputs and write nothing
// but the caller's scratch array, so every thread of a cell pass may call them with its own.

// The stations of one file as the interpolator holds them, arrays indexed 1..count.
struct StationSet {
    int count = 0;
    const double* x = nullptr;         // map (or rotated) x [m]
    const double* y = nullptr;         // map (or rotated) y [m]
    const double* altitude = nullptr;  // [m]
    const double* value = nullptr;     // current record; below -nodataBound: missing
    double nodataBound = 0.0;          // N: a value is valid when not below -N; -N-1 is missing

    bool Valid(int i) const { return value[i] >= -nodataBound; }
    double Missing() const { return -nodataBound - 1.0; }
};

// Inverse-distance settings: the exponent p, its code floor(1000 p) choosing the fast paths
// of p = 1 (1000) and p = 2 (2000), and the bound the distance is compared with: the maximum
// distance M [m], squared whenever the code is 2000, since that path compares squared
// distances.
struct IdwParameters {
    double power = 2.0;
    int powerCode = 2000;
    double bound = 0.0;  // M, or M squared for code 2000
};

// maximumDistance: M as the section gives it [m].
IdwParameters MakeIdwParameters(double power, double maximumDistance);

// Inverse-distance weighted value at map point (x, y); scratch[1..count] receives the weights.
// -N-1 when no valid station lies within M.
double IdwValue(const StationSet& stations, const IdwParameters& idw, double* scratch, double x, double y);

// The same on rotated coordinates: stations hold rotated x and y, (x, y) is the point's rotated
// position, and the x difference counts ratio times.
double AnisotropicIdwValue(const StationSet& rotated, const IdwParameters& idw, double ratio, double* scratch,
                           double x, double y);

// The weights stations 1..count would have at (x, y) if valid, into weights[1..count]: those of
// AnisotropicIdwValue with ratio (the isotropic ones with ratio 1). They depend on the
// positions only, so that a fixed point may keep them for the steps.
void StationWeights(const StationSet& stations, const IdwParameters& idw, double ratio, double x, double y,
                    double* weights);
// The stations with a valid value, in station order.
std::vector<int> ValidStations(const StationSet& stations);
// The inverse-distance value from such weights and the valid stations: what IdwValue or
// AnisotropicIdwValue gives at their point (no weights are left in a scratch array).
double IdwValueOfWeights(const StationSet& stations, const std::vector<int>& valid, const double* weights);

// Value of the nearest valid station at map point (x, y) (of equal distances the later
// station); scratch[1..count] receives the squared distances of the valid stations.
double ThiessenValue(const StationSet& stations, double* scratch, double x, double y);

// Lapse rates [per m] of the Thiessen method with elevation: below and above an inversion.
// inversionHeight -9999 (no inversion) applies `rate` at every altitude.
struct LapseRate {
    double rate = 0.0;
    double inversionHeight = -9999.0;  // [m]
    double upperRate = -9999.0;        // above the inversion
    bool pType = false;                // a station value of 0 stays 0 at every altitude
};

// The lapse rate the methods use from the section's values: an upper rate not above -9998
// means no inversion, and both inversion height and upper rate become -9999.
LapseRate MakeLapseRate(double rate, double inversionHeight, double upperRate, bool pType);

// Nearest valid station (of equal distances the earlier one) moved from its altitude to
// altitude z [m]; -N-1 without a valid station.
double ThiessenLapseRateValue(const StationSet& stations, const LapseRate& lapse, double x, double y, double z);

// Turning of map coordinates about the grid's lower-left corner so that the main axis of the
// anisotropy ellipse becomes the x axis.
struct Rotation {
    double xll = 0.0, yll = 0.0;  // centre [m]
    double slope = 0.0;           // angle of the main axis [radians]
};
void RotatePoint(const Rotation& rotation, double x, double y, double& xRotated, double& yRotated);

// Rotated coordinates of stations 1..count into xRotated and yRotated (1..count).
void RotateStations(const Rotation& rotation, int count, const double* x, const double* y, double* xRotated,
                    double* yRotated);

// Rotated coordinates of every cell of rows firstRow..lastRow, columns 1..ncols, into xRotated
// and yRotated; a cell whose coordX is gridNodata gets gridNodata in both. Rows are shared out
// over the threads.
void RotateCellCoordinates(const Rotation& rotation, double** coordX, double** coordY, int firstRow, int lastRow,
                           int ncols, double gridNodata, double** xRotated, double** yRotated);

// The check of the anisotropy settings: an empty text when slope [radians] and ratio are
// acceptable, else the "FATAL: " text to log before failing with AnisotropyErrorCode.
std::string AnisotropyError(double slope, double ratio);
constexpr int AnisotropyErrorCode = 54;
