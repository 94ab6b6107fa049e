#pragma once
// Exchange of a soil column with the groundwater below it and the table position after the
// layer-flux iteration, as plain functions of explicit inputs. Column arrays as in
// soil_column.h; rates in m/s, water steps in s.

struct SoilEntry;
struct SoilColumnArrays;

// Base flow rate [m/s] of a column without groundwater model: the maximum base flow
// [mm per time step] falling exponentially with the depth of the table (k the held
// reciprocal of kelsqlat, groundwaterDistance <= 0 below the surface [m]), spread over the
// subSteps * waterSteps water steps of F = 1000 * water step [s] each.
double BaseflowRate(double maxBaseflow, double k, double groundwaterDistance, int subSteps, double F, int waterSteps);

struct GroundwaterExchangeResult {
    int groundwaterLevel;  // layer holding the table after the exchange
    double Theta;          // water content standing for the groundwater layer
    double drained;        // m/s leaving at the base (negative: entering from below)
    double surfaceOutflow;  // m/s pushed out through the surface (b[0])
};

// Exchange of one water step of dt seconds with the groundwater for the base rate B [m/s]
// (negative: inflow from below). Water entering fills the layers upwards from the lowest
// unsaturated one, the rest leaving through the surface; water leaving is drained from the
// groundwater layer downwards, each layer down to its water content at 3.45 m of suction.
// b[0..L] receives the per-layer terms; theta changes in place.
GroundwaterExchangeResult ExchangeWithGroundwater(double B, double dt, const SoilEntry& soil, SoilColumnArrays& c,
                                                  double* b);

// Elevation [m] of the table in layer `layer` whose groundwater part holds Theta.
double TableElevation(int layer, double Theta, const SoilEntry& soil, const SoilColumnArrays& c);
