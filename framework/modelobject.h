#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/netcdf_grid_files.h"

struct GridEntry;
struct ZoneRecord;

// Base of every model component: the run's grid geometry and rows, dates with their date
// key, the statistics accumulators of one grid, the control-file primitives and the
// output settings.
class modelobject : public memory_handling {
public:
    // Date key: grows with the date for hours 0..24 and days 1..31.
    static constexpr long YearFactor = 93000;
    static constexpr long MonthFactor = 7750;
    static constexpr long DayFactor = 250;
    static constexpr long HourFactor = 1;
    static long DateKey(long year, long month, long day, long hour)
    {
        return year * YearFactor + month * MonthFactor + day * DayFactor + hour * HourFactor;
    }

    modelobject(DiagnosticsLog* log, const std::string& controlFileName, char WriteAsciiGrids,
                char WriteDoubleGrids, char WriteNetcdfGrids, const char* InitialStateDirectory,
                const char* DefaultOutputDirectory);
    modelobject() = default;
    ~modelobject() override;
    modelobject(const modelobject&) = delete;
    modelobject& operator=(const modelobject&) = delete;

    virtual void WriteStartStamp(int ignored, char** texts);
    virtual void SetEndDate(long year, long month, long day, long hour);
    virtual void SetStepDivisor(int hours);
    virtual int GetStepDivisor();
    virtual double GetTimeShift();

    // Control-file primitives; they read the file opened in ControlFile.
    [[noreturn]] virtual void ControlFileError(const char* what, const char* where);
    [[noreturn]] virtual void WriteError(const char* fileName, int number);
    [[noreturn]] virtual void ReadError(const char* fileName, int number);
    virtual int ReadParameter(FILE* file, const char* format, void* target, const char* what,
                              char* lineBuffer);
    virtual int ReadParameterPair(FILE* file, const char* format, void* target1, void* target2,
                                  const char* what, char* lineBuffer);
    virtual bool FindSection(const char* header, bool required);

    // Grid memory: grids and stacks registered and found by identifier.
    virtual int FindGrid(const char* identifier, bool includeWithoutGrid);
    virtual int RequireGrid(const char* identifier);
    virtual int RequireOneOf3Grids(const char* a, const char* b, const char* c);
    virtual int RequireOneOf4Grids(const char* a, const char* b, const char* c, const char* d);
    virtual void RegisterGrid(int index, const char* fileName, double** grid, double*** stack, int levels,
                              const char* identifier, int writeCode, long firstRow, long lastRow);
    virtual void ReleaseGrid(int index);
    // Writes a registered grid as its write code asks (mode 1: at registration).
    virtual void OutputGrid(int index, int mode, int flag);

    virtual void ResetStatistics(double nodata);
    virtual void AddToStatistics(double value, double weight);
    virtual void GetStatistics(double& n, double& minimum, double& maximum, double& sum,
                               double& mean, double& standardDeviation);

    virtual double Interpolate(double x1, double y1, double x2, double y2, double x);
    virtual void SetMode(int mode);
    virtual void DeleteModule();

    // Target raster onto which GIF and netCDF input is resampled: cell size and the centre of
    // its lower-left cell (map units), masked with the mask grid (borrowed).
    void SetInterpolationGrid(double** mask, double x, double y, double cellSize);

    // True once the current date has reached the end date.
    bool EndReached() const { return DateKey(year, month, day, hour) >= endKey; }

    // Output list of [output_list]: codes in elements 1..outputListCount.
    int outputListCount = 0;
    int* outputListCodes = nullptr;

    double min_to_int_end = 0.0;  // minutes from the data's time stamp to the end of the step
    double timeShift = 0.0;       // hours, min_to_int_end / 60
    int daysPerMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    char lineBuffer1[1201] = {};  // work buffers for control-file lines
    char lineBuffer2[1201] = {};
    std::string ControlFileName;  // path of the preprocessed control file
    FILE* ControlFile = nullptr;  // open control-file handle, null when closed

    // Statistics accumulators of one grid.
    double statN = 0.0, statMinimum = 0.0, statMaximum = 0.0, statSum = 0.0, statSumOfSquares = 0.0;
    double statNodata = 0.0;
    bool statExtremesStarted = false;

    // Grid geometry and the rows of this process (1-based).
    int ncols = 0, nrows = 0, firstRow = 0, lastRow = 0;
    double xllcorner = 0.0, yllcorner = 0.0, cellsize = 0.0, nodata = -9999.0;
    double** RelCellArea = nullptr;

    // Interpolation target of GIF and netCDF input, zero and null until SetInterpolationGrid.
    double interpolationX = 0.0, interpolationY = 0.0, interpolationCellsize = 0.0;
    double** interpolationMask = nullptr;

    // Zone table of the run.
    ZoneRecord* zoneTable = nullptr;
    int* zoneIndexOfCode = nullptr;
    int (*rowColumnRanges)[2] = nullptr;
    int zoneCount = 0;
    int maxZoneCode = 0;

    long year = 0, month = 0, day = 0, hour = 0;              // current date
    long endYear = 0, endMonth = 0, endDay = 0, endHour = 0;  // end date
    long endKey = 0;

    char WriteAsciiGrids = 0, WriteDoubleGrids = 0, WriteNetcdfGrids = 0;
    const char* DefaultOutputDirectory = nullptr;  // borrowed
    const char* InitialStateDirectory = nullptr;   // borrowed

    GridEntry* gridMemory = nullptr;  // the run's grid-memory table, borrowed

    int mpiRank = 0;
    int mpiSize = 1;
    int stepDivisor = 1;  // progress interval in hours

    std::unique_ptr<NetCDFWriter> netcdfWriter;  // made by the full constructor
    std::unique_ptr<NetCDFReader> netcdfReader;

private:
    // Index of the first entry with the identifier, scanning up to the first entry without one.
    int IndexOfIdentifier(const char* identifier) const;
    int RequireOneOfGrids(const std::vector<const char*>& identifiers);
};
