#pragma once
// The work arrays of one soil column, indexed by layer: 1..L the soil layers from the top,
// index 0 the soil surface; with S snow layers, snow layer j (1 the top, S on the ground) at
// index j - S, so the pack grows upwards to negative indexes. Depths and elevations in m,
// fluxes in m/s (positive upwards; q[k] crosses the lower boundary of layer k, q[top] the
// column's surface), water contents in m3/m3.
#include <algorithm>
#include <utility>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "setup/tables/soil_table_lookup.h"

// One column array over the indexes -S..L + 1; data() points at index 0. The pointer to index 0
// is kept, so that the loops that take it per pass and layer read it with one load; copies point
// into their own values.
template <typename T>
class ColumnArrayOf {
public:
    ColumnArrayOf(int S, int L) : S_(S), values_(static_cast<std::size_t>(S + L + 2), T{}), zero_(values_.data() + S_)
    {
    }
    ColumnArrayOf(const ColumnArrayOf& other) : S_(other.S_), values_(other.values_), zero_(values_.data() + S_) {}
    ColumnArrayOf(ColumnArrayOf&& other) noexcept
        : S_(other.S_), values_(std::move(other.values_)), zero_(values_.data() + S_)
    {
        other.zero_ = other.values_.data();
    }
    ColumnArrayOf& operator=(const ColumnArrayOf& other)
    {
        S_ = other.S_;
        values_ = other.values_;
        zero_ = values_.data() + S_;
        return *this;
    }
    ColumnArrayOf& operator=(ColumnArrayOf&& other) noexcept
    {
        S_ = other.S_;
        values_ = std::move(other.values_);
        zero_ = values_.data() + S_;
        other.zero_ = other.values_.data();
        return *this;
    }
    T& operator[](int k) { return zero_[k]; }
    const T& operator[](int k) const { return zero_[k]; }
    T* data() { return zero_; }
    const T* data() const { return zero_; }
    typename std::vector<T>::iterator begin() { return values_.begin(); }
    typename std::vector<T>::iterator end() { return values_.end(); }
    void Clear() { std::fill(values_.begin(), values_.end(), T{}); }  // as made

private:
    int S_;
    std::vector<T> values_;
    T* zero_;  // index 0
};
using ColumnArray = ColumnArrayOf<double>;

// What the layer-flux iteration reads of a layer and what stays the same over a water step,
// taken once per step (PrepareLayerStep) rather than per pass and boundary.
struct LayerStepValues {
    soil_table::LayerCurves curves;
    double ice = 1.0;             // ice factor (IceFactor)
    double ks = 0.0;              // saturated conductivity, reduced below a permafrost thaw depth, m/s
    double middle = 0.0;          // elevation of the layer's middle, m
    double limitRate = 0.0;       // step over the distance of the layer's boundaries, s/m
    double inverseSpacing = 0.0;  // over half the sum of the thicknesses of the layer and the one below, 1/m
    double maxRatio = 0.0;        // ratio limit of the relative conductivities across the boundary below
};

struct SoilColumnArrays {
    // Sized once for L soil and S snow layers; k + 1 is valid at L and k - 1 at -S + 1.
    explicit SoilColumnArrays(int L, int S = 0)
        : L(L), S(S), d(S, L), thetaSat(S, L), thetaRes(S, L), z(S, L), theta(S, L), theta0(S, L), thetaI(S, L),
          thetaW(S, L), psi0(S, L), H(S, L), q(S, L), qi(S, L), rin(S, L), rex(S, L), stepRate(S, L), layer(S, L)
    {
    }
    int L;
    int S;
    ColumnArray d;         // thickness, m
    ColumnArray thetaSat;  // saturated water content
    ColumnArray thetaRes;  // residual water content
    ColumnArray z;         // elevation of the lower boundary, m; z[0] the ground surface
    ColumnArray theta;     // water content
    ColumnArray theta0;    // water content at the start of the layer-flux iteration
    ColumnArray thetaI;    // current iterate
    ColumnArray thetaW;    // work copy of the layer balance
    ColumnArray psi0;      // suction at the start of the iteration, m
    ColumnArray H;         // hydraulic head, m
    ColumnArray q;         // boundary flux, m/s
    ColumnArray qi;        // interflow out of the layer, m/s
    ColumnArray rin;       // river infiltration into the layer, m/s
    ColumnArray rex;       // river exfiltration out of the layer, m/s
    ColumnArray stepRate;  // step over thickness: water content per m/s of flux over the water step, s/m
    ColumnArrayOf<LayerStepValues> layer;  // of the water step

    // Every array back to the state it was made with.
    void Clear()
    {
        for (ColumnArray* a : {&d, &thetaSat, &thetaRes, &z, &theta, &theta0, &thetaI, &thetaW, &psi0, &H, &q, &qi,
                               &rin, &rex, &stepRate})
            a->Clear();
        layer.Clear();
    }
};

// The hydraulic properties of the column's layers: soil layer k (>= 1) of the cell's soil type,
// snow layer k (<= 0) of the snow type at its layer k + S. Made from a soil type alone for a
// column without snow layers.
class ColumnLayerTypes {
public:
    ColumnLayerTypes(const SoilEntry& soil) : soil_(soil) {}  // NOLINT: a soil column is a column
    ColumnLayerTypes(const SoilEntry& soil, const SoilEntry* snow, int S, double snowDrainageDensity)
        : soil_(soil), snow_(snow), S_(S), snowDrainageDensity_(snowDrainageDensity)
    {
    }
    const SoilEntry& Soil() const { return soil_; }
    // The lookups of the layer tables, inline: the layer-flux iteration calls them per layer and
    // pass. The falling tables are searched by their indexes (same results as a bisection).
    double SuctionFromTheta(int k, double theta) const { return Curves(k).Suction(theta); }
    double ThetaFromSuction(int k, double psi) const
    {
        return soil_table::ThetaFromSuctionTable(SuctionTable(k), ThetaTable(k), psi);
    }
    double RelativeConductivity(int k, double thetaA, double thetaB) const
    {
        return Curves(k).RelativeConductivity(std::min(thetaA, thetaB));
    }
    // The lookup tables of layer k with their indexes.
    soil_table::LayerCurves Curves(int k) const
    {
        const SoilEntry& type = Of(k);
        const std::size_t j = static_cast<std::size_t>(Layer(k));
        return {&type.SuctionCurve[j], &type.KrCurve[j]};
    }
    // The water content at 3.45 m of suction, ThetaFromSuction(k, 3.45), as SoilEntry::ThetaAt345.
    double ThetaAt345(int k) const { return ThetaTable(k)[soil_table::Suction345Index]; }
    // The suction and water content tables of layer k.
    const SoilCurveTable& SuctionTable(int k) const { return Of(k).SuctionTable[Layer(k)]; }
    const SoilCurveTable& ThetaTable(int k) const { return Of(k).ThetaTable[Layer(k)]; }
    double Ksat(int k) const { return Of(k).GetKsat()[Layer(k)]; }
    // Ratio limit of the relative conductivities across the boundary below layer k: the snow
    // type's inside the pack, the larger of both at the snow-soil boundary.
    double MaxRatio(int k) const
    {
        if (k >= 1 || !snow_) return soil_.maxratio;
        return k == 0 ? std::max(soil_.maxratio, snow_->maxratio) : snow_->maxratio;
    }
    double SnowDrainageDensity() const { return snowDrainageDensity_; }  // 1/m

private:
    const SoilEntry& Of(int k) const { return k >= 1 || !snow_ ? soil_ : *snow_; }
    int Layer(int k) const { return k >= 1 || !snow_ ? k : k + S_; }
    const SoilEntry& soil_;
    const SoilEntry* snow_ = nullptr;
    int S_ = 0;
    double snowDrainageDensity_ = 0.0;
};
