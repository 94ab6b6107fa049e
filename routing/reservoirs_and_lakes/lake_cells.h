#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class DiagnosticsLog;
class ModelObject;

// Grids of the other modules that a lake reads and writes, addressed [row][column] over the
// whole raster (process 0). They belong to the modules that registered them.
struct LakeGrids {
    double** lake = nullptr;               // reservoir number of the cell
    double** maxPonding = nullptr;         // maximum ponding storage [mm]
    double** ponding = nullptr;            // ponding storage [mm]: the lake water
    double** zone = nullptr;               // zone grid of the soil model
    double** elevation = nullptr;          // m a.s.l.
    double** realTranspiration = nullptr;  // evaporation from the lake, vegetation layer 0 [mm per step]
    double** surfaceFlux = nullptr;        // flux through the soil surface [m/s, negative downward]; may be absent
    double** baseflow = nullptr;           // [mm per step]; may be absent
    double** precipitation = nullptr;      // precipitation on lake cells [mm per step]
    double** glacier = nullptr;            // share of the cell under glacier (0..1); absent without glaciers
    std::vector<double**> concentration;   // [1..m] tracer concentration of the cell's storage
};

// Finds the lake grids in the grid memory of finder; a required grid that is missing fails
// there (33).
LakeGrids FindLakeGrids(ModelObject& finder, int tracerCount);

// Raster around the lakes.
struct LakeRaster {
    int ncols = 0, nrows = 0;
    double cellsize = 0.0;  // m
    double nodata = -9999.0;
    const int (*rowColumnRanges)[2] = nullptr;  // first and last column of every row
    const int* zoneIndexOfCode = nullptr;       // subbasin code 0..maxZoneCode -> subbasin index
    int maxZoneCode = 0;
};

// Terms of a lake's balance taken from its cells that hold water in one step.
struct LakeCellFluxes {
    double ETR = 0.0;   // m3
    double PREC = 0.0;  // m3
    double QGW = 0.0;   // m3, positive into the lake
};

// The cells of one lake: those of its box whose lake-grid value is the reservoir number. On a
// cell partly under glacier the lake lies on the part beside the glacier, where the soil holds
// its ponding storage as a depth: its water, area and fluxes are those of that part.
class LakeCells {
public:
    // Finds the box of the lake in its subbasin and checks its cells: every examined cell
    // (zone value not nodata) must have the top of the first one (elevation + maximum
    // ponding) within 0.01 m, else 213, and lie in subbasinCode, else 224; a lake without
    // cells (224), whose top equals its bottom or whose every cell lies wholly under glacier
    // (213) is refused.
    void Find(const LakeGrids& grids, const LakeRaster& raster, int number, int subbasinCode, DiagnosticsLog& log);

    double Bottom() const { return bottom; }  // m a.s.l.
    double Top() const { return top; }        // m a.s.l.
    // Water below the level over the lake cells [m3].
    double VolumeAtLevel(double level) const;
    // out[0] the water in the cells [m3], out[i] its volume-weighted concentration of tracer i.
    void SumVolume(double* out, int tracerCount) const;
    // The level up to which the cells hold volume [m3] exactly (above the highest cell all
    // cells fill alike); the bottom for none. The level/volume table interpolates linearly
    // between its rows, and a cell's elevation between two rows bends the volume there.
    double LevelHolding(double volume) const;
    // Sets the ponding storage of every cell to the water up to the level, and its tracer
    // concentrations to those given; cells at or above the level, or wholly under glacier, get 0.
    void Distribute(double level, const double* concentrations, int tracerCount) const;
    // Evaporation, precipitation and groundwater exchange of the cells holding water in a step
    // of dts seconds; nodata values are left out.
    LakeCellFluxes StepFluxes(double dts) const;
    // Area of the cells that hold water [m2].
    double WetArea() const;
    // Area of all its cells [m2].
    double Area() const;

    int firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;  // the box

private:
    // Area of lake cell i beside the glacier [m2], from the glacier's share of the moment.
    double AreaOf(std::size_t i) const;

    const LakeGrids* grids = nullptr;
    double cellArea = 0.0;  // m2
    double nodata = -9999.0;
    double bottom = 0.0, top = 0.0;
    std::vector<std::pair<int, int>> cells;  // (row, column) of the lake cells of the box
    std::vector<double> elevations;          // of each cell
    std::vector<std::size_t> rising;         // the cells in the order of rising elevation
};
