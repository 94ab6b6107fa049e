#pragma once
#include <cstddef>
#include <deque>
#include <map>
#include <vector>

#include "snow/glacier/glacier_bands.h"

class DiagnosticsLog;

// The glacier share of one subbasin: whether a cell of it is glacierized and the sums of the
// glacier fractions and of the non-glacier fractions of its cells. hasGlacier is a byte (not
// a C++ bool) so that the record travels between processes as it stands.
struct GlacierSubbasinRecord {
    char hasGlacier = 0;
    double glacierFractionSum = 0.0;
    double otherFractionSum = 0.0;
};

// One cell of a subbasin with glacier fraction f: a fraction above 1 counts 1 and marks the
// subbasin without adding to the other sum, a fraction below 0 (nodata included) counts 0 and
// 1 into the other sum, any other adds f and 1 - f and marks the subbasin when above 0.
void AddGlacierCell(GlacierSubbasinRecord& record, double f);

// Sends rank 0's records to every process (records of the same count on all; collective).
void BroadcastGlacierSubbasins(std::vector<GlacierSubbasinRecord>& records);

// The glacier grids of process 0 over the whole raster (rows 1..nrows, columns 1..ncols). A
// raster cell lies in its row's catchment column range and has a value in zonegrid_soilmodel.
struct GlacierRaster {
    int nrows = 0, ncols = 0;
    double nodata = -9999.0;
    double cellSize = 100.0;                // m
    const int (*columnRange)[2] = nullptr;  // per row: first and last catchment column
    double** subbasin = nullptr;            // zonegrid_soilmodel
    double** elevation = nullptr;           // m
    double** fraction = nullptr;            // GlacierizedCells, 0..1
    double** codes = nullptr;               // GlacierCodes: > 0 a glacier, -1 new, below -1 none
    double** firnTotal = nullptr;           // firn_WE_stack, mm
    double*** firnStack = nullptr;          // levels 0..firnLevels, mm
    int firnLevels = 0;
    double** fractionOld = nullptr;  // GlacierizedCellsOld
    double** codesOld = nullptr;     // GlacierCodesOld
    double** balance = nullptr;      // GlacierMassBalance, mm
    double** oldBalance = nullptr;   // OldGlacierMassBalance, mm

    bool RasterCell(int row, int column) const
    {
        return column >= columnRange[row][0] && column <= columnRange[row][1] &&
               subbasin[row][column] != nodata;
    }
    // Cell (row, column) differs in code from one of its four direct neighbours in the raster.
    bool BordersOtherCode(int row, int column) const;
};

// The values of "[ice_firn]" that every new glacier takes.
struct NewGlacierParameters {
    double VAscaling = 28.5, VAexponent = 1.36;
    int numElevBands = 1, extraWeightFactorBand0 = 0;
};

// The glaciers of process 0 in the order they were found and the map from glacier code to
// table index. Glaciers are only appended; a deque keeps references to them valid.
struct GlacierList {
    std::deque<Glacier> glacierTable;
    std::map<int, int> glacierIndex;
    NewGlacierParameters parameters;

    // The glacier of the code's integer part, null when there is none.
    Glacier* Find(double code);
    // A new glacier of the code in the subbasin with the parameters and cell size [m].
    Glacier& Append(int code, int subbasin, double cellSize);
    int LargestCode() const { return glacierIndex.empty() ? 0 : glacierIndex.rbegin()->first; }
};

// The glacier table from the positive codes of the raster (every cell widening the elevation
// range only without firn). A code found in two subbasins fails with 84 after its FATAL entry.
void BuildGlacierList(GlacierList& list, const GlacierRaster& raster, DiagnosticsLog* log);
// Fills the bands of the glacier of the code (negative: of all glaciers) with their margin
// cells without firn; a glacier that gets none takes its own margin cells of any firn and
// fractions from 0.
void AssignGlacierCellsToBands(GlacierList& list, const GlacierRaster& raster, int code);
// The table of set-up: built, every glacier's area at least 0.01 km2 with its volume, the
// reference pair on the curve from 0.0543 km2 on, the bands made and filled.
void SetUpGlacierList(GlacierList& list, const GlacierRaster& raster, DiagnosticsLog* log);
