#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Parameters of one channel: the ten channel values of its routing description (defaults
// for values not above 0) and the table range of [routing_model].
struct ChannelParameters {
    double kh = 0.01;     // storage constant of the main channel [h]; its factor exp(-1/kh) once the table is built
    double kv = 0.01;     // storage constant of the flood plains [h]; likewise
    double Bh = 0.1;      // width of the main channel [m]
    double Bv = 0.1;      // width of the flood plains [m]
    double Th = 0.1;      // depth of the main channel [m]
    double Mh = 1.0;      // Manning-Strickler coefficient of the main channel [m^(1/3)/s]
    double Mv = 1.0;      // of the flood plains [m^(1/3)/s]
    double sqrtI = 0.0316;  // square root of the slope [-]
    double L = 1.0;       // channel length [m]
    double AE = 0.000001; // catchment area of the channel [km2]
    double qmin = 0.0;    // minimum specific discharge of the table [l/s/km2]
    double qmax = 0.0;    // maximum specific discharge [l/s/km2]
    double N = 0.0;       // number of intervals; the table has N + 1 rows
    double logInterval = 0.0;  // ln(qmax / qmin) / N
};

// The channel values in description order: kh, kv, Bh, Bv, Th, Mh, Mv, I (slope), L, AE; a
// value not above 0 takes its default.
constexpr int ChannelValueCount = 10;
inline constexpr const char* ChannelValueNames[ChannelValueCount] = {"kh", "kv", "Bh", "Bv", "Th",
                                                                     "Mh", "Mv", "I",  "L",  "AE"};
constexpr int SlopeIndex = 7;  // I, held as its root
ChannelParameters ChannelParametersFromValues(const double values[10], double qmin, double qmax,
                                              double N);
// The default that channel value index (description order) takes when it is not above 0, as a
// message names it: "kh = 0.01", "I = 0.001 (its root 0.0316)".
std::string ChannelDefaultText(int index);

// Water-level/discharge table of a channel with the states of its sub-channels. Column arrays
// are indexed by row 1..N+1 (entry 0 not used).
struct WQTable {
    std::vector<double> qspec;  // specific discharge [l/s/km2]
    std::vector<double> q;      // the same as depth per routing step [mm]
    std::vector<double> Q;      // discharge of the channel [m3/s]
    std::vector<double> v;      // mean velocity [m/s]
    std::vector<double> vm;     // velocity in the main channel [m/s]
    std::vector<double> vf;     // velocity on the flood plains [m/s]
    std::vector<double> t;      // travel time through the channel [h]
    double subChannels = 0.0;   // J
    std::vector<double> Rm, Rf; // hydraulic radius of main channel and flood plains [m]
    std::vector<double> dm, df; // water depth in the main channel and on the flood plains [m]
    int storageElements = 0;    // E = (nsub + largest delta) * J
    int largestDelta = 0;       // largest travel time of one sub-channel [sub-intervals]
    std::vector<int> delta;     // travel time of one sub-channel [sub-intervals]
    std::vector<double> share;  // share of the flood plains in the discharge [-]
    std::vector<int> endIndex;  // per sub-channel 1..J: position of its last stored value
    std::vector<double> qvzuq;  // per sub-channel: flood-plain share of the water that last entered its storages
    // Per sub-channel j, sub-interval k, at j * (nsub + 2) + k: outflow of its main-channel and
    // of its flood-plain storage in sub-interval k of the last step [mm].
    std::vector<double> Qmain, Qflood;
    // Per tracer t >= 1, sub-channel j, sub-interval k: concentrations of those outflows, at
    // (t * (J + 2) + j) * (nsub + 2) + k; sized by the routing subbasin, which knows the tracers.
    std::vector<double> Cmain, Cflood;

    int Rows() const { return static_cast<int>(qspec.size()) - 1; }
    int SubChannels() const { return static_cast<int>(subChannels); }
    double* MainOut(int j, int nsub) { return Qmain.data() + static_cast<long>(j) * (nsub + 2); }
    double* FloodOut(int j, int nsub) { return Qflood.data() + static_cast<long>(j) * (nsub + 2); }
    double* MainConcentration(int t, int j, int nsub) { return Cmain.data() + ConcentrationAt(t, j, nsub); }
    double* FloodConcentration(int t, int j, int nsub) { return Cflood.data() + ConcentrationAt(t, j, nsub); }
    long ConcentrationAt(int t, int j, int nsub) const
    {
        return (static_cast<long>(t) * (SubChannels() + 2) + j) * (nsub + 2);
    }
};

// A table that cannot be built: the row whose travel time is not finite or makes a count beyond
// int (0 when the whole channel's storage-element count is too large).
struct WQTableFault {
    int row;
};

// Builds the table of a channel with step dtMinutes split into nsub sub-intervals;
// discharges are divided by areaDivisor (the area factor for channels of subbasin runoff, 1
// for inflows). Turns kh and kv into their storage factors and sizes the sub-channel states.
// Throws WQTableFault when a travel time or the storage-element count does not fit.
void BuildTable(WQTable& table, ChannelParameters& par, double dtMinutes, int nsub,
                double areaDivisor);

// Row 1..N+1 of the table for runoff q [mm per step]: the highest row whose specific discharge
// lies below the runoff; row 1 when the table has no positive log interval.
int GetTableRow(const ChannelParameters& par, double dtMinutes, double q);

// Writes the table file text after its title line: parameters, header and rows.
void WriteTableBody(std::FILE* file, const WQTable& table, const ChannelParameters& par, int nsub);
