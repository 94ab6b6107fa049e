// A glacier's volume-area scaling and its elevation bands of changeable margin cells.
#include "snow/glacier/glacier_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double PlacementTolerance = 1e-5;  // cells
constexpr int BandPasses = 5;
constexpr double NoGlacierCode = -9999.0;
}  // namespace

// Stores pointers into the caller's grids, not values, so the grids must stay in place as long as
// the band uses them. Index i means the same cell in all three lists.
void ElevationBand::AddCell(double* fraction, double* code)
{
    fractions.push_back(fraction);
    codes.push_back(code);
    fixed.push_back(0);
}

void ElevationBand::Reset()
{
    fractions.clear();
    codes.clear();
    fixed.clear();
}

// Also sets the flags that ChangeBandArea obeys: a cell already full when growing, or empty when
// shrinking, is fixed. It therefore has to run before the change, with the same sign of x. Nothing
// here clears a flag; Reset drops them.
double ElevationBand::CountChangeableCells(double x)
{
    if (x == 0.0 || fractions.empty()) return 0.0;
    double count = 0.0;
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        const double f = *fractions[i];
        const bool changeable = x > 0.0 ? f < 1.0 : f > 0.0;
        if (changeable)
            count += 1.0;
        else
            fixed[i] = 1;
    }
    return count;
}

double ElevationBand::ChangeBandArea(double d)
{
    int n = static_cast<int>(std::count(fixed.begin(), fixed.end(), 0));
    double total = d * n;
    double remaining = total;
    int pass = 0;
    while (pass < BandPasses) {
        ++pass;
        const double share = n > 0 ? total / n : 0.0;
        remaining = total;
        n = 0;
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            if (fixed[i] || *codes[i] < 0.0) continue;
            double& fraction = *fractions[i];
            const double f = fraction + share;
            if (f < 0.0) {
                fraction = 0.0;
                *codes[i] = NoGlacierCode;  // the cell leaves the glacier
                remaining -= share - f;
            } else if (f > 1.0) {
                fraction = 1.0;
                remaining -= share - (f - 1.0);
            } else {
                fraction = f;
                remaining -= share;
                ++n;
            }
        }
        // The second test ends the loop when a pass placed next to nothing, as happens once no
        // cell is free; the rest is returned.
        if (std::abs(remaining) <= PlacementTolerance || std::abs(total - remaining) <= PlacementTolerance)
            break;
        total = remaining;
    }
    if (pass == BandPasses && std::abs(remaining) > PlacementTolerance)
        std::fputs("error: could not remove or add the required number of cells for the glacier\n", stderr);
    return remaining;
}

Glacier::Glacier(int code, int numElevBands, int extraWeightFactorBand0, int subbasin,
                 double VAscaling, double VAexponent, double volume, double area, double cellSize)
    : code(code),
      cellSize(cellSize),
      area(area),
      volume(volume),
      oldArea(area),
      oldVolume(volume),
      VAscaling(VAscaling),
      VAexponent(VAexponent),
      numElevBands(numElevBands),
      extraWeightFactorBand0(extraWeightFactorBand0),
      subbasin(subbasin)
{
}

// Sums the area in km2 from cell areas in m2: half of a 10000 m2 cell adds 0.005. The first cell
// sets the elevation range even if widen is false.
void Glacier::AddCell(bool widen, double fraction, double elevation, double cellArea)
{
    area += fraction * cellArea / 1e6;
    if (cellCount == 0) {
        minElevation = elevation;
        maxElevation = elevation;
    } else if (widen) {
        if (elevation > maxElevation) maxElevation = elevation;
        if (elevation < minElevation) minElevation = elevation;
    }
    ++cellCount;
}

double Glacier::SmallestVolume() const
{
    return VAscaling * std::pow(SmallestArea, VAexponent);
}

void Glacier::VolumeFromArea()
{
    if (area <= SmallestStartArea) area = SmallestStartArea;
    volume = VAscaling * std::pow(area, VAexponent);
}

void Glacier::AreaFromVolume()
{
    // A volume of zero is taken as not yet set. The old values are set along with it, so that the
    // starting volume does not count as growth.
    if (volume == 0.0) {
        volume = VAscaling * std::pow(area > 0.0 ? area : SmallestArea, VAexponent);
        oldArea = area;
        oldVolume = volume;
    }
    const double smallest = SmallestVolume();
    if (volume <= smallest) {
        volume = smallest;
        area = SmallestArea;
    } else {
        // Inverse of the power law: with a scaling of 0.04 and an exponent of 1.25, a volume of
        // 1.28 gives 32 to the power 0.8, an area of 16.
        area = std::pow(std::max(volume, 0.0) / VAscaling, 1.0 / VAexponent);
    }
}

void Glacier::OldAreaFromOldVolume()
{
    double x = oldVolume;
    if (volume == 0.0) {
        oldVolume = VAscaling * std::pow(std::max(oldArea, 0.0), VAexponent);
        x = oldVolume;
    }
    const double smallest = SmallestVolume();
    // The same floor as in AreaFromVolume, so a glacier at its minimum before and after yields no
    // cells to change.
    if (x <= smallest) {
        oldVolume = smallest;
        oldArea = SmallestArea;
    } else {
        oldArea = std::pow(std::max(x, 0.0) / VAscaling, 1.0 / VAexponent);
    }
}

double Glacier::ComputeCellsToAdd()
{
    passRemainder = 0.0;
    // Positive for growth, negative for retreat: 0.05 km2 more with cells of 100 m gives 5 cells.
    cellsToAdd = 1e6 * (area - oldArea) / (cellSize * cellSize);
    return cellsToAdd;
}

BandPassFraction Glacier::CountChangeableCells()
{
    return CountChangeableCells(cellsToAdd);
}

// The weights fit a sweep that calls ChangeBandsUpTo for k = 0 to n - 1. Three bands with 4, 5 and
// 6 changeable cells and an extra factor of 1 weigh 24 + 10 + 6 = 40, so x = 20 gives a fraction
// of 0.5.
BandPassFraction Glacier::CountChangeableCells(double x)
{
    // Band k is changed n - k times per sweep, band 0 a further extraWeightFactorBand0 * n times.
    const int n = static_cast<int>(bands.size());
    BandPassFraction result;
    for (int k = 0; k < n; ++k) {
        const double count = bands[k].CountChangeableCells(x);
        result.weight += count * (n - k);
        if (k == 0) result.weight += extraWeightFactorBand0 * count * n;
    }
    // A glacier without bands or without a changeable cell changes nothing per pass.
    result.fraction = result.weight != 0.0 ? x / result.weight : 0.0;
    return result;
}

std::int64_t Glacier::CountAllChangeableCells(double x)
{
    std::int64_t count = 0;
    for (ElevationBand& band : bands) count += static_cast<std::int64_t>(band.CountChangeableCells(x));
    return count;
}

double Glacier::ChangeBandsUpTo(int k, double d)
{
    // Starts again at zero, so the remainder covers this call alone and has to be collected before
    // the next one.
    passRemainder = 0.0;
    for (int b = 0; b <= k && b < static_cast<int>(bands.size()); ++b) {
        passRemainder += bands[b].ChangeBandArea(d);
        if (b == 0)
            for (int extra = 0; extra < extraWeightFactorBand0; ++extra)
                passRemainder += bands[0].ChangeBandArea(d);
    }
    return passRemainder;
}

// Has to run after the AddCell calls that set the elevation range and before AssignCellToBand,
// since it discards earlier bands with their cells. A range of 2000 to 2600 m in 3 bands gives
// steps of 200 m.
void Glacier::CreateElevationBands()
{
    bands.clear();
    if (numElevBands <= 0) return;
    const double w = (maxElevation - minElevation) / numElevBands;
    bands.resize(static_cast<std::size_t>(numElevBands));
    for (int k = 0; k < numElevBands; ++k) {
        bands[k].lowerElevation = minElevation + k * w;
        bands[k].upperElevation = minElevation + (k + 1) * w;
    }
}

void Glacier::AssignCellToBand(double* fraction, double* code, double elevation)
{
    const int n = static_cast<int>(bands.size());
    for (int k = 0; k < n; ++k) {
        // Elevations at or beyond the ends go to the first or last band, which also takes in cells
        // that AddCell counted without widening the range.
        if (bands[k].Contains(elevation) || (elevation >= maxElevation && k == n - 1) ||
            (elevation <= minElevation && k == 0)) {
            bands[k].AddCell(fraction, code);
            ++assignedCells;
            return;
        }
    }
}

// Keeps the bands and their elevation limits, so cells can be assigned again without
// CreateElevationBands.
void Glacier::ResetBands()
{
    for (int k = 0; k < numElevBands && k < static_cast<int>(bands.size()); ++k) bands[k].Reset();
    assignedCells = 0;
}
