// The set-up of the station methods, run once by the constructor after the station files are
// open: orientation of the network (methods 5 to 8), rotated coordinates, the check of the
// anisotropy, the mean station spacing and the look-up stations (methods 5 and 6).
#include <string>
#include <tuple>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "meteo/interpolation/meteo_interpolation.h"

namespace {

constexpr double DegreesToRadians = 0.017453292519944444;
constexpr int NoFreeGridEntry = 12;

}  // namespace

StationSet MeteoInterpolation::Stations(int file) const
{
    const StationInput& input = stations[static_cast<std::size_t>(file)];
    return {input.count, input.x.data(), input.y.data(), input.altitude.data(), input.values.data(), nodataBound};
}

StationSet MeteoInterpolation::RotatedStations(int file) const
{
    StationSet set = Stations(file);
    const std::size_t j = static_cast<std::size_t>(file);
    if (anisotropyRatio < 1.0 && !xRotated[j].empty()) {
        set.x = xRotated[j].data();
        set.y = yRotated[j].data();
    }
    return set;
}

void MeteoInterpolation::SetUpStationMethods()
{
    const StationInput& first = stations[0];
    if (method >= 5 && method <= 8) {
        const NetworkOrientation orientation = OrientStationNetwork(first.count, first.x.data(), first.y.data());
        anisotropySlope = orientation.slopeDegrees;
        anisotropyRatio = orientation.ratio;
    }
    anisotropySlope *= DegreesToRadians;
    // The settings (one pair for every station file) are checked before any grid is made.
    const std::string error = AnisotropyError(anisotropySlope, anisotropyRatio);
    if (!error.empty()) Fatal(error, AnisotropyErrorCode);
    rotation = {xllcorner, yllcorner, anisotropySlope};
    idw = MakeIdwParameters(idwWeight, maxDistance);
    if (anisotropyRatio < 1.0) {
        BuildRotatedCoordinates();
        for (int j = 0; j < stationFileCount; ++j) {
            const std::size_t k = static_cast<std::size_t>(j);
            const StationInput& input = stations[k];
            xRotated[k].assign(static_cast<std::size_t>(input.count) + 1, 0.0);
            yRotated[k].assign(static_cast<std::size_t>(input.count) + 1, 0.0);
            RotateStations(rotation, input.count, input.x.data(), input.y.data(), xRotated[k].data(),
                           yRotated[k].data());
        }
    }
    if (log) *log << "calculating average horizontal and vertical distance to the next station...[end-entry]";
    const StationSet rotated = RotatedStations(0);
    spacing = ComputeAverageDistances(rotated.count, rotated.x, rotated.y);
    if (log) {
        *log << "avg. horizontal distance: " << spacing.horizontal << " m[end-entry]";
        *log << "avg. vertical   distance: " << spacing.vertical << " m[end-entry]";
    }
    if (method == 5 || method == 6) ChooseLookupStations();
    if (method == 7 || method == 8) BuildStationMesh();
}

// Two grids of the own rows with the cells' rotated coordinates, registered as
// "CoordXRot_<variable>" and "CoordYRot_<variable>".
void MeteoInterpolation::BuildRotatedCoordinates()
{
    for (auto [grid, index, axis] : {std::tuple<double***, int*, const char*>{&CoordXRot, &rotatedXIndex, "X"},
                                     {&CoordYRot, &rotatedYIndex, "Y"}}) {
        const int free = FirstFreeEntry();
        if (free == 0)
            Fatal("FATAL: no more free grids in memeory, (max. " +
                      std::to_string(GridMemoryTable::GridMemorySize - 1) + ")!",
                  NoFreeGridEntry);
        *grid = matrix(firstRow, lastRow, 1, ncols, nrows);
        const std::string name = std::string("Coord") + axis + "Rot_" + ModuleName;
        RegisterGrid(free, name.c_str(), *grid, nullptr, 0, name.c_str(), 0, firstRow, lastRow);
        *index = free;
    }
    RotateCellCoordinates(rotation, CoordX, CoordY, firstRow, lastRow, ncols, nodata, CoordXRot, CoordYRot);
}

// The corner stations of every own cell, searched at the cells' IDW coordinates.
void MeteoInterpolation::ChooseLookupStations()
{
    if (!MPIRegions) MPIRegions = RequiredGrid("MPIRegions");
    if (log) *log << "choosing look-up-stations...";
    lookup = LookupStations(firstRow, lastRow, ncols);
    ChooseLookupStationRows(RotatedStations(0), spacing, CoordXRot ? CoordXRot : CoordX,
                            CoordYRot ? CoordYRot : CoordY, firstRow, lastRow, rowColumnRanges, zoneGrid,
                            MPIRegions, nodata, mpiRank, lookup);
    if (log) *log << std::string(static_cast<std::size_t>(lastRow - firstRow + 1), '.') << "[end-entry]";
}
