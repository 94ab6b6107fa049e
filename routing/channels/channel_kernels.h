#pragma once

// Hydraulics and per-sub-channel routing of one channel, as plain functions of explicit
// inputs. Water in a channel is a depth per routing step in mm over the channel's catchment
// area; tracer values are concentrations carried with it.

// Velocity and depth of a rectangular section at discharge Q [m3/s] by the Manning-Strickler
// formula v = M * R^0.66667 * sqrt(I), iterated from the starting velocity v [m/s] until two
// velocities differ by at most tolerance [m/s] or maxIterations are made. width [m],
// coefficient M [m^(1/3)/s], sqrtSlope the square root of the slope. Writes the depth h [m],
// the hydraulic radius R [m] and v; returns v. iterations (optional) receives the count.
double SolveManning(double Q, double width, double& h, double& R, double& v, double M,
                    double sqrtSlope, double tolerance, int maxIterations,
                    int* iterations = nullptr);

// Q [m3/s] over area [km2] as a depth per step of dtMinutes [mm].
double CubicMetersToMillimeters(double Q, double area, double dtMinutes);
// Depth per step q [mm] over area [km2] as discharge [m3/s].
double MillimetersToCubicMeters(double q, double area, double dtMinutes);

// Concentration of two volumes mixed: (c1*|V1| + c2*|V2|) / (|V1| + |V2|), 0 without volume.
double MixConcentration(double c1, double c2, double V1, double V2);
// Concentration c of volume V after the water loss leaves: c*V / (V - loss), 0 when V = loss.
double ConcentrationAfterLoss(double c, double V, double loss);
// Largest of values[1..nsub] (values[1] when nsub < 2).
double MaxOfSubIntervals(const double* values, int nsub);

// Factor by which a tracer of halfLife [days] keeps its concentration over d sub-intervals of
// a step of dtMinutes split into nsub; 1 for a tracer without decay (halfLife <= 0).
double DecayOverTravelTime(int d, double dtMinutes, int nsub, double halfLife);

// Number of sub-channels J [-] for travel times tSlowest (lowest discharge) and tFastest
// (highest discharge) [h] at step dtMinutes: the smallest J for which the spread of the travel
// time within one sub-channel is at most one step; 1 when the whole spread is within one
// step. Returns -1 when no such J fits an int (a travel time that is not finite or too large).
long SubChannelCount(double tSlowest, double tFastest, double dtMinutes);

// One sub-channel's shift register, per tracer reg[t] (t = 0 water, 1..tracers): positions
// base + 1 .. base + blockLength + nsub, blockLength = nsub + the channel's largest travel time.
// endIndex: position of the last stored value (in/out).
struct SubChannelRegister {
    double* const* reg;
    int base;
    int blockLength;
    int& endIndex;
};

// Translation of one step through a sub-channel whose travel time is now delta sub-intervals:
// the water in transit is re-sampled onto delta positions keeping its volume and tracer mass
// when the travel time changed (with delta 0 it joins this step's inflow), inflow[t][1..nsub]
// is written behind it, and everything moves on by nsub positions; tracer values are
// multiplied by decay[t] (t = 1..tracers). Afterwards positions base + 1 .. base + nsub hold
// the water that leaves the translation in this step. scratch: (tracers + 1) * blockLength.
void TranslateSubChannel(SubChannelRegister r, double* const* inflow, int tracers, int nsub,
                         int delta, const double* decay, double* scratch);

// The two linear storages of one sub-channel, main channel and flood plains: per sub-interval
// k their outflow in sub-interval k of the previous step [mm] and its tracer values [t][k].
struct SubChannelStorages {
    double* main;
    double* flood;
    double* const* mainConcentration;   // [t = 1..tracers]
    double* const* floodConcentration;  // [t = 1..tracers]
};

// Two parallel linear storages for sub-intervals 1..nsub: the translated water
// x = translated[0][k] [mm] is split by the flood-plain share of the table, and each part
// passes its own storage, O = (1 - f) * part + f * O(previous step) with f = fh (main channel)
// or fv (flood plains), the storage factors exp(-1/k). Whatever the share does from step to
// step, each storage gives off exactly the water it received. The storages keep their
// outflows; out[0][k] receives their sum. A storage mixes the tracer values of its part with
// those of its previous outflow by the volumes each contributes; out[t][k] mixes both storages.
void StoreSubChannel(const double* const* translated, SubChannelStorages storages,
                     double* const* out, int tracers, int nsub, double share, double fh,
                     double fv);
