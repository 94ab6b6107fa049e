// Code checks of the land-use and soil grids: rank 0 checks that every code inside the
// catchment has a table entry and replaces each code by the index of its entry, in one pass
// over the raster; the other processes then receive their rows. With a multilayer land-use
// table the layer codes are checked and converted too, and one grid per land-use layer is
// made.
#include <algorithm>
#include <climits>
#include <exception>
#include <mpi.h>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/rank_zero.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "setup/model_settings.h"

namespace {

constexpr int NoFreeEntryError = 12;
constexpr int MissingLanduseCode = 31;
constexpr int MissingMultilayerCode = 311;
constexpr int BadLayerCode = 312;
constexpr int MissingSoilCode = 32;
constexpr double MissingLayer = -9999.0;  // a layer code of a land use with fewer layers
const char* const Rule = "-----------------------------------------------------------------------\n";

// Table codes by value: whether an entry has the code, and the index that a cell holding
// exactly that code is given (the last entry l with the code, among those whose code is not l
// itself; 0 when the cell keeps its value).
class CodeLookup {
public:
    struct Slot {
        int code;
        int index;
    };
    explicit CodeLookup(const std::vector<int>& codes)  // codes[1..count]
    {
        std::vector<Slot> all;
        for (int l = 1; l < static_cast<int>(codes.size()); ++l) all.push_back({codes[l], codes[l] != l ? l : 0});
        std::stable_sort(all.begin(), all.end(), [](const Slot& a, const Slot& b) { return a.code < b.code; });
        for (const Slot& s : all) {
            if (slots.empty() || slots.back().code != s.code)
                slots.push_back(s);
            else
                slots.back().index = std::max(slots.back().index, s.index);
        }
    }
    // The slot of code, or null.
    const Slot* Find(int code) const
    {
        auto it = std::lower_bound(slots.begin(), slots.end(), code, [](const Slot& s, int c) { return s.code < c; });
        return it != slots.end() && it->code == code ? &*it : nullptr;
    }
    bool Known(int code) const { return Find(code) != nullptr; }

private:
    std::vector<Slot> slots;  // ascending codes
};

// A value that is a whole number an int holds: a code of 1.5 is none of the table's codes,
// not code 1.
bool WholeCode(double value, int& code)
{
    if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0)) return false;
    code = static_cast<int>(value);
    return value == code;
}

struct CodeFailure {
    int row = INT_MAX, column = INT_MAX;
    bool Failed() const { return row != INT_MAX; }
};

// Rank 0's pass over the whole raster: every zone cell must hold a known code (a whole
// number) and gets the index of its entry; a cell outside the catchment whose value equals a
// code exactly gets that index too. Returns the first zone cell, in scan order, whose code
// is unknown.
CodeFailure ReplaceCodes(double** grid, double** zone, int nrows, int ncols, double nodata, const CodeLookup& lookup)
{
    CodeFailure first;
#pragma omp parallel for schedule(runtime)
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            const double value = grid[r][c];
            int code = 0;
            const bool whole = WholeCode(value, code);
            const CodeLookup::Slot* slot = whole ? lookup.Find(code) : nullptr;
            if (zone[r][c] > nodata) {
                if (!slot) {
#pragma omp critical(code_failure)
                    if (r < first.row || (r == first.row && c < first.column)) first = {r, c};
                    break;
                }
                grid[r][c] = slot->index ? slot->index : code;
            } else if (slot && slot->index && value == code) {
                grid[r][c] = slot->index;
            }
        }
    }
    return first;
}

std::vector<int> LanduseCodes(const ModelSettings& settings)
{
    const int count = settings.landuseTable ? settings.landuseTable[0].code : 0;
    std::vector<int> codes(static_cast<std::size_t>(count) + 1, 0);
    for (int l = 1; l <= count; ++l) codes[l] = settings.landuseTable[l].code;
    return codes;
}

// Step 4 of the land-use check: the layer codes of the multilayer table, checked against
// the land-use table and replaced by its indices.
void ConvertLayerCodes(ModelSettings& settings)
{
    MultilayerLanduseEntry* table = settings.multilayerLanduseTable;
    const int count = table[0].code;
    const std::vector<int> codes = LanduseCodes(settings);
    const CodeLookup lookup(codes);
    for (int l = 1; l <= count; ++l) {
        const MultilayerLanduseEntry& e = table[l];
        for (int m = 1; m <= e.LanduseLayerCount; ++m) {
            const int h = e.LanduseLayerCodes[m];
            if (h > settings.nodata && !lookup.Known(h))
                settings.Fatal(std::string("FATAL: \n") + Rule + "Error: not all layer codes from landuse " +
                                   std::to_string(e.code) +
                                   " from MultiLayer_Landuse-Table\nare present in the landuse-table in the control "
                                   "file: Here, code " +
                                   std::to_string(h) + " is missing.\n" + Rule + "\n",
                               BadLayerCode);
            if (!(h > settings.nodata) && m == 1)
                settings.Fatal(std::string("FATAL: \n\n") + Rule +
                                   "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid "
                                   "entry (not 9999 or larger):\nHere, line " +
                                   std::to_string(l) + " contains " + std::to_string(h) + " as first layer code.\n" +
                                   Rule + "\n",
                               BadLayerCode);
        }
    }
    for (int f = 1; f < static_cast<int>(codes.size()); ++f) {
        const int g = codes[f];
        if (g == f) continue;
        for (int l = 1; l <= count; ++l) {
            MultilayerLanduseEntry& e = table[l];
            for (int k = 1; k <= e.LanduseLayerCount; ++k) {
                if (e.InputLayerCodes[k] != g) continue;
                e.LanduseLayerCodes[k] = f;
                if (settings.log)
                    *settings.log << "Code replacement in MultiLayer-Landuse " << l << ": changed Layer-Code #" << k
                                  << " from " << g << " to " << f << "[end-entry]";
            }
        }
    }
}

// Logs one line for every entry whose code is not its index.
void LogReplacements(const ModelSettings& settings, const std::vector<int>& codes)
{
    if (!settings.log) return;
    for (int l = 1; l < static_cast<int>(codes.size()); ++l)
        if (codes[l] != l) *settings.log << codes[l] << " replaced by " << l << " ..." << "[end-entry]";
}

}  // namespace

void ModelSettings::CheckLanduseGrid(int index)
{
    if (index) CheckLanduseCodes(index);
}

void ModelSettings::CheckLanduseCodes(int index)
{
    GridEntry& entry = gridMemory[index];
    if (landuseLayers.empty()) landuseLayers.resize(1);
    landuseLayers[0] = entry.grid;
    const bool multilayer = multilayerLanduseTable != nullptr;
    OnRankZero(mpiRank, mpiSize, [&] {
        if (log) *log << "1.: checking codes in land use grid" << "[end-entry]";
        std::vector<int> codes;
        if (multilayer) {
            codes.assign(static_cast<std::size_t>(multilayerLanduseTable[0].code) + 1, 0);
            for (int l = 1; l < static_cast<int>(codes.size()); ++l) codes[l] = multilayerLanduseTable[l].code;
        } else {
            codes = LanduseCodes(*this);
        }
        const CodeFailure failure = ReplaceCodes(entry.grid, gridMemory[1].grid, nrows, ncols, nodata, CodeLookup(codes));
        if (failure.Failed())
            Fatal(std::string("FATAL: \n") + Rule + "land use " + LogNumber(entry.grid[failure.row][failure.column]) +
                      " in grid " + entry.fileName.value_or("") + " (" + entry.identifier.value_or("") + ")\nis not present in the " +
                      (multilayer ? "multilayer-landuse-table" : "land use table") + " in the control file \n" + Rule + "\n",
                  multilayer ? MissingMultilayerCode : MissingLanduseCode);
        if (log) *log << "2.:replacing codes in land use grid " << entry.fileName.value_or("") << "[end-entry]";
        LogReplacements(*this, codes);
        if (multilayer) ConvertLayerCodes(*this);
    });
    const int count = multilayer ? multilayerLanduseTable[0].code : 0;
    for (int l = 1; l <= count && mpiSize > 1; ++l) {
        std::vector<int>& list = multilayerLanduseTable[l].LanduseLayerCodes;
        MPI_Bcast(list.data(), static_cast<int>(list.size()), MPI_INT, 0, MPI_COMM_WORLD);
    }
    MPIScatterGrid(index, nullptr);
    MPIHaloExchange(index, nullptr);
}

void ModelSettings::CheckSoilCodes(int index)
{
    if (!index) return;
    GridEntry& entry = gridMemory[index];
    OnRankZero(mpiRank, mpiSize, [&] {
        if (log) *log << "1.: checking soil type codes" << "[end-entry]";
        const int count = soilTable ? soilTable[0].code : 0;
        std::vector<int> codes(static_cast<std::size_t>(count) + 1, 0);
        for (int k = 1; k <= count; ++k) codes[k] = soilTable[k].code;
        const CodeFailure failure = ReplaceCodes(entry.grid, gridMemory[1].grid, nrows, ncols, nodata, CodeLookup(codes));
        if (failure.Failed())
            Fatal(std::string("FATAL: \n") + Rule + "soil type " + LogNumber(entry.grid[failure.row][failure.column]) +
                      " in grid " + entry.fileName.value_or("") + " (" + entry.identifier.value_or("") +
                      ")\nis not present in the control file \n" + Rule + "\n",
                  MissingSoilCode);
        if (log) *log << "2.:replacing soil type codes " << entry.fileName.value_or("") << "[end-entry]";
        LogReplacements(*this, codes);
    });
    MPIScatterGrid(index, nullptr);
    MPIHaloExchange(index, nullptr);
}

void ModelSettings::CreateLanduseLayerGrids()
{
    const MultilayerLanduseEntry* table = multilayerLanduseTable;
    const int layers = table && table[0].code >= 1 ? table[1].LanduseLayerCount : 0;
    const int landuseIndex = FindGrid("landuse", false);
    landuseLayers.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    if (!landuseIndex) return;
    double** landuse = gridMemory[landuseIndex].grid;
    landuseLayers[0] = landuse;
    const int first = FirstFreeEntry();
    if (!first)
        Fatal("FATAL: no free grid found in memory (at position " + std::to_string(GridMemoryTable::GridMemorySize - 1) +
                  ")\n",
              NoFreeEntryError);
    const HeldRows rows = SettingsRows();
    double** zone = gridMemory[1].grid;
    for (int layer = 1; layer <= layers; ++layer) {
        const std::string name = "landuse" + std::to_string(layer);
        const int index = first + layer - 1;
        double** grid = AddSettingsGrid(index, name, name.c_str(), rows);
#pragma omp parallel for schedule(runtime)
        for (int r = rows.first; r <= rows.last; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const bool own = zone[r][c] > nodata && (!MPIRegions || MPIRegions[r][c] == mpiRank);
                if (!own) {
                    grid[r][c] = nodata;
                    continue;
                }
                const MultilayerLanduseEntry& e = table[static_cast<int>(landuse[r][c])];
                grid[r][c] = layer <= e.LanduseLayerCount ? e.LanduseLayerCodes[layer] : MissingLayer;
            }
        MPIHaloExchange(index, nullptr);
        landuseLayers[layer] = grid;
    }
}

void ModelSettings::CheckIrrigationCodes(int index)
{
    const GridEntry& entry = gridMemory[index];
    OnRankZero(mpiRank, mpiSize, [&] {
        IrrigationGrid grid;
        grid.codes = entry.grid;
        grid.zones = gridMemory[1].grid;
        grid.firstRow = 1;
        grid.lastRow = nrows;
        grid.firstColumn = 1;
        grid.lastColumn = ncols;
        grid.nodata = nodata;
        grid.fileName = entry.fileName.value_or("");
        grid.identifier = entry.identifier.value_or("");
        CheckIrrigationGrid(*this, irrigationEntries, grid);
    });
    MPIScatterGrid(index, nullptr);
    MPIHaloExchange(index, nullptr);
}
