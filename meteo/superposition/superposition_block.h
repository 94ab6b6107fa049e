#pragma once
#include <string>
#include <vector>

class DiagnosticsLog;

// The text of one entity block of the regional superposition: a name in front of "{", then
// per input grid "entityinputgrid", "regions" and "weights", and after the last input
// "outputgrid", "writecode", "outputtable" and "statcode", each key followed by "=", its
// value and ";".

// The region table of the run.
struct RegionTable {
    int count = 0;                    // regions
    int maxCode = 0;                  // largest region code
    const int* rankOfCode = nullptr;  // 0..maxCode: rank 1..count in ascending code order, 0 none
    int Rank(long code) const { return code >= 1 && code <= maxCode ? rankOfCode[code] : 0; }
    // Rank of a grid value truncated toward zero; 0 for a value that is no region code.
    int RankOfValue(double value) const
    {
        return value >= 1.0 && value < maxCode + 1.0 ? rankOfCode[static_cast<int>(value)] : 0;
    }
};

struct SuperpositionInput {
    std::string gridName;         // identifier of the input grid in the grid memory
    std::vector<double> weights;  // 1..region count by region rank; element 0 unused
};

struct SuperpositionBlock {
    std::string name;  // the entity, identifier of its result grid
    std::vector<SuperpositionInput> inputs;
    std::string outputGrid;
    int writeCode = 0;
    std::string outputTable;
    int statisticCode = 0;
};

// Parses a block; the weights of every region must add up to 1 within 0.0001. Failures are
// logged as one "FATAL: " entry naming moduleName and the entity and thrown as KelvoError:
// 134 (region list), 135 (weight list or sums), 17 (no "{", or an output key missing).
SuperpositionBlock ParseSuperpositionBlock(const std::string& text, const RegionTable& regions,
                                           const std::string& moduleName, DiagnosticsLog* log);
