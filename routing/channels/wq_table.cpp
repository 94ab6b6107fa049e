#include "routing/channels/wq_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "framework/value_range.h"
#include "routing/channels/channel_kernels.h"

namespace {

// The field of par that channel value index sets; none for the slope, held as its root.
double* ChannelField(ChannelParameters& par, int index)
{
    double* fields[ChannelValueCount] = {&par.kh, &par.kv, &par.Bh, &par.Bv, &par.Th,
                                         &par.Mh, &par.Mv, nullptr, &par.L, &par.AE};
    return fields[index];
}

}  // namespace

std::string ChannelDefaultText(int index)
{
    ChannelParameters defaults;
    if (index == SlopeIndex) return "sqrt(I) = " + ValueText(defaults.sqrtI);
    return std::string(ChannelValueNames[index]) + " = " + ValueText(*ChannelField(defaults, index));
}

ChannelParameters ChannelParametersFromValues(const double values[10], double qmin, double qmax,
                                              double N)
{
    ChannelParameters par;
    for (int i = 0; i < ChannelValueCount; ++i) {
        if (!(values[i] > 0.0)) continue;
        if (i == SlopeIndex)
            par.sqrtI = std::sqrt(values[i]);
        else
            *ChannelField(par, i) = values[i];
    }
    par.qmin = qmin;
    par.qmax = qmax;
    par.N = N;
    par.logInterval = std::log(qmax / qmin) / N;
    return par;
}

namespace {

constexpr double ManningTolerance = 0.005;  // m/s
constexpr int ManningIterations = 50;

// Flow of one row: the discharge Q [m3/s] split between main channel and flood plains.
// vm carries the main channel's velocity from row to row as the starting value.
void SolveRow(WQTable& w, int r, const ChannelParameters& par, double Q, double& vm)
{
    double Qm = Q, Qf = 0.0, dm = 0.0, df = 0.0, Rm = 0.0, Rf = 0.0, vf = 0.0;
    // The iteration cannot leave a velocity of 0: a row above whose flood-plain exchange left
    // the main channel without flow starts this one anew, as the first row starts.
    if (!(vm > 0.0)) vm = 1.0;
    SolveManning(Qm, par.Bh, dm, Rm, vm, par.Mh, par.sqrtI, ManningTolerance, ManningIterations);
    if (dm > par.Th) {
        // Water on the flood plains: move the levels together until the main channel stands
        // Th above the flood plains, exchanging the discharge between both.
        vf = vm;
        for (int iteration = 1; iteration <= 50; ++iteration) {
            const double d0 = dm;
            const double d1 = (df + dm + par.Th) / 2.0;
            dm = d1;
            df = d1 - par.Th;
            const double step = std::fabs(d0 - d1);
            const double dQ = std::min(par.Bh * step * vm, par.Bv * step * vf);
            if (d0 > d1) {
                Qm -= dQ;
                Qf += dQ;
            } else {
                Qm += dQ;
                Qf -= dQ;
            }
            SolveManning(Qm, par.Bh, dm, Rm, vm, par.Mh, par.sqrtI, ManningTolerance, ManningIterations);
            SolveManning(Qf, par.Bv, df, Rf, vf, par.Mv, par.sqrtI, ManningTolerance, ManningIterations);
            if (std::fabs(dm - df - par.Th) <= 0.01) break;
        }
    }
    const double total = Qm + Qf;
    w.vm[r] = vm;
    w.vf[r] = vf;
    w.v[r] = Qm / total * vm + Qf / total * vf;
    w.Rm[r] = Rm;
    w.Rf[r] = Rf;
    w.dm[r] = dm;
    w.df[r] = df;
    w.share[r] = Qf / total;
    w.t[r] = par.L / w.v[r] / 3600.0;
}

}  // namespace

void BuildTable(WQTable& w, ChannelParameters& par, double dtMinutes, int nsub, double areaDivisor)
{
    const int rows = static_cast<int>(par.N) + 1;
    for (auto* column : {&w.qspec, &w.q, &w.Q, &w.v, &w.vm, &w.vf, &w.t, &w.Rm, &w.Rf, &w.dm,
                         &w.df, &w.share})
        column->assign(rows + 1, 0.0);
    w.delta.assign(rows + 1, 0);

    double vm = 1.0;
    for (int r = rows; r >= 1; --r) {
        w.qspec[r] = std::exp(std::log(par.qmax) - (par.N + 1 - r) * par.logInterval);
        w.q[r] = 0.0036 * w.qspec[r] * dtMinutes / 60.0;
        w.Q[r] = w.qspec[r] / 1000.0 * par.AE / areaDivisor;
        SolveRow(w, r, par, w.Q[r], vm);
        if (!std::isfinite(w.t[r])) throw WQTableFault{r};
    }

    const long J = rows >= 1 ? SubChannelCount(w.t[1], w.t[rows], dtMinutes) : 1;
    if (J < 0) throw WQTableFault{1};
    w.subChannels = static_cast<double>(J);

    par.kh = std::exp(-1.0 / par.kh);
    par.kv = std::exp(-1.0 / par.kv);

    w.largestDelta = 0;
    for (int r = 1; r <= rows; ++r) {
        const double d = w.t[r] / J / dtMinutes * 60.0 * nsub;
        if (!(d < static_cast<double>(INT_MAX))) throw WQTableFault{r};
        w.delta[r] = static_cast<int>(d);
        w.largestDelta = std::max(w.largestDelta, w.delta[r]);
    }
    // The register of every sub-channel holds nsub + largest delta positions and nsub more
    // for the inflow of a step: the whole count must stay an int.
    const double elements = (static_cast<double>(nsub) + w.largestDelta) * J;
    if (!(elements + nsub < static_cast<double>(INT_MAX))) throw WQTableFault{0};
    w.storageElements = static_cast<int>(elements);

    w.endIndex.assign(J + 2, 0);
    w.qvzuq.assign(J + 2, 0.0);
    w.Qmain.assign(static_cast<size_t>(J + 2) * (nsub + 2), 0.0);
    w.Qflood.assign(w.Qmain.size(), 0.0);
}

int GetTableRow(const ChannelParameters& par, double dtMinutes, double q)
{
    int r = 1;
    if (par.logInterval > 0.0) {
        const double x = 16666.668 / dtMinutes * q;
        const double c = std::log(std::max(0.0000001, x) / par.qmin);
        const double d = std::ceil(c / par.logInterval);
        // A runoff beyond the int range lies above the table (its last row), not below it.
        if (d > static_cast<double>(INT_MAX))
            r = INT_MAX;
        else if (d > 0.0)
            r = static_cast<int>(d);
    }
    return std::min(r, 1 + static_cast<int>(par.N));
}

namespace {

// Storage constant [h] back from its factor exp(-1/k).
double StorageConstant(double factor)
{
    if (!(factor > 0.0)) return -9999.0;
    if (factor == 1.0) return 0.0;
    return -1.0 / std::log(factor);
}

}  // namespace

void WriteTableBody(std::FILE* f, const WQTable& w, const ChannelParameters& par, int nsub)
{
    std::fprintf(f, "input parameters from the control file:\n");
    std::fprintf(f, "%s\n", std::string(42, '-').c_str());
    std::fprintf(f, "storage constant mean channel [h] : %7.2f\n", StorageConstant(par.kh));
    std::fprintf(f, "storage constant flood plain [h]  : %7.2f\n", StorageConstant(par.kv));
    std::fprintf(f, "width of the mean channel [m]     : %7.2f\n", par.Bh);
    std::fprintf(f, "width of flood plains  [m]        : %7.2f\n", par.Bv);
    std::fprintf(f, "depth of mean channel  [m]        : %7.2f\n", par.Th);
    std::fprintf(f, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", par.Mh);
    std::fprintf(f, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", par.Mv);
    std::fprintf(f, "slope angle            [1/1]      : %7.4f\n", par.sqrtI * par.sqrtI);
    std::fprintf(f, "channel length         [m]        : %7.1f\n", par.L);
    std::fprintf(f, "catchment area         [km^2]     : %7.2f\n", par.AE);
    std::fprintf(f, "min. spec. discharge   [l/s/km^2] : %7.1f\n", par.qmin);
    std::fprintf(f, "max. spec. discharge   [l/s/km^2] : %7.1f\n", par.qmax);
    std::fprintf(f, "intervals for w-q-table[-]        : %7.0f\n", par.N + 1);
    std::fprintf(f, "sub-intervals (time)   [-]        : %7d  \n", nsub);
    std::fprintf(f, "number of sub-channels            : %7.0f\n", w.subChannels);
    std::fprintf(f, "total number of storage elements  : %7d  \n", w.storageElements + nsub);
    const std::string rule(79, '-');
    std::fprintf(f, "%s\n", rule.c_str());
    std::fprintf(f, "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n");
    std::fprintf(f, "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n");
    std::fprintf(f, "%s\n", rule.c_str());
    for (int r = 1; r <= w.Rows(); ++r)
        std::fprintf(f, "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n", r,
                     w.q[r], w.qspec[r], w.Q[r], w.dm[r], w.df[r], w.v[r], w.vm[r], w.vf[r], w.t[r],
                     w.delta[r], w.share[r]);
}
