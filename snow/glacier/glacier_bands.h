#pragma once
#include <cstdint>
#include <vector>

// One elevation band of a glacier: references to the glacier fraction and the glacier code of
// the band's changeable cells (cells of process 0's full-raster grids, which outlive the band),
// with a flag per cell that is set once the cell cannot change in the current direction.
struct ElevationBand {
    double lowerElevation = 0.0;  // included
    double upperElevation = 0.0;  // excluded
    std::vector<double*> fractions;
    std::vector<double*> codes;
    std::vector<int> fixed;

    void AddCell(double* fraction, double* code);
    bool Contains(double elevation) const
    {
        return lowerElevation <= elevation && elevation < upperElevation;
    }
    void Reset();
    // Cells that can change in the direction of x (grow: fraction below 1; shrink: above 0);
    // the others get their fixed flag. 0 for x = 0 or an empty band.
    double CountChangeableCells(double x);
    // Adds d (cell fraction, negative to shrink) to every unfixed cell in up to five passes,
    // capping fractions at 0 and 1 and offering what capped cells could not take to the
    // others; a cell that reaches 0 leaves the glacier (code -9999), a cell of negative code
    // is left alone. Returns the part of d * (unfixed cells) that was not placed.
    double ChangeBandArea(double d);
};

// The change per band pass and the weighted count of changeable cells it was derived from.
struct BandPassFraction {
    double fraction = 0.0;  // cell fraction per band pass
    double weight = 0.0;    // W
};

// One glacier: area [km2] and volume [m km2] tied by volume = VAscaling * area^VAexponent, its
// elevation range, its elevation bands (lowest first) and the bookkeeping of the yearly update.
class Glacier {
public:
    static constexpr double SmallestArea = 0.0543;     // km2
    static constexpr double SmallestStartArea = 0.01;  // km2

    Glacier() = default;
    Glacier(int code, int numElevBands, int extraWeightFactorBand0, int subbasin, double VAscaling,
            double VAexponent, double volume, double area, double cellSize);

    // Adds a cell of the fraction and cell area [m2]; the first cell sets the elevation range,
    // a later one widens it only with widen set.
    void AddCell(bool widen, double fraction, double elevation, double cellArea);
    // At least 0.01 km2, and the volume of that area.
    void VolumeFromArea();
    // The area of the volume, at least 0.0543 km2 (the volume raised to that area's).
    void AreaFromVolume();
    void OldAreaFromOldVolume();
    // The area change since the last update in whole cells (also kept as cellsToAdd).
    double ComputeCellsToAdd();
    BandPassFraction CountChangeableCells();
    BandPassFraction CountChangeableCells(double x);
    std::int64_t CountAllChangeableCells(double x);
    // Bands 0..k changed by d each (band 0 extraWeightFactorBand0 more times); the sum of what
    // they did not place.
    double ChangeBandsUpTo(int k, double d);
    // numElevBands bands of equal width over the elevation range (none below one band).
    void CreateElevationBands();
    // Into the first band that holds the elevation; below the range into band 0, at or above
    // its top into the last band; nowhere without bands or for a NaN elevation.
    void AssignCellToBand(double* fraction, double* code, double elevation);
    void ResetBands();
    void AddToVolume(double x) { volume += x; }
    void AddToOldVolume(double x) { oldVolume += x; }

    int code = 0;
    double cellSize = 100.0;  // m
    std::int64_t cellCount = 0;
    double area = 0.0;       // km2
    double volume = 0.0;     // m km2
    double oldArea = 0.0;    // km2, at the last update
    double oldVolume = 0.0;  // m km2, at the last update
    double VAscaling = 28.5;
    double VAexponent = 1.36;
    double minElevation = 10000.0;
    double maxElevation = -10000.0;
    int numElevBands = 1;
    double cellsToAdd = 0.0;  // cells, positive to grow
    double passRemainder = 0.0;
    std::int64_t assignedCells = 0;
    int extraWeightFactorBand0 = 0;
    int subbasin = 0;
    double lostBalanceSum = 0.0;  // mm, mass balance of the area lost since the last update
    double newFractionSum = 0.0;
    double balanceAddition = 0.0;  // mm added to each remaining cell
    std::vector<ElevationBand> bands;

private:
    // The volume of the smallest glacier (0.0543 km2).
    double SmallestVolume() const;
};
