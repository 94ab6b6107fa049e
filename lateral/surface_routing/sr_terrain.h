#pragma once
// Terrain of the surface routing as functions of one cell's 3 x 3 neighbourhood: plan
// curvature, slope, aspect and cell class, and the split of the outflow over the eight
// neighbours. Directions are numbered clockwise from north: 1 N, 2 NE, 3 E, 4 SE, 5 S, 6 SW,
// 7 W, 8 NW; index 0 is the cell itself.

namespace sr_terrain {

constexpr int RowOffset[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
constexpr int ColumnOffset[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr double DegreesPerRadian = 57.29577951307855;
constexpr double RadiansPerDegree = 0.017453;

inline int Opposite(int k) { return (k + 3) % 8 + 1; }
inline int CounterClockwise(int k) { return k == 1 ? 8 : k - 1; }
inline int Clockwise(int k) { return k == 8 ? 1 : k + 1; }
inline bool Diagonal(int k) { return k % 2 == 0; }

// Cell classes.
enum CellClass { River = 1, Interior = 2, Border = 3 };

// What the terrain operations read of a cell and its neighbours.
struct Neighbourhood {
    double dem[9] = {};          // ground elevation, m
    double head[9] = {};         // water depth that counts for the water level, m (0 where none)
    bool exists[9] = {};         // neighbour inside the raster
    bool zonePositive[9] = {};   // zone-grid value above 0
    bool zoneValid[9] = {};      // zone-grid value not nodata
    bool interior = false;       // inner row and column, all eight neighbours zonePositive
    bool river = false;          // river width and depth both above 0
    double Level(int k) const { return dem[k] + head[k]; }
};

// Zevenbergen-Thorne plan curvature (1/m) of z[0..8] = Z1..Z9 (row by row from north-west);
// nodata when any of the nine is nodata.
double PlanCurvature(const double z[9], double cellSize, double nodata);

// Plan curvature of a whole raster (rows 1..nrows, columns 1..ncols) in row order, gaps of
// valid cells (dem not nodata) filled from their neighbours, earlier fills counting.
void PlanCurvatureRaster(double** dem, double** curvature, int nrows, int ncols, double cellSize,
                         double nodata);

// Mean of the valid existing neighbours of grid[row][col] (NE first, N last) written there;
// unchanged when there is none.
void FillFromNeighbours(double** grid, int row, int col, int nrows, int ncols, double nodata);

struct SlopeAndDirection {
    double slope = 0.0;   // largest drop per distance, or the slope angle in degrees
    double aspect = 0.0;  // degrees clockwise from north
    int cellClass = 0;
};

SlopeAndDirection ComputeSlopeAndDirection(const Neighbourhood& n, double cellSize);

// Outflow shares by aspect or by drop. weights[1..8] are replaced; mainDirection 0..8;
// cellClass may go from Interior to Border. steepestOnly: methods 2, 4 and 5; curvature: the
// cell's plan curvature. A river cell leaves everything unchanged.
void DistributeFlowByAspect(const Neighbourhood& n, bool steepestOnly, double curvature,
                            int& cellClass, double slope, double aspect, double weights[9],
                            int& mainDirection);

// Directions 1..8 whose weight moved by at most 0.01.
int StableDirections(const double oldWeights[9], const double newWeights[9]);

}  // namespace sr_terrain
