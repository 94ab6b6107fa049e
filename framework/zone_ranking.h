#pragma once
#include <functional>
#include <string>
#include <vector>

#include "framework/zone_record.h"

class MemoryHandling;

// Ranking of the codes of a zone grid (or of a grid of regions over the zone cells) into a
// table of records in rising code order with a code-to-index table: the one mechanism behind
// the zone table of the run, the zone tables of the modules and the region table.
namespace zone_ranking {

constexpr int HighestCode = 32767;
constexpr double SquareMetresPerSquareKilometre = 1000000.0;

// Code of a grid value: truncated toward zero, or rounded to the nearest whole number; -1
// when that lies outside 0..HighestCode (or the value is no number).
int TruncatedCode(double value);
int RoundedCode(double value);
// The code of a whole value, -1 for a value with a fraction (2.5 is no code 2) or out of range.
int WholeCode(double value);

// The cells to rank: within each row's column range, the cells whose mask value differs
// from nodata; their code comes from the value grid (the mask itself for a zone grid).
struct RankedCells {
    double** mask = nullptr;    // [row][column], rows 1..nrows
    double** values = nullptr;  // [row][column], rows 1..nrows
    int nrows = 0;
    const int (*columnRanges)[2] = nullptr;  // rows 0..nrows: first and last column
    double nodata = -9999.0;
    double** weights = nullptr;  // cell weights, or null: 1 for every cell (and for nodata)
    double cellsize = 0.0;       // map units
};

struct RankingRules {
    int (*codeOf)(double value) = TruncatedCode;
    int lowestCode = 0;         // lower codes are refused like codes above HighestCode
    int mostCodes = 16000;      // distinct codes allowed
    bool recordValue = true;    // zoneCode: the first cell value of the code, else the code
    std::string invalidCode;    // FATAL entries: a refused code (3), too many codes (4),
    std::string tooManyCodes;   // no cell or no weight (7)
    std::string noCells;
};

// Records 1..count in rising code: zoneCode, sx = cells, n = RelCellSum = weight sum,
// rel = n / total weight. Record 0 holds zeros and rel = total weight * cellsize^2 / 10^6
// (km2 for cells in metres). codeTable maps codes 0..highestCode to record indexes (0: none).
struct Ranking {
    std::vector<ZoneRecord> records;
    std::vector<int> codeTable;
    int count = 0;
    int highestCode = 0;
};

// Ranks the cells on the calling process; failures write their entry through owner and
// throw 3, 4 or 7 (81 when memory runs out).
Ranking RankCells(MemoryHandling& owner, const RankedCells& cells, const RankingRules& rules);


// Gives every process rank 0's ranking. Collective when size > 1.
void Broadcast(Ranking& ranking, int rank, int size);

}  // namespace zone_ranking
