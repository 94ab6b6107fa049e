// The zone grid: its header, which fixes the geometry of every grid of the run, and the
// ranking of its codes into the zone table with the column range of every row.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/rank_zero.h"
#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/input_origin.h"
#include "framework/signal_handling.h"
#include "framework/text_helpers.h"
#include "framework/zone_ranking.h"
#include "setup/model_settings.h"
#include "setup/standard_grids.h"

namespace {

constexpr int OpenError = 21;
constexpr int HeaderError = 22;
constexpr int CloseError = 23;
constexpr double LargestCount = 2147483647.0;  // rows or columns an int can count

// SIGINT is ignored while the header is read and set to its default action afterwards.
class IgnoredCtrlC {
public:
    IgnoredCtrlC() { IgnoreCtrlC(); }
    ~IgnoredCtrlC() { ResetCtrlCHandler(); }
    IgnoredCtrlC(const IgnoredCtrlC&) = delete;
    IgnoredCtrlC& operator=(const IgnoredCtrlC&) = delete;
};

// The twelve header values of the file, read as an ASCII, binary double or binary float
// header; returns the form found, the file positioned after the header.
GridFileFormat ReadHeaderValues(ModelSettings& settings, std::FILE* file, const std::string& name, double header[GridHeaderValues])
{
    // The forms every grid reader recognises ("ncol" or "NCOL", a byte order mark before it).
    if (RecogniseGridFormat(file, header) == AsciiGridFile) {
        if (std::string found; const int failed = ReadAsciiGridHeader(file, header, &found))
            settings.Fatal("FATAL: error reading " + name + ": value #" + std::to_string(failed) + " of the header: " +
                               found + " stands where a key and its number belong (" + HeaderKeysText + ")",
                           HeaderError);
        return AsciiGridFile;
    }
    if (std::fread(header, sizeof(double), GridHeaderValues, file) == GridHeaderValues &&
        header[5] == BinaryNodataMark) {
        std::rewind(file);
        if (std::fread(header, sizeof(double), GridHeaderValues, file) != GridHeaderValues)
            settings.Fatal("FATAL: error reading double value from the header of " + name, HeaderError);
        return DoubleGridFile;
    }
    std::rewind(file);
    float floats[6] = {};
    if (std::fread(floats, sizeof(float), 6, file) != 6 || floats[5] != static_cast<float>(BinaryNodataMark))
        settings.Fatal("FATAL: could not recognise file format (ascii, double or double) for " + name, HeaderError);
    std::rewind(file);
    if (const int missing = ReadFloatHeader(file, header))
        settings.Fatal("FATAL: error reading double value #" + std::to_string(missing) + " from the header of " + name,
                       HeaderError);
    return FloatGridFile;
}

// Rows and columns must be counts an int holds, the cells must have a size, the corners and
// the nodata value must be numbers, and the file must hold the values of its rows, or no grid
// of the run could be laid out.
void CheckGeometry(ModelSettings& settings, std::FILE* file, GridFileFormat format, const std::string& name,
                   const double header[GridHeaderValues])
{
    const bool counts = header[0] >= 1.0 && header[0] < LargestCount && header[1] >= 1.0 && header[1] < LargestCount;
    if (!counts || !(header[4] > 0.0) || !std::isfinite(header[4]))
        settings.Fatal("FATAL: error reading " + name + ": the header gives no raster (ncols " +
                           std::to_string(header[0]) + ", nrows " + std::to_string(header[1]) + ", cellsize " +
                           std::to_string(header[4]) + ")",
                       HeaderError);
    const char* const keys[] = {"xllcorner", "yllcorner", "nodata_value"};
    const int positions[] = {2, 3, 5};
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(header[positions[i]]))
            settings.Fatal("FATAL: error reading " + name + ": the header's " + keys[i] + " " +
                               LogNumber(header[positions[i]]) + " is not a finite number",
                           HeaderError);
    if (!FileCanHoldValues(file, format, std::floor(header[0]) * std::floor(header[1])))
        settings.Fatal(FileTooShortMessage(name, header), HeaderError);
}

// Rank 0: the first and last column of every row whose zone value is not nodata; {0, -1}
// for a row without such a cell.
void FindColumnRanges(double** zones, int columns, int rows, double nodataValue, int (*ranges)[2])
{
    for (int r = 0; r <= rows; ++r) {
        ranges[r][0] = 0;
        ranges[r][1] = -1;
    }
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            if (zones[r][c] == nodataValue) continue;
            if (ranges[r][1] < 0) ranges[r][0] = c;
            ranges[r][1] = c;
        }
}

}  // namespace

void ModelSettings::ReadZoneGridHeader(int& columns, int& rows, double& xll, double& yll, double& size,
                                       double& nodataValue)
{
    const IgnoredCtrlC signals;
    const std::string given = gridMemory[1].fileName.value_or("");
    std::string name = given;
    if (name.size() > MaxFileNameLength) Fatal("FATAL: file name too long: " + name, 17);
    char buffer[MaxFileNameLength + 1] = {};
    std::strcpy(buffer, name.c_str());
    PrependDefaultPath(this, InitialStateDirectory, buffer);
    name = buffer;

    FilePointer file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        const InputOrigin origin(*this, standard_grids::GridOrigin(*this, 1));
        Fatal("FATAL: error opening " + name + WhereLookedFor(*this, given), OpenError);
    }
    const GridFileFormat format = ReadHeaderValues(*this, file.get(), name, gridHeader);
    CheckGeometry(*this, file.get(), format, name, gridHeader);
    columns = static_cast<int>(gridHeader[0]);
    rows = static_cast<int>(gridHeader[1]);
    xll = gridHeader[2];
    yll = gridHeader[3];
    size = gridHeader[4];
    nodataValue = gridHeader[5];
    if (!CloseFile(file)) Fatal("FATAL: error closing grid " + name, CloseError);
}

void ModelSettings::RankZones(GridEntry* grids, double** cellWeights, int columns, int rows, double nodataValue)
{
    const std::string fileName = grids[1].fileName.value_or("");
    std::unique_ptr<int[][2]> ranges;
    try {
        ranges.reset(new int[static_cast<std::size_t>(rows) + 1][2]);
    } catch (const std::bad_alloc&) {
        memory_error(1);
    }
    zone_ranking::Ranking ranking;
    OnRankZero(mpiRank, mpiSize, [&] {
        if (log) *log << "ranking zones from " << fileName << " for " << ModuleName << "[end-entry]";
        FindColumnRanges(grids[1].grid, columns, rows, nodataValue, ranges.get());
        zone_ranking::RankedCells cells;
        cells.mask = cells.values = grids[1].grid;
        cells.nrows = rows;
        cells.columnRanges = ranges.get();
        cells.nodata = nodataValue;
        cells.weights = cellWeights;
        cells.cellsize = cellsize;
        zone_ranking::RankingRules rules;
        rules.codeOf = zone_ranking::WholeCode;
        rules.invalidCode = "FATAL: invalid zone code in " + fileName +
                            "!\n (codes has to be whole numbers between 0 and " +
                            std::to_string(zone_ranking::HighestCode) + ")!";
        rules.tooManyCodes =
            "FATAL: too much zones in " + fileName + ", (max. " + std::to_string(rules.mostCodes) + ")!";
        rules.noCells = "FATAL: all cells in the zone grid " + fileName + " are NODATA!";
        ranking = zone_ranking::RankCells(*this, cells, rules);
    });
    zone_ranking::Broadcast(ranking, mpiRank, mpiSize);
    if (mpiSize > 1) {
        MPI_Bcast(ranges.get(), 2 * (rows + 1), MPI_INT, 0, MPI_COMM_WORLD);
        if (mpiRank != 0)
            for (int r = 0; r <= rows; ++r)
                if (r < firstRow || r > lastRow) {
                    ranges[r][0] = 0;
                    ranges[r][1] = -1;
                }
    }
    zoneRecords = std::move(ranking.records);
    zoneCodes = std::move(ranking.codeTable);
    columnRanges = std::move(ranges);
    zoneTable = zoneRecords.data();
    zoneIndexOfCode = zoneCodes.data();
    rowColumnRanges = columnRanges.get();
    zoneCount = ranking.count;
    maxZoneCode = ranking.highestCode;
}
