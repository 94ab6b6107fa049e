#pragma once
// The work arrays of one soil column, indexed by layer: 1..L the soil layers from the top,
// index 0 the soil surface. Depths and elevations in m, fluxes in m/s (positive upwards;
// q[k] crosses the lower boundary of layer k, q[0] the soil surface), water contents in m3/m3.
#include <vector>

struct SoilColumnArrays {
    // Sized once for L layers; every array has L + 2 elements so that k + 1 is valid at L.
    explicit SoilColumnArrays(int L)
        : L(L), d(L + 2), thetaSat(L + 2), thetaRes(L + 2), z(L + 2), theta(L + 2), theta0(L + 2), thetaI(L + 2),
          thetaW(L + 2), psi0(L + 2), H(L + 2), q(L + 2), qi(L + 2), rin(L + 2), rex(L + 2)
    {
    }
    int L;
    std::vector<double> d;         // thickness, m
    std::vector<double> thetaSat;  // saturated water content
    std::vector<double> thetaRes;  // residual water content
    std::vector<double> z;         // elevation of the lower boundary, m; z[0] the ground surface
    std::vector<double> theta;     // water content
    std::vector<double> theta0;    // water content at the start of the layer-flux iteration
    std::vector<double> thetaI;    // current iterate
    std::vector<double> thetaW;    // work copy of the layer balance
    std::vector<double> psi0;      // suction at the start of the iteration, m
    std::vector<double> H;         // hydraulic head, m
    std::vector<double> q;         // boundary flux, m/s
    std::vector<double> qi;        // interflow out of the layer, m/s
    std::vector<double> rin;       // river infiltration into the layer, m/s
    std::vector<double> rex;       // river exfiltration out of the layer, m/s
};
