#pragma once
// The work arrays of one soil column, indexed by layer: 1..L the soil layers from the top,
// index 0 the soil surface; with S snow layers, snow layer j (1 the top, S on the ground) at
// index j - S, so the pack grows upwards to negative indexes. Depths and elevations in m,
// fluxes in m/s (positive upwards; q[k] crosses the lower boundary of layer k, q[top] the
// column's surface), water contents in m3/m3.
#include <algorithm>
#include <vector>

#include "setup/soil_entry.h"

// One column array over the indexes -S..L + 1; data() points at index 0.
class ColumnArray {
public:
    ColumnArray(int S, int L) : S_(S), values_(static_cast<std::size_t>(S + L + 2), 0.0) {}
    double& operator[](int k) { return values_[static_cast<std::size_t>(k + S_)]; }
    const double& operator[](int k) const { return values_[static_cast<std::size_t>(k + S_)]; }
    double* data() { return values_.data() + S_; }
    const double* data() const { return values_.data() + S_; }
    std::vector<double>::iterator begin() { return values_.begin(); }
    std::vector<double>::iterator end() { return values_.end(); }

private:
    int S_;
    std::vector<double> values_;
};

struct SoilColumnArrays {
    // Sized once for L soil and S snow layers; k + 1 is valid at L and k - 1 at -S + 1.
    explicit SoilColumnArrays(int L, int S = 0)
        : L(L), S(S), d(S, L), thetaSat(S, L), thetaRes(S, L), z(S, L), theta(S, L), theta0(S, L), thetaI(S, L),
          thetaW(S, L), psi0(S, L), H(S, L), q(S, L), qi(S, L), rin(S, L), rex(S, L)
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
};

// The hydraulic properties of the column's layers: soil layer k (>= 1) of the cell's soil type,
// snow layer k (<= 0) of the snow type at its layer k + S. Made from a soil type alone for a
// column without snow layers.
class ColumnLayerTypes {
public:
    ColumnLayerTypes(const soil_entry& soil) : soil_(soil) {}  // NOLINT: a soil column is a column
    ColumnLayerTypes(const soil_entry& soil, const soil_entry* snow, int S, double snowDrainageDensity)
        : soil_(soil), snow_(snow), S_(S), snowDrainageDensity_(snowDrainageDensity)
    {
    }
    const soil_entry& Soil() const { return soil_; }
    double SuctionFromTheta(int k, double theta) const { return Of(k).SuctionFromTheta(Layer(k), theta); }
    // The suction and water content tables of layer k (for soil_table::SuctionFromThetaTable).
    const SoilCurveTable& SuctionTable(int k) const { return Of(k).SuctionTable[Layer(k)]; }
    const SoilCurveTable& ThetaTable(int k) const { return Of(k).ThetaTable[Layer(k)]; }
    double ThetaFromSuction(int k, double psi) const { return Of(k).ThetaFromSuction(Layer(k), psi); }
    double RelativeConductivity(int k, double thetaA, double thetaB) const
    {
        return Of(k).RelativeConductivity(Layer(k), thetaA, thetaB);
    }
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
    const soil_entry& Of(int k) const { return k >= 1 || !snow_ ? soil_ : *snow_; }
    int Layer(int k) const { return k >= 1 || !snow_ ? k : k + S_; }
    const soil_entry& soil_;
    const soil_entry* snow_ = nullptr;
    int S_ = 0;
    double snowDrainageDensity_ = 0.0;
};
