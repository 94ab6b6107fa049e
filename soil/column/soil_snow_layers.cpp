#include "soil/column/soil_snow_layers.h"

#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_heat.h"

namespace {

constexpr double VanishingIce = 0.05;      // mm
constexpr double CompactionShare = 0.8;    // of the dry density
constexpr double MergeShare = 0.25;        // of the nominal thickness
constexpr double RoundingShare = 1e-12;

class SnowLayers {
public:
    SnowLayers(const SnowLayerProperties& p, const SnowLayerState& s) : p_(p), s_(s), S_(p.S) {}

    double Run()
    {
        for (int j = 1; j <= S_; ++j) Retain(j);
        Compact();
        return released_;
    }

private:
    int K(int j) const { return j - S_; }
    bool HoldsSnow(int j) const { return s_.ice[j] > 0.0; }

    void Empty(int j)
    {
        const int k = K(j);
        s_.ice[j] = 0.0;
        s_.liquid[j] = 0.0;
        s_.density[j] = NoHeatValue;
        s_.d[k] = NoHeatValue;
        s_.T[k] = NoHeatValue;
        s_.theta[k] = NoHeatValue;
    }

    void Copy(int from, int to)
    {
        s_.ice[to] = s_.ice[from];
        s_.liquid[to] = s_.liquid[from];
        s_.density[to] = s_.density[from];
        s_.d[K(to)] = s_.d[K(from)];
        s_.T[K(to)] = s_.T[K(from)];
        s_.theta[K(to)] = s_.theta[K(from)];
        s_.liquidFraction[K(to)] = s_.liquidFraction[K(from)];
    }

    // The layers above position j move down by one; the top position is refilled by splitting
    // the layer below it when that one is thicker than the first layer of the snow type.
    void MoveDownTo(int j)
    {
        for (int i = j; i >= 2; --i) Copy(i - 1, i);
        Empty(1);
        if (S_ < 2 || !HoldsSnow(2)) return;
        const double B = p_.snowType->thickness[1];
        const double d = s_.d[K(2)];
        if (d <= B) return;
        // The upper part takes d - B of the thickness and the same share of the water; both
        // parts keep the density, temperature and liquid fraction.
        const double share = (d - B) / d;
        Copy(2, 1);
        s_.ice[1] = share * s_.ice[2];
        s_.liquid[1] = share * s_.liquid[2];
        s_.ice[2] -= s_.ice[1];
        s_.liquid[2] -= s_.liquid[1];
        s_.d[K(1)] = d - B;
        s_.d[K(2)] = B;
        for (int i = 1; i <= 2; ++i) s_.theta[K(i)] = (s_.ice[i] + s_.liquid[i]) / (1000.0 * s_.d[K(i)]);
    }

    // Temperature at which the freezing curve of layer j gives the liquid fraction lf.
    double CurveTemperature(int j, double lf) const
    {
        const SoilEntry& e = *p_.snowType;
        const double u = std::pow(std::pow(lf, -1.0 / e.Par_m[j]) - 1.0, 1.0 / e.Par_n[j]);
        return -u / (e.alpha[j] * p_.freezingFactor);
    }

    void Retain(int j)
    {
        const int k = K(j);
        if (!(s_.theta[k] >= 0.0) || !(s_.d[k] > 0.0)) {
            Empty(j);
            return;
        }
        const double water = 1000.0 * s_.theta[k] * s_.d[k];
        double liquid = s_.liquidFraction[k] * water;
        const double ice = water - liquid;
        if (ice <= VanishingIce) {
            released_ += water;
            Empty(j);
            if (j > 1) MoveDownTo(j);
            return;
        }
        const double oldIce = s_.ice[j];
        if (ice < oldIce && s_.theta[k] >= s_.thetaSat[k]) s_.d[k] *= ice / oldIce;
        const double held = p_.holdingCapacity * ice;
        // Liquid water at the capacity within the rounding of theta * d * fraction stays as it is.
        if (liquid > held * (1.0 + RoundingShare)) {
            released_ += liquid - held;
            s_.d[k] *= (ice + held) / (ice + liquid);
            liquid = held;
            const double lf = ice + liquid > 0.0 ? liquid / (ice + liquid) : 1.0;
            s_.liquidFraction[k] = lf;
            if (lf > 0.0 && lf < 1.0) s_.T[k] = CurveTemperature(j, lf);
            else s_.T[k] -= 2.0;
        }
        const double pores = std::max(0.0, 1000.0 * s_.thetaSat[k] * s_.d[k] - ice);
        if (liquid > pores) {
            released_ += liquid - pores;
            liquid = pores;
        }
        s_.ice[j] = ice;
        s_.liquid[j] = liquid;
        s_.theta[k] = std::min(1.0, (ice + liquid) / (1000.0 * s_.d[k]));
        s_.density[j] = s_.theta[k];
    }

    void Compact()
    {
        if (S_ < 2 || !HoldsSnow(S_)) return;
        const SoilEntry& e = *p_.snowType;
        for (int j = S_; j >= 2 && HoldsSnow(j - 1); --j) {
            const int k = K(j);
            const double dry = e.DryDensity[j] / 1000.0;
            if (!(s_.density[j] < CompactionShare * dry && s_.theta[k - 1] > 0.0)) continue;
            s_.density[j] = dry;
            s_.d[k] = (s_.ice[j] + s_.liquid[j]) / dry / 1000.0;
            s_.theta[k] = std::min(1.0, dry);  // the layer's water over its new thickness
            if (s_.d[k] < MergeShare * e.thickness[j]) Merge(j);
        }
    }

    // Layer j takes in the layer above it.
    void Merge(int j)
    {
        const int k = K(j);
        auto heat = [&](int i) { return p_.cIce * s_.ice[i] + p_.cWater * s_.liquid[i]; };
        const double content = heat(j) + heat(j - 1);
        if (content > 0.0) s_.T[k] = (heat(j) * s_.T[k] + heat(j - 1) * s_.T[k - 1]) / content;
        s_.d[k] += s_.d[k - 1];
        s_.ice[j] += s_.ice[j - 1];
        s_.liquid[j] += s_.liquid[j - 1];
        const double water = s_.ice[j] + s_.liquid[j];
        s_.liquidFraction[k] = water > 0.0 ? s_.liquid[j] / water : 1.0;
        s_.theta[k] = std::min(1.0, water / (1000.0 * s_.d[k]));
        s_.density[j] = s_.theta[k];
        MoveDownTo(j - 1);
    }

    const SnowLayerProperties& p_;
    const SnowLayerState& s_;
    const int S_;
    double released_ = 0.0;
};

}  // namespace

double SnowLayerWater(const SnowLayerProperties& p, const SnowLayerState& s) { return SnowLayers(p, s).Run(); }
