#pragma once
// The parts of a cell a static glacier covers and leaves to the land beside it, from the value
// of a glacier share grid. Every module that splits a cell by its glacier share takes the
// share from here.

// Share of the cell under glacier, 0..1: a value above 1 is the whole cell, one of 0 or below
// (nodata among them) and one that is not a number are no glacier.
inline double GlacierShare(double glacier)
{
    if (!(glacier > 0.0)) return 0.0;
    return glacier < 1.0 ? glacier : 1.0;
}

// Share of the cell beside the glacier: 1 less the glacier's share. The soil runs on this part;
// its fluxes are depths over it.
inline double ShareBesideGlacier(double glacier)
{
    return 1.0 - GlacierShare(glacier);
}
