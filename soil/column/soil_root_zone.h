#pragma once
// Root-zone distribution of the transpiration of one vegetation layer with dry and wet stress,
// and soil evaporation from the upper layers. Column arrays indexed by layer (1 = top), rates
// in m/s, depths in m.

#include <cstddef>
#include <vector>

struct SoilEntry;
struct SoilColumnArrays;

// Parameters of the vegetation layer for the step.
struct RootZoneDemand {
    double rootDistribution = 0.0;  // shape parameter a of the root weights
    double HReduDry = 150.0;        // m of suction where dry stress starts
    // The water contents of the soil type's layers at HReduDry (index = layer), as
    // SoilEntry::ThetaFromSuction gives them, taken once per soil type and land use
    // (DryStressThetas); null: looked up at every step.
    const double* dryTheta = nullptr;
    double TReduWet = 0.95;         // fraction of theta_sat where wet stress starts
    double LimitReduWet = 0.5;      // uptake factor at saturation
    double extraEvaporation = 0.0;  // m/s of soil evaporation offered besides unmet transpiration
    double evaporationDepth = 0.1;  // m, EvapMaxDepth of the soil type
    double cover = 1.0;             // vegetation cover 0..1
    double potential = 0.0;         // m/s potential transpiration
};

// The layers DistributeTranspiration writes: the root layers 1..roots and the layers
// 1..evaporating the soil evaporation is drawn from.
struct RootZoneLayers {
    int roots;
    int evaporating;
};

// Fills rootFraction[1..roots], transpiration[1..roots] and evaporation[1..evaporating] (rates,
// m/s), adds them to extraction[1..] and extraction[0]; weights[1..L] is work space. rootDepth
// is raised to the first layer's thickness when smaller.
RootZoneLayers DistributeTranspiration(const SoilEntry& soil, const RootZoneDemand& v, double dt, int groundwaterLayer,
                                       const SoilColumnArrays& c, double& rootDepth, double* rootFraction,
                                       double* transpiration, double* evaporation, double* extraction, double* weights);

// Mean water content (m3/m3) over the root depth (m): the whole profile for a root depth of
// 9999 or beyond the profile, theta of layer 1 for a depth of 1e-8 m or less.
double RootZoneMoisture(const SoilEntry& soil, int L, const double* theta, double rootDepth);

// The water contents where dry stress starts, per soil type, suction and layer: each distinct
// suction HReduDry of the land uses looked up in each soil type's tables once, for the root
// zones of every cell and step (RootZoneDemand::dryTheta).
class DryStressThetas {
public:
    DryStressThetas() = default;
    // Soil types 1..types of soilTable (entry 0 unused), land uses 0..suctions.size() - 1 at
    // their suctions [m].
    DryStressThetas(const SoilEntry* soilTable, int types, const std::vector<double>& suctions);
    // The water contents of soil type `type`'s layers (index = layer) at the suction of land use `use`.
    const double* Of(int type, int use) const
    {
        const std::size_t suction = suctionOf_[static_cast<std::size_t>(use)];
        return thetas_[static_cast<std::size_t>(type) * distinct_ + suction].data();
    }

private:
    std::vector<std::size_t> suctionOf_;       // land use -> its distinct suction
    std::size_t distinct_ = 0;                 // distinct suctions
    std::vector<std::vector<double>> thetas_;  // [type * distinct + suction][layer]
};
