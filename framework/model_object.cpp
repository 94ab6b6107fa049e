/*
 * Holds the state that model components share and the small operations on it: process rank, end
 * date, running statistics, raster geometry and zone statistics. The statistics live in members,
 * so an object gathers one grid at a time: reset, then add each value, then get the results.
 * Geometry is taken over from the run's settings, after which the region grids can be looked up in
 * the grid memory. DeleteModule releases the netCDF objects ahead of destruction.
 */
#include "framework/model_object.h"

#include <cmath>
#include <ctime>
#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/sub_model.h"
#include "framework/zonal_statistic.h"

ModelObject::ModelObject(DiagnosticsLog* diagnostics, const std::string& controlFileName,
                         char writeAscii, char writeDouble, char writeNetcdf,
                         const char* inputDirectory, const char* outputDirectory)
    : ControlFileName(controlFileName),
      WriteAsciiGrids(writeAscii),
      WriteDoubleGrids(writeDouble),
      WriteNetcdfGrids(writeNetcdf),
      DefaultOutputDirectory(outputDirectory),
      InitialStateDirectory(inputDirectory),
      netcdfWriter(std::make_unique<NetCDFWriter>(diagnostics)),
      netcdfReader(std::make_unique<NetCDFReader>(diagnostics))
{
    // log belongs to the base class, so it cannot stand in the initializer list.
    log = diagnostics;
    int initialised = 0;
    // Asking for rank or size before MPI is initialised is an error; a run without MPI keeps the
    // defaults, rank 0 of 1.
    MPI_Initialized(&initialised);
    if (initialised) {
        MPI_Comm_rank(MPI_COMM_WORLD, &mpiRank);
        MPI_Comm_size(MPI_COMM_WORLD, &mpiSize);
    }
}

ModelObject::~ModelObject() = default;

void ModelObject::WriteStartStamp(int, char** texts)
{
    if (mpiRank != 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "modell_%d.log", mpiRank);
    FILE* file = std::fopen(name, "a");
    if (!file) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &local);
    // Only the first text is written; a null array or null first text gives an empty one.
    std::fprintf(file, "%s\n: %s\n", stamp, texts && texts[0] ? texts[0] : "");
    std::fclose(file);
}

void ModelObject::SetEndDate(long y, long m, long d, long h)
{
    endYear = y;
    endMonth = m;
    endDay = d;
    endHour = h;
    // EndReached compares only this key, so it must change together with the four fields. For 2
    // January 2000, hour 3, it is 186000000 + 7750 + 500 + 3 = 186008253.
    endKey = DateKey(y, m, d, h);
}

void ModelObject::SetStepDivisor(int hours) { stepDivisor = hours; }

int ModelObject::GetStepDivisor() { return stepDivisor; }

double ModelObject::GetTimeShift() { return timeShift; }

void ModelObject::ResetStatistics(double nodataLevel)
{
    statN = statMinimum = statMaximum = statSum = statSumOfSquares = 0.0;
    statNodata = nodataLevel;
    statExtremesStarted = false;
}

void ModelObject::AddToStatistics(double value, double weight)
{
    // A value counts only if it lies more than 1 above nodata: with -9999, -9998 is skipped and
    // -9997 is taken. The negated form also skips NaN, for which the comparison is false.
    if (!(value > statNodata + 1.0)) return;
    // statN is the sum of the weights, not the number of values, so it can be fractional.
    statN += weight;
    statSum += value * weight;
    statSumOfSquares += value * value * weight;
    // The extremes start at the first value, whatever its weight.
    if (!statExtremesStarted) {
        statMinimum = statMaximum = value;
        statExtremesStarted = true;
    } else if (value < statMinimum) {
        statMinimum = value;
    } else if (value > statMaximum) {
        statMaximum = value;
    }
}

void ModelObject::GetStatistics(double& n, double& minimum, double& maximum, double& sum,
                                double& mean, double& standardDeviation)
{
    n = statN;
    minimum = statMinimum;
    maximum = statMaximum;
    sum = statSum;
    mean = statN > 0.0 ? statSum / statN : -9999.0;
    standardDeviation = -9999.0;
    // The limit applies to the sum of weights; at 2 or below the deviation stays -9999. Values 1,
    // 2 and 3 of weight 1 give (14 - 36 / 3) / 2 = 1.
    if (statN > 2.0) {
        const double variance = (statSumOfSquares - statSum * statSum / statN) / (statN - 1.0);
        // Rounding can leave the variance of nearly equal values slightly below zero, where sqrt
        // would give NaN; such a variance is returned as it is.
        standardDeviation = variance > 0.0 ? std::sqrt(variance) : variance;
    }
}

double ModelObject::Interpolate(double x1, double y1, double x2, double y2, double x)
{
    // Equal abscissas would divide by zero below, so the first ordinate is the result.
    if (x1 == x2) return y1;
    // x is not held between x1 and x2: through (0, 10) and (4, 30), x = 1 gives 15 and x = 5
    // extrapolates to 35.
    return y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1);
}

void ModelObject::SetMode(int mode) { ready = mode; }

void ModelObject::DeleteModule()
{
    if (log) *log << "DEBUG: deleting module " << ModuleName << "[end-entry]";
    netcdfWriter.reset();
    // The reader is tested for null, so a second call, or one on an object made by the default
    // constructor, passes through.
    if (netcdfReader) netcdfReader->CloseAll();
    netcdfReader.reset();
}

void ModelObject::TakeGridGeometry(const SubModelSettings& settings)
{
    ncols = settings.ncols;
    nrows = settings.nrows;
    xllcorner = settings.xllcorner;
    yllcorner = settings.yllcorner;
    cellsize = settings.cellsize;
    nodata = settings.nodata;
    firstRow = settings.firstRow;
    lastRow = settings.lastRow;
    rowColumnRanges = settings.rowColumnRanges;
    gridMemory = settings.gridMemory;
    // Must follow the assignment of gridMemory, without which the lookup returns at once.
    BindRegionGrids();
}

void ModelObject::BindRegionGrids()
{
    if (!gridMemory) return;
    // A grid already bound is kept, so repeated calls only fill in what was not found earlier.
    if (!MPIRegions) MPIRegions = OptionalGrid("MPIRegions");
    if (!MPIHelper) MPIHelper = OptionalGrid("MPIHelper");
}

void ModelObject::SetInterpolationGrid(double** mask, double x, double y, double cellSize)
{
    interpolationMask = mask;
    interpolationX = x;
    interpolationY = y;
    interpolationCellsize = cellSize;
}

std::unique_ptr<ZonalStatistic> ModelObject::MakeZoneStatistic(std::vector<ZoneRecord>& zones, const ZoneRecord* table,
                                                               int count, const std::string& fileName, int code,
                                                               int precision, const char* title,
                                                               const char* moduleName, StatisticRegistry* registry,
                                                               int registryCapacity)
{
    // One record more than count, because zones are numbered 0..count. The statistic works in this
    // storage, so zones must outlive it and must not be resized meanwhile.
    zones.assign(static_cast<std::size_t>(count) + 1, ZoneRecord{});
    // Only the code, area fraction and cell weights are copied, so the sums of the source table do
    // not carry over. A null table leaves the records as initialised.
    for (int z = 0; z <= count && table; ++z) {
        zones[z].zoneCode = table[z].zoneCode;
        zones[z].rel = table[z].rel;
        zones[z].RelCellSum = table[z].RelCellSum;
    }
    int error = 0;
    auto statistic = std::make_unique<ZonalStatistic>(error, log, registry, registryCapacity, RelCellArea, nrows,
                                                      ncols, zones.data(), count, code, precision, fileName.c_str(),
                                                      DefaultOutputDirectory, outputListCount, outputListCodes);
    // The constructor reports failure through error; throwing here frees the statistic before any
    // header is written.
    if (error != 0) throw KelvoError(error);
    statistic->WriteHeader(title, moduleName, registry, registryCapacity);
    return statistic;
}
