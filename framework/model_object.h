#pragma once
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/halo_segment.h"
#include "framework/memory_handling.h"
#include "framework/netcdf_grid_files.h"
#include "framework/value_range.h"

struct GridEntry;
class GridOutputState;
class GridFileBatch;
struct SelectedCellList;
class StatisticRegistry;
struct SubModelSettings;
struct ZoneRecord;
class ZonalStatistic;

// What the grid and stack readers do with values that are not finite numbers (NaN, infinity).
enum class NonFiniteValues {
    TakenAsNodata,  // input data: they become nodata, with one warning per file
    Refused,        // a state read at a warm start: the first one is refused, naming its cell
};

// Base of every model component: the run's grid geometry and rows, dates with their date
// key, the statistics accumulators of one grid, the control-file primitives and the
// output settings.
class ModelObject : public MemoryHandling {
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

    ModelObject(DiagnosticsLog* log, const std::string& controlFileName, char WriteAsciiGrids,
                char WriteDoubleGrids, char WriteNetcdfGrids, const char* InitialStateDirectory,
                const char* DefaultOutputDirectory);
    ModelObject() = default;
    ~ModelObject() override;
    ModelObject(const ModelObject&) = delete;
    ModelObject& operator=(const ModelObject&) = delete;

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
    // Reads an integer value as ReadParameter reads "%d" (a missing value is the same
    // control-file error), as a long, so that no value wraps around: a value outside
    // lowest..highest fails with 17, naming the section last found and the value. The rest
    // of the line goes into lineBuffer; with a null lineBuffer it stays unread.
    long ReadInteger(FILE* file, const char* what, char* lineBuffer, long lowest = INT_MIN, long highest = INT_MAX);
    // Reads the integer that comes next in file, as "%d" would (blanks, a sign, digits; the
    // character after them stays unread), into value: false when there is none. A value
    // outside lowest..highest fails with 17 as in ReadInteger. For integers inside a line of
    // several values, whose callers report an unreadable value in their own way.
    bool ScanInteger(FILE* file, long& value, const char* what, long lowest = INT_MIN, long highest = INT_MAX);
    // Reads the real number that comes next in file, as ReadNumber reads it, into value: false
    // when none starts there (a word, left unread; the caller reports that in its own way). A
    // number whose token goes on after it ("3,5", "12abc", "0x") or that is not finite ("nan",
    // "inf") fails with 17 naming what and the text as written. The rest of the line stays
    // unread: for free-format lists and lines of several values.
    bool ScanReal(FILE* file, double& value, const char* what);
    // Reads up to values.size() numbers from the start of text as ScanReal reads them from a
    // file and returns how many were read before the first word that is no number; end (when
    // given) receives the offset in text after the last number read.
    int ScanReals(const std::string& text, const std::vector<double*>& values, const char* what,
                  std::size_t* end = nullptr);
    // The code of an error in the control file: a value missing, unreadable or out of range.
    static constexpr int ControlFileErrorCode = 17;
    // ReadParameter and ReadParameterPair refuse NaN and infinity read by a floating-point
    // conversion. The checked readers below refuse, besides, a value outside range: each fails
    // with 17 as one entry naming the section, the key (what without a trailing "for" or
    // "in"), the value read and what is allowed.
    // A real number as "%lf" reads it.
    double ReadReal(FILE* file, const char* what, char* lineBuffer, const ValueRange& range);
    // An integer as ReadInteger reads it (a method, a code, a count).
    long ReadCode(FILE* file, const char* what, char* lineBuffer, const ValueRange& range);
    // Checks a value of the current section that a reader took in its own way.
    double CheckSectionValue(const char* what, double value, const ValueRange& range) const;
    // The header of the section FindSection found last, or the module's name before any.
    std::string SectionName() const;
    virtual bool FindSection(const char* header, bool required);
    // Opens ControlFileName for reading into ControlFile; failure: failureText + name, 28.
    void OpenControlFile(const std::string& failureText);
    // Closes ControlFile when it is open; failure: failureText + name, 11.
    void CloseControlFile(const std::string& failureText = "FATAL: error closing ");

    // Grid memory: grids and stacks registered and found by identifier.
    virtual int FindGrid(const char* identifier, bool includeWithoutGrid);
    virtual int RequireGrid(const char* identifier);
    // The grid of the entry FindGrid finds (with includeWithoutGrid also past entries
    // registered without a grid); null when there is none or the entry holds no grid.
    double** OptionalGrid(const char* identifier, bool includeWithoutGrid = false);
    double** OptionalGrid(const std::string& identifier, bool includeWithoutGrid = false)
    {
        return OptionalGrid(identifier.c_str(), includeWithoutGrid);
    }
    // The grid of the entry RequireGrid finds; fails as RequireGrid fails.
    double** RequiredGrid(const char* identifier);
    double** RequiredGrid(const std::string& identifier) { return RequiredGrid(identifier.c_str()); }
    virtual int RequireOneOf3Grids(const char* a, const char* b, const char* c);
    virtual int RequireOneOf4Grids(const char* a, const char* b, const char* c, const char* d);
    virtual void RegisterGrid(int index, const char* fileName, double** grid, double*** stack, int levels,
                              const char* identifier, int writeCode, long firstRow, long lastRow);
    virtual void ReleaseGrid(int index);
    // First grid-memory entry 1..999 without identifier; 0 when every entry is taken.
    static int FirstFreeEntry(const GridEntry* gridMemory);
    int FirstFreeEntry() const { return FirstFreeEntry(gridMemory); }
    // A statistic over the zones of table (records 0..count), written to fileName by statistics
    // code with precision decimals: zones receives the copy of the table it accumulates in
    // (code, area fraction and cell weights), and its header is written with title and
    // moduleName. Throws the code of a failure.
    std::unique_ptr<ZonalStatistic> MakeZoneStatistic(std::vector<ZoneRecord>& zones, const ZoneRecord* table,
                                                      int count, const std::string& fileName, int code,
                                                      int precision, const char* title, const char* moduleName,
                                                      StatisticRegistry* registry, int registryCapacity);

    // Per-step output of entry index by its write code at the current date: the grid itself,
    // period sums and means, minimum and maximum, vegetation-period values, each under its
    // file name. Every process makes the same calls in the same order. With distributed set
    // the statistics cover this process's own cells and rank 0 writes grids gathered from
    // every process; with moreCalls set (a later call follows in the same step) no minimum,
    // maximum or period file is written. Only the object that registered the entry writes it:
    // the call of another object does nothing (one writer of each file, one record a step).
    virtual void OutputGrid(int index, int distributed, int moreCalls);
    // Per-step output of the stack of entry index by the ones digit of its write code; only
    // the object that registered the entry writes it.
    virtual void OutputStack(int index);

    virtual void ResetStatistics(double nodata);
    virtual void AddToStatistics(double value, double weight);
    virtual void GetStatistics(double& n, double& minimum, double& maximum, double& sum,
                               double& mean, double& standardDeviation);

    virtual double Interpolate(double x1, double y1, double x2, double y2, double x);
    virtual void SetMode(int mode);
    virtual void DeleteModule();

    // Takes the raster geometry (columns, rows, corners, cell size, nodata), this process's
    // rows, the column ranges of the rows and the grid memory from the run's settings, and
    // binds the region grids (BindRegionGrids).
    void TakeGridGeometry(const SubModelSettings& settings);
    // Binds MPIRegions and MPIHelper, where they are still null, to the grids "MPIRegions"
    // and "MPIHelper" of the grid memory (OptionalGrid); null stays where there is none.
    // The settings object makes them during its start-up: an object that can exist before
    // them (the settings object itself, a test's object) calls this before it needs them.
    void BindRegionGrids();

    // Target raster onto which GIF and netCDF input is resampled: cell size and the centre of
    // its lower-left cell (map units), masked with the mask grid (borrowed).
    void SetInterpolationGrid(double** mask, double x, double y, double cellSize);

    // Reads a grid file (ASCII, binary float or double, GIF, netCDF "file<variable>step"):
    // every process gets its own rows (with haloRows also the rows beside them), rank 0 all
    // rows with fullOnRankZero. fillCode 1 fills holes from the nearest valid cell (with
    // reportFills, else with defaultValue), 2 with defaultValue. With allocate the grid is
    // made here, otherwise it must cover the rows. With rankZeroOnly rank 0 reads alone.
    virtual void ReadGrid(const char* fileName, double**& grid, int fillCode, bool allocate, bool announce,
                          double defaultValue, bool reportFills, bool fullOnRankZero, bool rankZeroOnly,
                          bool haloRows, NonFiniteValues nonFinite = NonFiniteValues::TakenAsNodata);
    // Reads an ASCII or binary stack into a stack made here (own rows; all rows on rank 0
    // with fullOnRankZero) and returns its highest level n.
    virtual int ReadStack(const char* fileName, double***& stack, bool fullOnRankZero,
                          NonFiniteValues nonFinite = NonFiniteValues::TakenAsNodata);

    // Grid and stack writers. The form: netCDF (name + ".nc") with the netCDF flag, else
    // ASCII, else binary double with the double flag, else binary float. A relative name gets
    // the output directory in front. Rows the grid or stack does not hold are written as
    // nodata. WriteOwnCellsGrid first sets the cells outside each row's column range to nodata
    // (ASCII and binary). WriteStack is collective in the binary form (every process writes
    // its own cells through MPI-IO); in the ASCII and netCDF forms rank 0 alone writes.
    virtual void WriteStack(const char* fileName, double*** stack, int levels, bool ascii,
                            bool doublePrecision, bool netcdf);
    virtual void WriteGrid(const char* fileName, double** grid, bool ascii, bool doublePrecision,
                           bool netcdf);
    virtual void WriteOwnCellsGrid(const char* fileName, double** grid, bool ascii,
                                   bool doublePrecision, bool netcdf);
    // Writes the bytes of an ASCII grid file printed elsewhere, as WriteGrid writes its own.
    void WriteAsciiGridBytes(const char* fileName, std::string bytes);

    // MPI distribution of grids and stacks over the world communicator. Every process calls
    // each operation at the same point. A null grid or stack stands for that of the
    // grid-memory entry index. The strip operations work with more than one process and the
    // references MPIRegions and MPIHelper set, and do nothing otherwise (the copies then
    // return null); rank 0 holds rows 1..nrows of the grids it scatters or gathers into.
    // A "MPIHelper" list with a run beyond the row or naming no process fails on every
    // process with 120.
    virtual void MPIScatterGrid(int index, double** grid);
    virtual void MPIGatherGrid(int index, double** grid);
    // Rank 0: a new grid (MemoryHandling::matrix, rows 1..nrows, the caller's) with every
    // process's own cells and nodata elsewhere; null on the other processes.
    virtual double** MPIGatherGridCopy(int index, double** grid);
    virtual void MPIGatherStack(int index, double*** stack);
    // Rank 0: a new stack (alloc_3_d_matrix, rows 1..nrows, the caller's); null elsewhere.
    virtual double*** MPIGatherStackCopy(int index, double*** stack);
    // levels: the highest level, used only with an index of 0 or less (then required, 1010).
    virtual void MPIScatterStack(int index, double*** stack, int levels = 0);
    // Halo exchange along HaloReceiveList and HaloSendList; a negative index does nothing.
    // Grids and stacks hold the rows that the lists name. The stack's highest level is that
    // of entry index.
    virtual void MPIHaloExchange(int index, double** grid);
    virtual void MPIHaloExchangeStack(int index, double*** stack);
    // Values of the cells selected by grid selectionIndex (value above nodata), packed per
    // process in row-major order. counts[p]: the selected cells process p owns; a count that
    // differs from the selected cells fails on every process with 122. Gather: rank 0 writes
    // the other processes' values into target (which also takes rank 0's own selected
    // values) or, without target, into the value grid. Scatter: the reverse, into the
    // value grid of each process.
    virtual void MPIGatherCellValues(int valueIndex, int selectionIndex, const long* counts,
                                     double** target = nullptr);
    virtual void MPIScatterCellValues(int valueIndex, int selectionIndex, const long* counts);
    // The selected cells this process owns, by the rule of the two operations above (every
    // selected cell of the own rows while "MPIRegions" is not bound).
    long CountOwnSelectedCells(int selectionIndex) const;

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
    std::string currentSection;   // header of the section FindSection found last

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

    // Mapping of GIF palette indices to values: f1, x1 up to threshold, f2, x2 above it.
    double f1 = 0.0, x1 = 0.0, f2 = 0.0, x2 = 0.0;
    int threshold = 0;

    // Header of the last grid or stack file read or written (the twelve binary header values).
    double gridHeader[12] = {};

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
    // What named the grid or stack being read, for the entry of a file that cannot be opened
    // (set by InputOrigin; empty: a file of the module).
    std::string inputOrigin;

    GridEntry* gridMemory = nullptr;  // the run's grid-memory table, borrowed

    int mpiRank = 0;
    int mpiSize = 1;

    // Domain decomposition of the run (made by the settings object): owner rank of every
    // cell and the per-row runs of "MPIHelper", both null until BindRegionGrids finds them;
    // the halo lists and the valid cells of every process, shared with the model run.
    double** MPIRegions = nullptr;
    double** MPIHelper = nullptr;
    std::shared_ptr<std::vector<HaloSegment>> HaloSendList;
    std::shared_ptr<std::vector<HaloSegment>> HaloReceiveList;
    std::shared_ptr<long[]> CellsPerProcess;  // indexes 0..mpiSize-1
    int stepDivisor = 1;  // progress interval in hours

    std::unique_ptr<NetCDFWriter> netcdfWriter;  // made by the full constructor
    std::unique_ptr<NetCDFReader> netcdfReader;
    // What the per-step output keeps between calls beside the grid entries (the cells it
    // visits, the number of values in each period sum); made at the first output.
    std::shared_ptr<GridOutputState> gridOutputState;
    // The batch that gathers the grid files this object writes while it is open, or null.
    GridFileBatch* gridFileBatch = nullptr;
    // The cells of the selection grid of the cell-value exchange, found at its first call
    // (a selection grid keeps its values through the run).
    mutable std::shared_ptr<SelectedCellList> selectedCells;

private:
    // The control-file error of a value that could not be read, after logging the next word.
    void UnreadValueError(FILE* file, const char* what);
    // Refuses a number read in part (partial: its whole token, empty when none; whole: an
    // integer was to be read).
    void RefusePartialNumber(const std::string& partial, bool whole, const char* what);
    // Refuses NaN or infinity among the first converted targets of format.
    void RefuseNonFinite(const char* format, void* const* targets, int converted, const char* what);
    // The caller's file name with the output directory in front.
    std::string OutputFileName(const char* fileName);
    // Writes the grid, or levels 0..levels of the stack, as records of fileName + ".nc".
    void WriteNetCDFLevels(const std::string& fileName, double** grid, double*** stack, int levels,
                           bool doublePrecision);
    // Index of the first entry with the identifier, scanning up to the first entry without one.
    int IndexOfIdentifier(const char* identifier);
    int RequireOneOfGrids(const std::vector<const char*>& identifiers);
};
