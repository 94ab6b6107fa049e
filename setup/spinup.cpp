// The SpinUp settings of [SpinUp] and the hydrologic response units: cells whose classes of
// the listed grids agree form one unit, computed once at its master cell while the model
// spins up. Without classification lines a given grid "HydrologicResponseUnits" is
// renumbered. Each process classifies its own cells; rank 0 then numbers the units of all
// processes in the scan order of the whole grid, so that ids and master cells are those of a
// run on one process, whatever the number of processes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mpi.h>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/mpi_grid_distribution.h"
#include "setup/grid_value_ranges.h"
#include "setup/model_settings.h"
#include "setup/hru_entry.h"

namespace {

constexpr int ControlFileFault = 17;
constexpr int NoFreeEntryError = 12;
constexpr int MissingHRUGrid = 1030;
constexpr int TooManyClasses = 1031;
constexpr double LargestClass = 9999.0;
constexpr int TextCapacity = 1201;
const char* const UnitsIdentifier = "HydrologicResponseUnits";
const char* const MasterIdentifier = "MasterHydrologicResponseUnits";
const char* const UnitsFile = "All_HydrologicResponseUnits";
const char* const MasterFile = "Master_HydrologicResponseUnits";

// One classification line of [SpinUp].
struct Classification {
    std::string identifier;
    double** grid = nullptr;
    double width = 1.0;
    bool squareRoot = false;
};

// The units of one process while they are formed: the list (element 0 the dummy) and the
// unit of every key.
class UnitList {
public:
    UnitList() { units.push_back(std::make_unique<HRUEntry>()); }
    // The id of key's unit; a new key makes a unit whose master cell is (row, column).
    unsigned long IdOf(const std::string& key, int row, int column, bool& isNew)
    {
        const auto found = ids.find(key);
        isNew = found == ids.end();
        if (!isNew) return found->second;
        auto unit = std::make_unique<HRUEntry>();
        unit->id = static_cast<unsigned long>(units.size());
        unit->key = key;
        unit->row = row;
        unit->column = column;
        ids.emplace(key, unit->id);
        units.push_back(std::move(unit));
        return units.back()->id;
    }
    // The id of key's unit, 0 when there is none.
    unsigned long Find(const std::string& key) const
    {
        const auto found = ids.find(key);
        return found == ids.end() ? 0 : found->second;
    }
    const HRUEntry& Unit(unsigned long id) const { return *units[id]; }
    std::size_t Size() const { return units.size(); }
    // Hands the entries over to list, which owns them afterwards.
    void HandOver(std::vector<HRUEntry*>& list)
    {
        list.clear();
        list.reserve(units.size());
        for (std::unique_ptr<HRUEntry>& unit : units) list.push_back(unit.release());
        units.clear();
    }

private:
    std::vector<std::unique_ptr<HRUEntry>> units;
    std::unordered_map<std::string, unsigned long> ids;
};

int ReadInt(ModelSettings& settings, const char* what)
{
    return static_cast<int>(settings.ReadInteger(settings.ControlFile, what, settings.lineBuffer1));
}

// A count of the section (key, with the text "<key> not found" when it is missing), within
// the range the table of documented ranges gives the key.
int ReadCount(ModelSettings& settings, const std::string& key)
{
    const long value = settings.ReadInteger(settings.ControlFile, (key + " not found").c_str(), settings.lineBuffer1,
                                            LONG_MIN, LONG_MAX);
    settings.CheckSectionValue(key.c_str(), static_cast<double>(value), DocumentedKeyRange("[SpinUp]", key));
    return static_cast<int>(value);
}

// The lines are read one by one: a count larger than the lines given fails at the first line
// missing, before anything is sized by it.
std::vector<Classification> ReadClassifications(ModelSettings& settings, int count)
{
    std::vector<Classification> lines;
    for (int i = 0; i < count; ++i) {
        Classification& line = lines.emplace_back();
        char identifier[TextCapacity] = {};
        char transform[TextCapacity] = {};
        if (std::fscanf(settings.ControlFile, "%1200s", identifier) != 1 ||
            !settings.ScanReal(settings.ControlFile, line.width, "the class width") ||
            std::fscanf(settings.ControlFile, "%1200s", transform) != 1)
            settings.ControlFileError(" error reading HRU defintions ", "");
        if (!std::fgets(settings.lineBuffer1, sizeof settings.lineBuffer1, settings.ControlFile))
            settings.lineBuffer1[0] = '\0';
        if (!(line.width != 0.0 && std::isfinite(line.width))) {
            char width[32];
            std::snprintf(width, sizeof width, "%g", line.width);
            settings.Fatal(std::string("FATAL: [SpinUp]: class width ") + width + " of grid " + identifier +
                               " must be a number other than 0",
                           ControlFileFault);
        }
        line.identifier = identifier;
        line.squareRoot = std::string(transform).find("sqrt") != std::string::npos;
        const std::string bracketed = "[" + line.identifier + "]";
        line.grid = settings.gridMemory[settings.RequireOneOf3Grids(identifier, bracketed.c_str(), identifier)].grid;
    }
    return lines;
}

// A grid over the rows this process holds, filled with nodata and registered in the first
// free entry, whose index is returned.
int NewUnitGrid(ModelSettings& settings, const char* fileName, const char* identifier, const char* what)
{
    const int index = settings.FirstFreeEntry();
    if (!index)
        settings.Fatal(std::string("FATAL: when trying to create ") + what +
                           " grid: no free grid found in memory (max position " +
                           std::to_string(GridMemoryTable::GridMemorySize - 1) + ")",
                       NoFreeEntryError);
    const ModelSettings::HeldRows rows = settings.SettingsRows();
    double** grid = settings.AddSettingsGrid(index, fileName, identifier, rows);
    for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= settings.ncols; ++c) grid[r][c] = settings.nodata;
    return index;
}

// Closes the control file when it is left open by a failure.
class ControlFileGuard {
public:
    explicit ControlFileGuard(ModelSettings& settings) : settings(settings) {}
    ~ControlFileGuard()
    {
        if (settings.ControlFile) std::fclose(settings.ControlFile);
        settings.ControlFile = nullptr;
    }
    ControlFileGuard(const ControlFileGuard&) = delete;
    ControlFileGuard& operator=(const ControlFileGuard&) = delete;

private:
    ModelSettings& settings;
};

// Appends a class number as "%04.0lf" prints it, followed by an apostrophe.
void AppendClass(std::string& key, double classNumber)
{
    char piece[32];
    if (classNumber >= -999.0 && classNumber <= 9999.0) {
        int n = static_cast<int>(classNumber);
        const bool negative = n < 0;
        if (negative) n = -n;
        char* end = piece + sizeof piece;
        char* p = end;
        *--p = '\'';
        const int digits = negative ? 3 : 4;
        for (int i = 0; i < digits || n > 0; ++i, n /= 10) *--p = static_cast<char>('0' + n % 10);
        if (negative) *--p = '-';
        key.append(p, end);
        return;
    }
    std::snprintf(piece, sizeof piece, "%04.0lf'", classNumber);
    key += piece;
}

// Columns of the row's column range.
struct Columns {
    int first, last;
};
Columns RangeOf(const ModelSettings& settings, int row)
{
    if (!settings.rowColumnRanges) return {1, 0};
    return {std::max(1, settings.rowColumnRanges[row][0]), std::min(settings.ncols, settings.rowColumnRanges[row][1])};
}

// A cell a process numbered, with the id of its unit in that process's list.
struct NumberedCell {
    int row, column;
    unsigned long id;
};

void Classify(ModelSettings& settings, const std::vector<Classification>& lines, double** units, double** masters,
              UnitList& list, std::vector<NumberedCell>& numbered)
{
    const double nd = settings.nodata;
    double** zone = settings.gridMemory[1].grid;
    const double rank = settings.mpiRank;
    const ModelSettings::HeldRows rows = settings.SettingsRows();
    std::string key;
    char piece[64];
    for (int r = rows.first; r <= rows.last; ++r) {
        const Columns columns = RangeOf(settings, r);
        for (int c = columns.first; c <= columns.last; ++c) {
            units[r][c] = masters[r][c] = nd;
            key.clear();
            if (lines.front().grid[r][c] == nd) continue;
            for (std::size_t g = 0; g < lines.size(); ++g) {
                if (zone[r][c] == nd || (settings.MPIRegions && settings.MPIRegions[r][c] != rank)) break;
                units[r][c] = 0.0;
                const Classification& line = lines[g];
                double v = line.grid[r][c];
                if (line.squareRoot) v = std::sqrt(std::fabs(v));
                const double classNumber = std::floor(v / line.width);
                if (classNumber > LargestClass) {
                    std::snprintf(piece, sizeof piece, "%g", classNumber);
                    settings.Fatal(std::string("FATAL: Creating HRUs resulted in a re-classify result of ") + piece +
                                       " for grid " + line.identifier + " at row=" + std::to_string(r) +
                                       " and col=" + std::to_string(c) +
                                       ". Only 10'000 Classes are allowed for each grid. Choose a larger class width "
                                       "or use lg2 spacing to reduce the amount of HRUs.",
                                   TooManyClasses);
                }
                AppendClass(key, classNumber);
                if (g + 1 < lines.size() && lines[g + 1].grid[r][c] == nd) break;
            }
            if (units[r][c] != 0.0) continue;
            bool isNew = false;
            numbered.push_back({r, c, list.IdOf(key, r, c, isNew)});
        }
    }
}

// Every cell of the rows' column ranges takes part, nodata cells too: its owner numbers it,
// and rank 0, which holds every row, numbers the cells that belong to no process.
void Renumber(ModelSettings& settings, double** units, UnitList& list, std::vector<NumberedCell>& numbered)
{
    double** regions = settings.MPIRegions;
    const bool rankZero = settings.mpiRank == 0;
    const int first = regions && rankZero ? 1 : settings.firstRow;
    const int last = regions && rankZero ? settings.nrows : settings.lastRow;
    std::string key;
    char piece[64];
    for (int r = first; r <= last; ++r) {
        const Columns columns = RangeOf(settings, r);
        for (int c = columns.first; c <= columns.last; ++c) {
            if (regions) {
                const int owner = mpi_distribution::OwnerRank(regions[r][c], settings.mpiSize);
                if (owner != settings.mpiRank && !(rankZero && owner < 0)) continue;
            }
            std::snprintf(piece, sizeof piece, "%0.lf", units[r][c]);
            key = piece;
            bool isNew = false;
            numbered.push_back({r, c, list.IdOf(key, r, c, isNew)});
        }
    }
}

// Appends a unit as {row, column, key length} and the key's characters.
void PackUnit(std::vector<char>& bytes, int row, int column, const std::string& key)
{
    const int head[3] = {row, column, static_cast<int>(key.size())};
    const char* start = reinterpret_cast<const char*>(head);
    bytes.insert(bytes.end(), start, start + sizeof head);
    bytes.insert(bytes.end(), key.begin(), key.end());
}

// Calls take(row, column, key) for every unit packed in bytes, in packing order.
template <typename Take>
void UnpackUnits(const std::vector<char>& bytes, Take take)
{
    std::string key;
    for (std::size_t at = 0; at + 3 * sizeof(int) <= bytes.size();) {
        int head[3];
        std::memcpy(head, bytes.data() + at, sizeof head);
        at += sizeof head;
        key.assign(bytes.data() + at, static_cast<std::size_t>(head[2]));
        at += static_cast<std::size_t>(head[2]);
        take(head[0], head[1], key);
    }
}

// Rank 0 receives the packed units of every process, in rank order.
std::vector<char> GatherUnits(const std::vector<char>& own, int rank, int size)
{
    const int length = static_cast<int>(own.size());
    std::vector<int> lengths(static_cast<std::size_t>(size), 0), offsets(static_cast<std::size_t>(size), 0);
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<char> all;
    if (rank == 0) {
        for (int p = 1; p < size; ++p) offsets[p] = offsets[p - 1] + lengths[p - 1];
        all.resize(static_cast<std::size_t>(offsets[size - 1] + lengths[size - 1]));
    }
    MPI_Gatherv(own.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(), MPI_CHAR, 0,
                MPI_COMM_WORLD);
    return all;
}

// Rank 0: every key once, at the first cell any process found it in row-major order, and
// the keys in the order of those cells, which is the order a single scan creates them in.
std::vector<char> UnitsInScanOrder(const std::vector<char>& gathered)
{
    std::unordered_map<std::string, std::pair<int, int>> masters;
    UnpackUnits(gathered, [&](int row, int column, const std::string& key) {
        const auto inserted = masters.emplace(key, std::make_pair(row, column));
        if (!inserted.second) inserted.first->second = std::min(inserted.first->second, std::make_pair(row, column));
    });
    std::vector<std::tuple<int, int, const std::string*>> order;
    order.reserve(masters.size());
    for (const auto& unit : masters) order.emplace_back(unit.second.first, unit.second.second, &unit.first);
    std::sort(order.begin(), order.end());
    std::vector<char> bytes;
    for (const auto& unit : order) PackUnit(bytes, std::get<0>(unit), std::get<1>(unit), *std::get<2>(unit));
    return bytes;
}

// Replaces the units each process formed by the units of the whole grid numbered in scan
// order (collective): the processes' units meet on rank 0, every process receives the
// numbered list, and its numbered cells take the new ids and mark the master cells they hold.
void NumberAcrossProcesses(ModelSettings& settings, UnitList& local, const std::vector<NumberedCell>& numbered,
                           double** units, double** masters, UnitList& all)
{
    std::vector<char> own;
    for (unsigned long id = 1; id < local.Size(); ++id) {
        const HRUEntry& unit = local.Unit(id);
        PackUnit(own, unit.row, unit.column, unit.key);
    }
    std::vector<char> list;
    if (settings.mpiRank == 0)
        list = UnitsInScanOrder(GatherUnits(own, 0, settings.mpiSize));
    else
        GatherUnits(own, settings.mpiRank, settings.mpiSize);
    int length = static_cast<int>(list.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    list.resize(static_cast<std::size_t>(length));
    MPI_Bcast(list.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);

    bool isNew = false;
    UnpackUnits(list, [&](int row, int column, const std::string& key) { all.IdOf(key, row, column, isNew); });
    std::vector<unsigned long> renumbered(local.Size(), 0);
    for (unsigned long id = 1; id < local.Size(); ++id) renumbered[id] = all.Find(local.Unit(id).key);
    for (const NumberedCell& cell : numbered) {
        const unsigned long id = renumbered[cell.id];
        const HRUEntry& unit = all.Unit(id);
        units[cell.row][cell.column] = static_cast<double>(id);
        const bool master = unit.row == cell.row && unit.column == cell.column;
        masters[cell.row][cell.column] = master ? static_cast<double>(id) : settings.nodata;
    }
}

// Every process writes its grids with its rank in the name; rank 0 then writes the
// gathered grids under the plain names.
void WriteUnitGrids(ModelSettings& settings, const int indexes[2], const char* const names[2])
{
    const bool ascii = settings.WriteAsciiGrids, precise = settings.WriteDoubleGrids, netcdf = settings.WriteNetcdfGrids;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", settings.mpiRank);
    for (int k = 0; k < 2; ++k)
        settings.WriteGrid((std::string(names[k]) + suffix).c_str(), settings.gridMemory[indexes[k]].grid, ascii, precise,
                           netcdf);
    for (int k = 0; k < 2; ++k) {
        settings.MPIGatherGrid(indexes[k], nullptr);
        if (settings.mpiRank == 0) settings.WriteGrid(names[k], settings.gridMemory[indexes[k]].grid, ascii, precise, netcdf);
    }
}

}  // namespace

void ModelSettings::CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCnt,
                               std::vector<HRUEntry*>& responseUnits)
{
    if (log) *log << "DEBUG: Creating HRUs" << "[end-entry]";
    UnitList list;
    MPI_Comm_rank(MPI_COMM_WORLD, &mpiRank);
    MPI_Comm_size(MPI_COMM_WORLD, &mpiSize);
    spinUpSwitch = doTemperaturePreSpinUp = repeatCnt = 0;
    OpenControlFile("FATAL: Error opening ");
    const ControlFileGuard guard(*this);
    if (!FindSection("[SpinUp]", false)) {
        CloseControlFile();
        list.HandOver(responseUnits);
        return;
    }
    const int switchValue = ReadInt(*this, "SpinUp-switch not found");
    if (switchValue == 0) {
        CloseControlFile();
        list.HandOver(responseUnits);
        return;
    }
    const int preSpinUp = ReadInt(*this, "doTemperaturePreSpinUp not found");
    const int repeats = ReadCount(*this, "repeatCnt");
    const int gridCount = ReadCount(*this, "numGrids");

    int indexes[2] = {0, 0};
    const char* names[2] = {UnitsFile, MasterFile};
    UnitList local;
    std::vector<NumberedCell> numbered;
    if (gridCount > 0) {
        const std::vector<Classification> lines = ReadClassifications(*this, gridCount);
        indexes[0] = NewUnitGrid(*this, UnitsFile, UnitsIdentifier, "HRU");
        indexes[1] = NewUnitGrid(*this, MasterFile, MasterIdentifier, "HRU");
        Classify(*this, lines, gridMemory[indexes[0]].grid, gridMemory[indexes[1]].grid, local, numbered);
        CloseControlFile();
    } else {
        CloseControlFile();
        indexes[0] = FindGrid(UnitsIdentifier, false);
        if (!indexes[0])
            Fatal(std::string("FATAL: standard grid with identifier ") + UnitsIdentifier +
                      " not found (Hydrologic Respond Units, HRU; used for SpinUp mode)",
                  MissingHRUGrid);
        indexes[1] = NewUnitGrid(*this, MasterIdentifier, MasterIdentifier, "HRUMaster");
        names[1] = MasterIdentifier;
        Renumber(*this, gridMemory[indexes[0]].grid, local, numbered);
    }
    NumberAcrossProcesses(*this, local, numbered, gridMemory[indexes[0]].grid, gridMemory[indexes[1]].grid, list);
    WriteUnitGrids(*this, indexes, names);
    spinUpSwitch = switchValue;
    doTemperaturePreSpinUp = preSpinUp;
    repeatCnt = repeats;
    list.HandOver(responseUnits);
}
