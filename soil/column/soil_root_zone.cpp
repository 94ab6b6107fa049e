#include "soil/column/soil_root_zone.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"

namespace {

constexpr double DepthTolerance = 1e-8;  // m

// Share of the uptake that stress withholds from a layer (0 none, 1 all).
double StressReduction(const SoilEntry& soil, const RootZoneDemand& v, int j, double theta, double thetaSat,
                       double thetaRes)
{
    double dry = v.dryTheta ? v.dryTheta[j] : soil.ThetaFromSuction(j, v.HReduDry);
    if (dry <= thetaRes) dry = (2.0 * thetaRes + thetaSat) / 3.0;
    const double wet = v.TReduWet * thetaSat;
    if (theta > wet) {
        // Linear from 1 at the wet threshold to LimitReduWet at saturation; a threshold at or
        // above saturation leaves no interval and takes the limit at once.
        const double width = thetaSat - wet;
        const double factor =
            width > 0.0 ? 1.0 + (v.LimitReduWet - 1.0) * (std::min(theta, thetaSat) - wet) / width : v.LimitReduWet;
        return factor < 1.0 ? 1.0 - factor : 0.0;
    }
    if (theta < dry) return theta > thetaRes ? 1.0 - (theta - thetaRes) / (dry - thetaRes) : 1.0;
    return 0.0;
}

}  // namespace

RootZoneLayers DistributeTranspiration(const SoilEntry& soil, const RootZoneDemand& v, double dt, int groundwaterLayer,
                                       const SoilColumnArrays& c, double& rootDepth, double* rootFraction,
                                       double* transpiration, double* evaporation, double* extraction, double* weights)
{
    const int L = c.L;
    rootDepth = std::max(rootDepth, c.d[1]);
    const double Dr = rootDepth;
    const double zr = c.z[0] - Dr - 1e-5;
    int n = 0;
    double sum = 0.0;
    for (int j = 1; j <= L && c.z[j - 1] > zr; ++j) {
        const bool full = c.z[j] > zr;
        const double dj = full ? c.d[j] : c.z[j - 1] - zr - 1e-5;
        if (dj <= 1e-9) break;  // the root zone ends at this layer's top (to rounding)
        const double hj = full ? c.z[0] - c.z[j] - dj / 2.0 : Dr - dj / 2.0;
        rootFraction[j] = dj / Dr;
        weights[j] = (1.0 - hj / Dr) * (1.0 + v.rootDistribution * hj / Dr) * dj / Dr;
        sum += weights[j];
        n = j;
        if (!full) break;
    }
    // Weights that do not sum to a positive value fall back to the root fractions.
    if (sum <= 0.0) {
        sum = 0.0;
        for (int j = 1; j <= n; ++j) sum += weights[j] = rootFraction[j];
    }

    // The weights over their sum, less what stress withholds, which passes to the layer below
    // above the groundwater layer (up to twice that layer's weight) or stays unmet. A layer's
    // weight is divided by the sum before the layer above passes water to it, and is final once
    // its own stress is taken.
    if (n >= 1) weights[1] /= sum;
    double unmet = 0.0;
    for (int j = 1; j <= n; ++j) {
        if (j < n) weights[j + 1] /= sum;
        const double removed =
            StressReduction(soil, v, j, c.theta[j], c.thetaSat[j], c.thetaRes[j]) * weights[j];
        weights[j] -= removed;
        if (j < groundwaterLayer && j < n) {
            if (removed <= 2.0 * weights[j + 1]) {
                weights[j + 1] += removed;
            } else {
                unmet += removed - 2.0 * weights[j + 1];
                weights[j + 1] *= 3.0;
            }
        } else {
            unmet += removed;
        }
        transpiration[j] = v.cover * v.potential * weights[j];
        extraction[j] += transpiration[j];
    }

    double E = unmet * v.potential * v.cover + v.extraEvaporation;
    double used = 0.0;
    int k = 1;
    for (; k <= L && (k == 1 || used < v.evaporationDepth); ++k) {
        const double dryness = (c.thetaSat[k] - c.theta[k]) / c.thetaSat[k];
        double capacity = (1.0 - dryness * dryness) * E;
        const double t = k <= n ? transpiration[k] : 0.0;
        if (c.theta[k] <= (t * v.cover + capacity) * dt / c.d[k])
            capacity = (1.0 - v.cover) * c.theta[k] * c.d[k] / dt;
        const double given = std::min(E, capacity);
        evaporation[k] = given;
        extraction[0] += given;
        E -= given;
        used += c.d[k];
    }
    return RootZoneLayers{n, k - 1};
}

double RootZoneMoisture(const SoilEntry& soil, int L, const double* theta, double rootDepth)
{
    if (!(rootDepth > DepthTolerance)) return theta[1];
    double profile = -DepthTolerance;
    for (int i = 1; i <= L; ++i) profile += soil.thickness[i];
    const double Z = rootDepth > profile || rootDepth == 9999.0 ? profile : rootDepth;
    if (!(Z > DepthTolerance)) return theta[1];
    double integral = 0.0, top = 0.0;
    for (int i = 1; i <= L; ++i) {
        const double bottom = top + soil.thickness[i];
        if (bottom <= Z) {
            integral += theta[i] * soil.thickness[i];
        } else {
            const double part = Z - top;
            if (part > DepthTolerance) integral += theta[i] * part;
            break;
        }
        top = bottom;
    }
    return integral / Z;
}

DryStressThetas::DryStressThetas(const SoilEntry* soilTable, int types, const std::vector<double>& suctions)
{
    std::vector<double> distinct;
    for (const double psi : suctions) {
        const auto found = std::find(distinct.begin(), distinct.end(), psi);
        suctionOf_.push_back(static_cast<std::size_t>(found - distinct.begin()));
        if (found == distinct.end()) distinct.push_back(psi);
    }
    distinct_ = distinct.size();
    thetas_.resize(static_cast<std::size_t>(types + 1) * distinct_);
    for (int t = 1; t <= types; ++t)
        for (std::size_t s = 0; s < distinct_; ++s) {
            const SoilEntry& soil = soilTable[t];
            std::vector<double>& thetas = thetas_[static_cast<std::size_t>(t) * distinct_ + s];
            thetas.assign(static_cast<std::size_t>(soil.LayerCount) + 1, 0.0);
            for (int j = 1; j <= soil.LayerCount; ++j)
                thetas[static_cast<std::size_t>(j)] = soil.ThetaFromSuction(j, distinct[s]);
        }
}
