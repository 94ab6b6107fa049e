#pragma once
// The parts of a cell a static glacier covers and leaves to the soil, from the value of the
// glacier share grid (0..1; anything outside is taken as its nearer end).
#include <algorithm>

// Share of the cell under glacier, 0..1.
inline double GlacierShare(double glacier)
{
    return std::clamp(glacier, 0.0, 1.0);
}

// Share of the cell the soil runs on: 1 less the glacier's share. The soil's fluxes are depths
// over this part.
inline double ShareBesideGlacier(double glacier)
{
    return 1.0 - GlacierShare(glacier);
}
