#pragma once
// Terrain shadows over the whole raster for one position of the sun. Rays start on the sun's
// side of the raster and march away from the sun with a line height that falls by the sun's
// elevation; a catchment cell below the line lies in shadow, a cell at or above it lifts the
// line to its own height. Cells outside the catchment neither cast nor receive shadow.

// Steps of a ray: it moves by -column columns and +row rows, each +1 or -1.
struct RayDirections {
    int column;
    int row;
};
// azimuth: radians clockwise from north.
RayDirections RayDirectionsOf(double azimuth);

// The whole raster as contiguous arrays, row 1 (the northern edge) first, column 1 (the
// western edge) first in each row: cell (r, c) at (r - 1) * ncols + (c - 1).
struct ShadowTerrain {
    int nrows = 0, ncols = 0;
    double cellsize = 0.0;           // m
    const double* height = nullptr;  // m; minus infinity outside the catchment
};

// Sets shadow to 1 at every catchment cell that a ray reaches in shadow and to 0 at every
// one it reaches lit; other catchment cells keep their value, and the values of cells
// outside the catchment mean nothing. azimuth and elevation of the sun in radians.
void TraceShadows(const ShadowTerrain& terrain, double azimuth, double elevation,
                  unsigned char* shadow);
