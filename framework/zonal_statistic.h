#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/zone_record.h"
#include "framework/zone_sums.h"

class DiagnosticsLog;
class StatisticRegistry;
struct StatisticRegistryEntry;

// Time series of per-zone values of one grid, written to a tab-separated statistics file.
// Per call the owner resets the object, adds its cells with their zone index and completes
// the step with the date; the object sums over the processes, forms zone means, carries
// them over the calls of one output line and buffers finished lines, which process 0
// writes in blocks of about 2 MiB.
//
// Statistic code = kind * 1000 + calls per line; a code of 1000 or less switches it off.
// Kinds 1 and 3 (and 7 and above) give the total only, 2 and 4 every zone and the total,
// 5 and 6 the zones of the output list and the total; odd kinds up to 5 average over the
// calls of a line, the others sum the per-call means.
class ZonalStatistic {
public:
    static constexpr long BufferBytes = 2097152;     // bytes of the line buffer
    static constexpr int CaptionSize = 1200;         // characters of the caption
    static constexpr double WeightNodata = -9999.0;  // weight-grid cells at or below count 1
    static constexpr double Nodata = -9999.0;        // a cell value at or below Nodata + 1 is none;
                                                     // a zone without a valid cell writes Nodata

    // errorCode: 0, or 1 when an output-list code has no zone or memory ran out (the
    // statistic is then not ready). weightGrid: [row][column], rows 1..rowBound and columns
    // 1..columnBound, or null. zones: indexes 0..zoneCount, borrowed. fileName: completed
    // with directory unless it begins with "/" or "~". outputList: ascending zone codes in
    // elements 1..listedCount, borrowed for the construction only. The registry is used by
    // WriteHeader, not here.
    ZonalStatistic(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                   int registryCapacity, double** weightGrid, int rowBound, int columnBound,
                   ZoneRecord* zones, int zoneCount, int statisticCode, int precision,
                   const char* fileName, const char* directory, int listedCount,
                   const int* outputList);
    virtual ~ZonalStatistic();
    ZonalStatistic(const ZonalStatistic&) = delete;
    ZonalStatistic& operator=(const ZonalStatistic&) = delete;

    // Opens the statistics file with the fopen mode; failure: "FATAL: error opening", 15.
    virtual void OpenFile(const char* mode);
    // Closes it; failure: "FATAL: cannot close", 16.
    virtual void CloseFile();
    // Appends the buffered lines to the file and empties the buffer.
    virtual void WriteBuffer();
    // The cells of one row of the statistic. What AddValue tests per call but is the same for
    // every cell of a row (whether the statistic is on, the row of the weight grid, where the
    // row's sums go) is found once by RowOf; a statistic that is off costs one test per cell.
    class Row {
    public:
        Row() = default;  // a row that adds nothing
        // One cell: value (unit of the grid) of zone zoneIndex, scaled by weight (1 normally); a
        // nodata value (at or below Nodata + 1) is left out. A zone index outside
        // 0..zoneCount is a caller's fault: FATAL entry and code 103.
        void Add(int column, int zoneIndex, double value, double weight) const
        {
            if (!statistic) return;
            CheckZoneIndex(column, zoneIndex);
            if (value <= Nodata + 1.0) return;
            double relCellSum = weight, sx = weight * value;
            // Columns 1..columnBound in one comparison (columnBound is at least 1 with weights).
            if (weights && static_cast<unsigned>(column) - 1u < static_cast<unsigned>(columnBound)) {
                const double cellWeight = weights[column];
                if (cellWeight > WeightNodata) {
                    relCellSum = cellWeight * weight;
                    sx = value * cellWeight * weight;
                }
            }
            AddTerms(zoneIndex, weight, sx, relCellSum);
        }
        // One cell's terms of a zone record that are not a value times a weight (a tracer's
        // concentration weighted by water, say): n, sx and relCellSum are added as they are,
        // in the same order over the processes as Add's.
        void AddRecord(int column, int zoneIndex, double n, double sx, double relCellSum) const
        {
            if (!statistic) return;
            CheckZoneIndex(column, zoneIndex);
            AddTerms(zoneIndex, n, sx, relCellSum);
        }

    private:
        friend class ZonalStatistic;
        Row(ZonalStatistic* statistic, int row, const double* weights, bool outsideLoop)
            : statistic(statistic),
              weights(weights),
              rowSums(outsideLoop ? ZoneSums::Row() : statistic->sums.RowOf(row)),
              row(row),
              zoneCount(statistic->zoneCount),
              columnBound(statistic->columnBound),
              outsideLoop(outsideLoop)
        {
        }
        void CheckZoneIndex(int column, int zoneIndex) const
        {
            // One comparison: a negative index is a large unsigned one (zoneCount is not negative).
            if (static_cast<unsigned>(zoneIndex) > static_cast<unsigned>(zoneCount))
                statistic->FailZoneIndex(row, column, zoneIndex);
        }
        void AddTerms(int zoneIndex, double n, double sx, double relCellSum) const
        {
            if (outsideLoop) statistic->FailRow(row);
            rowSums.Add(zoneIndex, n, sx, relCellSum);
        }

        ZonalStatistic* statistic = nullptr;  // null: the statistic is off
        const double* weights = nullptr;      // the row of the weight grid, columns 1..columnBound, or null
        ZoneSums::Row rowSums{};  // where the row's cells go
        int row = 0, zoneCount = 0, columnBound = 0;
        bool outsideLoop = false;  // a row outside the rows of the row loop being collected
    };
    // Row row; between BeginRows and EndRows a row of the threads' loop, and only the thread
    // working on that row may add to it.
    Row RowOf(int row)
    {
        if (!Active()) return Row();
        const bool weighted = weightGrid && row >= 1 && row <= rowBound && columnBound >= 1;
        const double* weights = weighted ? weightGrid[row] : nullptr;
        return Row(this, row, weights, sums.CollectingRows() && !sums.RowsCover(row));
    }
    // A cell of row: Row::Add and Row::AddRecord of RowOf(row), for a single cell.
    void AddValue(int row, int column, int zoneIndex, double value, double weight)
    {
        RowOf(row).Add(column, zoneIndex, value, weight);
    }
    void AddRecord(int row, int column, int zoneIndex, double n, double sx, double relCellSum)
    {
        RowOf(row).AddRecord(column, zoneIndex, n, sx, relCellSum);
    }
    // Between these two, threads that share rows firstRow..lastRow may add the cells of their
    // rows; EndRows adds the rows' sums into the zones in row order, so that the zone sums do
    // not depend on the number of threads. firstRow is the process's first row: on several
    // processes it may continue a row of the process before, so its cells are kept one by one.
    void BeginRows(int firstRow, int lastRow)
    {
        if (Active()) sums.BeginRows(firstRow, lastRow);
    }
    void EndRows()
    {
        if (Active()) sums.EndRows();
    }
    // Starts a call.
    virtual void Reset();
    // Ends a call; with reduceFlag > 0 collective over all processes, and the zone sums on
    // process 0 are then those one process forms from all cells added by AddValue and
    // AddRecord. An owner that writes the zone records itself, and adds nothing by AddValue or
    // AddRecord in that call, gets them summed over the processes.
    virtual void CompleteStep(long year, long month, long day, long hour, int reduceFlag);
    // Writes the three header lines and registers the statistic; returns the registry
    // index, or -1 when off, on a process other than 0 or when no entry was free.
    virtual int WriteHeader(const char* name, const char* moduleName,
                            StatisticRegistry* registry, int capacity);
    // Writes pending lines, leaves the registry and frees the buffers; the object does
    // nothing afterwards.
    virtual void Finish();

    int Ready() const { return ready; }
    int Kind() const { return kind; }
    int CallsPerLine() const { return callsPerLine; }
    long ValueCount() const { return valueCount; }
    unsigned long LineCapacity() const { return lineCapacity; }
    unsigned long LineCount() const { return lineCount; }
    const std::string& FileName() const { return fileName; }

protected:
    struct LineDate {
        long year, month, day, hour;
    };

    bool Active() const { return ready == 1 && kind > 0; }
    // Zone columns of the file: every zone (kinds 2, 4), the listed zones (5, 6) or none.
    int ZoneColumnCount() const;
    int ZoneIndexOfColumn(int column) const;
    static std::uint64_t ColumnCode(double zoneCode);
    // Starts a completed line dated (year, month, day, hour).
    void BeginLine(long year, long month, long day, long hour);
    // Appends a value to the line being completed and to the last values.
    void StoreValue(double value);
    void AddCarryInto(int firstZone);
    void CopyIntoCarry();
    void ZeroCarry();
    void EndLine();
    void WriteCaption(const char* name, const char* moduleName);
    // Claims the file in the run's registry before its header is written, until Finish: a file
    // another statistic of the run writes is refused, naming both statistics and the file
    // (code 17).
    void ClaimFile(StatisticRegistry* registry, const char* name, const char* moduleName);
    StatisticRegistryEntry SimulatedEntry();
    // Clears the registry entry at index when it still refers to values; index becomes -1.
    void LeaveRegistry(int& index, const double* values);
    void LogOutOfMemory() const;
    [[noreturn]] void Fail(const std::string& message, int code) const;
    [[noreturn]] void FailZoneIndex(int row, int column, int zoneIndex) const;
    [[noreturn]] void FailRow(int row) const;

    int ready = 0;
    DiagnosticsLog* log = nullptr;
    ZoneRecord* zones = nullptr;  // borrowed, indexes 0..zoneCount

    std::unique_ptr<LineDate[]> lineDates;  // line records 1..lineCapacity
    std::unique_ptr<double[]> lineValues;   // lineWidth values per line record, index 0 unused
    unsigned long lineWidth = 0;

    long lastYear = 0, lastMonth = 0, lastDay = 0, lastHour = 0;
    long valueCount = 0;
    std::vector<double> lastValues;     // 1..valueCount
    std::vector<double> accumulator;    // 1..valueCount, used by the external coupling
    std::vector<double> columnWeights;  // 1..valueCount
    std::vector<char> caption;          // CaptionSize + 1 characters
    std::vector<std::uint64_t> columnCodes;

    unsigned long lineCapacity = 0, lineCount = 0, valueIndex = 0;

    double** weightGrid = nullptr;  // borrowed, may be null
    int rowBound = 0, columnBound = 0;

    int zoneCount = 0, precision = 0, kind = -1, callsPerLine = 0, listedCount = 0;
    std::string fileName;
    FILE* file = nullptr;

    int resetCounter = 0;
    std::vector<double> carryN, carrySx, carryRelCellSum;  // 0..zoneCount
    std::vector<int> listedZones;                          // zone index per listed column
    ZoneSums sums{nullptr, 0};  // what a call adds into zones, summed on process 0 in raster order

    int rank = 0;
    StatisticRegistry* registry = nullptr;  // where WriteHeader registered the statistic
    StatisticRegistry* fileClaimedIn = nullptr;  // where ClaimFile claimed claimedFile
    std::string claimedFile;
    int registryIndex = -1;
};

// The cells of row of a statistic that may be off (null): a row that adds nothing without it.
inline ZonalStatistic::Row RowOfStatistic(ZonalStatistic* statistic, int row)
{
    return statistic ? statistic->RowOf(row) : ZonalStatistic::Row();
}
