// Per-step output of registered grids and stacks by their four-digit write codes: the
// current grid under its output, dated or ".filled" name, period sums and means, the
// minimum and maximum over the run and vegetation-period sums and means. Period ends follow
// the Gregorian calendar; values equal to nodata enter no statistic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <mpi.h>

#include "framework/calendar.h"
#include "framework/distributed_ascii_grid.h"
#include "framework/grid_file_batch.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/output_cells.h"
#include "framework/output_names.h"
#include "framework/period_statistics.h"

namespace {

constexpr int HighestIndex = GridMemoryTable::GridMemorySize - 1;
constexpr int MissingGrid = 33;  // a grid the output needs is not in the grid memory
constexpr std::size_t StackStemLength = 4;

}  // namespace

// What the per-step output keeps beside the grid entries of one object.
class GridOutputState {
public:
    // Per-entry state that the grid entries do not hold.
    struct EntryState {
        double** countedSum = nullptr;  // the sum grid the counts belong to
        long firstRow = 1, lastRow = 0;
        std::vector<std::uint32_t> counts;      // values added per cell since the period began
        long lastPeriodEndKey = -1;             // date key of the last period file written
        int pass = 0;                           // the SpinUp pass the statistics belong to
        int stackPass = 0;                      // the SpinUp pass of the last stack output
        double** preparedVegetation = nullptr;  // the accumulator whose other cells hold nodata
    };

    // The cells to visit, found again only when the zone grid, the column ranges or the
    // region grid changed.
    const OutputCells& Cells(const ModelObject& object, bool ownCellsOnly)
    {
        std::unique_ptr<OutputCells>& cells = cellSets[ownCellsOnly ? 1 : 0];
        if (!cells || !cells->Current(object)) {
            cells = std::make_unique<OutputCells>(object, ownCellsOnly);
            ++cellsFound;
        }
        return *cells;
    }
    EntryState& Entry(int index) { return entries[static_cast<std::size_t>(index)]; }
    DistributedAsciiGrid& TextPrinting() { return textPrinting; }

    // A full-size grid (rows 1..nrows, columns 1..ncols) for the copies that grids are written
    // from, with every cell nodata but the valid cells of cells in rows, which the caller
    // sets. It is kept, so that a copy allocates nothing after the first; as a copy of the
    // same cells and rows changes no other cell, it is filled with nodata only for others.
    double** CopyGrid(const ModelObject& object, const OutputCells& cells, RowSpan rows)
    {
        const CopyKey key{&cells, cellsFound, rows.first, rows.last, object.nrows, object.ncols, object.nodata};
        if (copyRows.empty() || !(key == copyKey)) {
            const auto stride = static_cast<std::size_t>(object.ncols) + 1;
            copyValues.assign(static_cast<std::size_t>(object.nrows) * stride, object.nodata);
            copyRows.assign(static_cast<std::size_t>(object.nrows) + 1, nullptr);
            for (std::size_t r = 1; r < copyRows.size(); ++r) copyRows[r] = copyValues.data() + (r - 1) * stride;
            copyKey = key;
        }
        return copyRows.data();
    }

private:
    // What the copy grid holds the cells of.
    struct CopyKey {
        const OutputCells* cells;
        long cellsFound, firstRow, lastRow;
        int nrows, ncols;
        double nodata;
        bool operator==(const CopyKey& other) const
        {
            return cells == other.cells && cellsFound == other.cellsFound && firstRow == other.firstRow &&
                   lastRow == other.lastRow && nrows == other.nrows && ncols == other.ncols &&
                   nodata == other.nodata;
        }
    };

    std::unique_ptr<OutputCells> cellSets[2];
    long cellsFound = 0;  // sets of cells found so far
    CopyKey copyKey{};
    std::vector<double> copyValues;
    std::vector<double*> copyRows;
    std::vector<EntryState> entries = std::vector<EntryState>(GridMemoryTable::GridMemorySize);
    DistributedAsciiGrid textPrinting;
};

namespace {

using EntryOutputState = GridOutputState::EntryState;
using period_statistics::PeriodCounts;

bool EndOfDay(ModelObject& object)
{
    return object.hour + static_cast<long>(std::trunc(object.GetTimeShift())) == 24;
}

bool EndOfMonth(ModelObject& object)
{
    return EndOfDay(object) && object.day == calendar::MonthLength(object.month, object.year);
}

bool EndOfYear(ModelObject& object) { return EndOfDay(object) && object.month == 12 && object.day == 31; }

// Whether the period of tens digit 1..8 ends at the current date.
bool PeriodEnds(ModelObject& object, int tens)
{
    switch (tens > 4 ? tens - 4 : tens) {
    case 1:
        return object.EndReached();
    case 2:
        return EndOfYear(object);
    case 3:
        return EndOfMonth(object);
    case 4:
        return EndOfDay(object);
    default:
        return false;
    }
}

RowSpan EntryRows(const ModelObject& object, const GridEntry& entry)
{
    return {std::max(entry.firstRow, 1L), std::min(entry.lastRow, static_cast<long>(object.nrows))};
}

bool RepeatsDated(const GridEntry& entry, const ModelObject& object)
{
    return entry.lastDatedYear == object.year && entry.lastDatedMonth == object.month &&
           entry.lastDatedDay == object.day && entry.lastDatedHour == object.hour;
}

// The dated name of the current date; a second file of the same date and hour gets the
// next repeat number.
std::string NextDatedName(const ModelObject& object, GridEntry& entry, const std::string& name,
                          std::size_t stemLength)
{
    if (RepeatsDated(entry, object)) {
        ++entry.repeatCounter;
    } else {
        entry.repeatCounter = 0;
        entry.lastDatedYear = object.year;
        entry.lastDatedMonth = object.month;
        entry.lastDatedDay = object.day;
        entry.lastDatedHour = object.hour;
    }
    return output_names::DatedFileName(name, object.year, object.month, object.day, object.hour,
                                       entry.repeatCounter, stemLength);
}

// The SpinUp pass of the run, kept in entry 1 of the grid memory.
int CurrentPass(const ModelObject& object) { return object.gridMemory[1].outputPass; }

// The next dated file is named without repeat number, whatever its date.
void ForgetLastDated(GridEntry& entry)
{
    entry.lastDatedYear = entry.lastDatedMonth = entry.lastDatedDay = entry.lastDatedHour = 0;
    entry.repeatCounter = 0;
}

// At the first call of a new SpinUp pass the entry starts over: its period sums and counter,
// its minimum and maximum and the date of its last dated file; the period ends of the last
// pass, whose dates recur, no longer count.
void StartPass(ModelObject& object, GridEntry& entry, EntryOutputState& state, const OutputCells& cells,
               RowSpan rows)
{
    const int pass = CurrentPass(object);
    if (state.pass == pass) return;
    state.pass = pass;
    state.lastPeriodEndKey = -1;
    entry.callCounter = 0.0;
    entry.minMaxStarted = 0;
    ForgetLastDated(entry);
    if (entry.sumGrid) period_statistics::SetValidCells(cells, rows, entry.sumGrid, 0.0);
}

// A full-size grid gathered on rank 0, released when the holder ends.
class GatheredGrid {
public:
    GatheredGrid(ModelObject& object, double** grid) : object(object), grid(grid) {}
    ~GatheredGrid() { object.free_matrix(grid, 1, object.nrows, 1, object.ncols, object.nrows); }
    GatheredGrid(const GatheredGrid&) = delete;
    GatheredGrid& operator=(const GatheredGrid&) = delete;
    double** get() const { return grid; }

private:
    ModelObject& object;
    double** grid;
};

// A full-size stack gathered on rank 0, released when the holder ends.
class GatheredStack {
public:
    GatheredStack(ModelObject& object, double*** stack) : object(object), stack(stack) {}
    ~GatheredStack() { object.free_3_d_matrix(stack, 1, object.nrows); }
    GatheredStack(const GatheredStack&) = delete;
    GatheredStack& operator=(const GatheredStack&) = delete;
    double*** get() const { return stack; }

private:
    ModelObject& object;
    double*** stack;
};

// Runs write (on rank 0 alone unless every process takes part) and, when every process took
// part, makes a failure of one process the failure of all of them, with its code; the others
// log where it happened. With agreeAtBatchClose (a write that sends no message) and a batch
// open, the processes agree on the failure when the batch closes.
template <typename Write>
void WriteTogether(ModelObject& object, bool together, const std::string& name, Write write,
                   bool agreeAtBatchClose = false)
{
    const bool deferring = agreeAtBatchClose && together && object.gridFileBatch;
    // After a deferred failure the batch writes no more grids: the run ends at its close.
    if (deferring && object.gridFileBatch->FailureDeferred()) return;
    int code = 0;
    std::exception_ptr failure;
    if (object.mpiRank == 0 || together) {
        try {
            write();
        } catch (const KelvoError& error) {
            if (!together) throw;
            code = error.code();
            failure = std::current_exception();
        }
    }
    if (!together) return;
    if (deferring) {
        if (failure) object.gridFileBatch->DeferFailure(code, failure, name);
        return;
    }
    int worst = 0;
    MPI_Allreduce(&code, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (worst == 0) return;
    if (failure) std::rethrow_exception(failure);
    object.Fatal("FATAL: writing " + name + " failed on another process", worst);
}

enum class GridKind { Current, Derived };

// Where a grid of an entry is written from: its cells and rows on this process.
struct EntryCells {
    int index;
    const OutputCells& cells;
    RowSpan rows;
};

// A full-size copy of grid with its valid cells and nodata elsewhere, valid until the next
// copy.
double** CatchmentCopy(ModelObject& object, const EntryCells& at, double** grid)
{
    double** copy = object.gridOutputState->CopyGrid(object, at.cells, at.rows);
    period_statistics::CopyValidCells(at.cells, at.rows, grid, copy);
    return copy;
}

// A full-size copy of the entry's stack with every level of its valid cells and nodata
// elsewhere.
double*** CatchmentStackCopy(ModelObject& object, const OutputCells& cells, RowSpan rows, const GridEntry& entry)
{
    const int levels = entry.levelCount;
    double*** copy = object.alloc_3_d_matrix(1, object.nrows, 1, object.ncols, levels, object.nrows);
    const long values = static_cast<long>(object.ncols) * (levels + 1);
    for (long r = 1; r <= object.nrows; ++r) std::fill(copy[r][1], copy[r][1] + values, object.nodata);
    for (long r = rows.first; r <= rows.last; ++r)
        for (const CellRun& run : cells.Valid(r)) {
            const double* first = entry.stack[r][run.first];
            std::copy(first, first + static_cast<long>(run.count) * (levels + 1), copy[r][run.first]);
        }
    return copy;
}

// Writes grid under every name in turn; only rank 0 writes. Distributed output of several
// processes is a text grid printed by all of them where the cells are, or else written from
// a full-size copy gathered from all of them that holds their cells and nodata elsewhere; on
// a single process it is written from a copy made from the grid. Derived grids are written
// with their cells outside the column ranges set to nodata.
void WriteEntryGrid(ModelObject& object, const EntryCells& at, double** grid, bool distributed, GridKind kind,
                    const std::vector<std::string>& names)
{
    const bool together = distributed && object.mpiSize > 1;
    const bool ascii = object.WriteAsciiGrids, precise = object.WriteDoubleGrids, netcdf = object.WriteNetcdfGrids;
    const bool printedTogether = together && ascii && !netcdf;
    std::string text;
    double** written = grid;
    GatheredGrid gathered(object, together && !printedTogether ? object.MPIGatherGridCopy(at.index, grid) : nullptr);
    if (printedTogether)
        text = object.gridOutputState->TextPrinting().Bytes(object, at.index, grid, kind == GridKind::Derived);
    else if (gathered.get())
        written = gathered.get();
    else if (!together && distributed && kind == GridKind::Current)
        written = CatchmentCopy(object, at, grid);
    WriteTogether(
        object, together, names.front(),
        [&] {
            if (object.mpiRank != 0) return;
            for (std::size_t n = 0; n < names.size(); ++n) {
                const char* name = names[n].c_str();
                if (printedTogether)
                    object.WriteAsciiGridBytes(name, n + 1 < names.size() ? text : std::move(text));
                else if (kind == GridKind::Current)
                    object.WriteGrid(name, written, ascii, precise, netcdf);
                else
                    object.WriteOwnCellsGrid(name, written, ascii, precise, netcdf);
            }
        },
        true);
}

// Step of the current grid: its names at this call by the ones digit, then the plain
// output name once more at the end of the run for the digits that write other names.
void OutputCurrentGrid(ModelObject& object, const EntryCells& at, GridEntry& entry, bool distributed)
{
    const std::string output = entry.outname.value_or(entry.fileName.value_or(std::string()));
    std::vector<std::string> names;
    const int ones = entry.writeOnes;
    const bool dated = (ones == 2) || (ones == 5 && EndOfDay(object)) || (ones == 6 && EndOfMonth(object)) ||
                       (ones == 7 && EndOfYear(object));
    if (ones == 1 || (ones == 3 && object.EndReached()) || (ones == 4 && EndOfDay(object))) names.push_back(output);
    if (dated) names.push_back(NextDatedName(object, entry, output, 0));
    if (ones == 8) names.push_back(output + ".filled");
    if ((ones == 2 || (ones >= 5 && ones <= 8)) && object.EndReached()) names.push_back(output);
    if (!names.empty()) WriteEntryGrid(object, at, entry.grid, distributed, GridKind::Current, names);
}

// Counts of the values in the entry's period sums, made for the present sum grid and rows.
PeriodCounts CountsOf(const ModelObject& object, const GridEntry& entry, EntryOutputState& state)
{
    if (entry.writeTens < 1 || entry.writeTens > 8) return {};
    const long stride = object.ncols + 1;
    if (state.countedSum != entry.sumGrid || state.firstRow != entry.firstRow || state.lastRow != entry.lastRow) {
        state.countedSum = entry.sumGrid;
        state.firstRow = entry.firstRow;
        state.lastRow = entry.lastRow;
        state.lastPeriodEndKey = -1;
        const long rows = std::max(0L, entry.lastRow - entry.firstRow + 1);
        state.counts.assign(static_cast<std::size_t>(rows * stride), 0u);
    }
    return {state.counts.data(), entry.firstRow, stride};
}

// Looks up the vegetation-period grids of the entry's layer, which must hold every row with
// valid cells.
void BindVegetationGrids(ModelObject& object, GridEntry& entry, const OutputCells& cells, RowSpan rows)
{
    const std::string output = entry.outname.value_or(std::string());
    const std::string layer = output_names::LayerSuffix(output);
    const RowSpan needed = cells.ValidRows(rows);
    auto bind = [&](double**& target, const std::string& stem) {
        const std::string identifier = stem + layer;
        const GridEntry& found = object.gridMemory[object.RequireGrid(identifier.c_str())];
        const bool holdsRows =
            needed.last < needed.first || (found.firstRow <= needed.first && found.lastRow >= needed.last);
        if (!found.grid || !holdsRows)
            object.Fatal("FATAL: grid " + identifier + " does not hold the rows " + std::to_string(needed.first) +
                             " to " + std::to_string(needed.last) + " needed for the vegetation period of " + output,
                         MissingGrid);
        target = found.grid;
    };
    bind(entry.vegetationStartGrid, "VegetationStart");
    bind(entry.vegetationStopGrid, "VegetationStop");
    bind(entry.vegetationDurationGrid, "VegetationDuration");
}

void OutputVegetationPeriod(ModelObject& object, const EntryCells& at, GridEntry& entry, EntryOutputState& state,
                            bool distributed)
{
    using namespace period_statistics;
    const OutputCells& cells = at.cells;
    const RowSpan rows = at.rows;
    if (!entry.vegetationStartGrid || !entry.vegetationStopGrid || !entry.vegetationDurationGrid)
        BindVegetationGrids(object, entry, cells, rows);
    if (state.preparedVegetation != entry.vegetationGrid) {
        // A new accumulator: its cells outside the catchment are nodata from the start.
        FillOtherCells(cells, rows, entry.vegetationGrid, object.nodata);
        state.preparedVegetation = entry.vegetationGrid;
    }
    AccumulateVegetation(cells, rows, entry.grid, entry.vegetationStartGrid, entry.vegetationStopGrid,
                         entry.vegetationGrid, object.nodata);
    if (entry.vegetationWriteFlag == 1) {
        entry.vegetationWriteFlag = 0;
        const bool mean = entry.writeThousands == 2;
        if (mean) VegetationMean(cells, rows, entry.vegetationGrid, entry.vegetationDurationGrid, object.nodata);
        const std::string name = output_names::VegetationFileName(
            entry.vegetationFileName.value_or(std::string()), mean, object.year);
        WriteEntryGrid(object, at, entry.vegetationGrid, distributed, GridKind::Derived, {name});
    }
    if (entry.vegetationResetFlag == 1) {
        SetValidCells(cells, rows, entry.vegetationGrid, 0.0);
        FillOtherCells(cells, rows, entry.vegetationGrid, object.nodata);
        entry.vegetationResetFlag = 0;
    }
}

// Steps of the statistics: level 1 of a stack into its grid, the period sums with their
// counts, the minimum and maximum (their first values at the first call).
void UpdateStatistics(ModelObject& object, GridEntry& entry, EntryOutputState& state, const EntryCells& at,
                      bool periodStarts, period_statistics::Accumulators& into)
{
    using namespace period_statistics;
    const OutputCells& cells = at.cells;
    if (entry.stack && !entry.stackApart && (entry.writeTens || entry.minFlag || entry.maxFlag))
        CopyStackLevel(cells, at.rows, entry.grid, entry.stack, entry.levelCount >= 1 ? 1 : 0);
    if (entry.writeTens) {
        into.sum = entry.sumGrid;
        into.counts = CountsOf(object, entry, state);
        if (periodStarts) {
            std::fill(state.counts.begin(), state.counts.end(), 0u);
            FillOtherCells(cells, at.rows, entry.sumGrid, object.nodata);
        }
    }
    if (!entry.minMaxStarted) {
        for (double** extreme : {entry.minFlag ? entry.minGrid : nullptr, entry.maxFlag ? entry.maxGrid : nullptr}) {
            if (!extreme) continue;
            CopyValidCells(cells, at.rows, entry.grid, extreme);
            FillOtherCells(cells, at.rows, extreme, object.nodata);
        }
        entry.minMaxStarted = 1;
    } else {
        into.minimum = entry.minFlag ? entry.minGrid : nullptr;
        into.maximum = entry.maxFlag ? entry.maxGrid : nullptr;
    }
    Accumulate(cells, at.rows, entry.grid, object.nodata, into);
}

// The period sum or mean when its period ends at this call (once per date), then a new
// period from 0.
void OutputPeriod(ModelObject& object, GridEntry& entry, EntryOutputState& state, const EntryCells& at,
                  const period_statistics::PeriodCounts& counts, bool distributed)
{
    const int tens = entry.writeTens;
    const long key = ModelObject::DateKey(object.year, object.month, object.day, object.hour);
    if (tens < 1 || tens > 8 || !PeriodEnds(object, tens) || state.lastPeriodEndKey == key) return;
    period_statistics::FinishPeriod(at.cells, at.rows, entry.sumGrid, counts, tens >= 5, object.nodata);
    const std::string name = output_names::PeriodFileName(entry.sumFileName.value_or(std::string()), tens,
                                                          object.year, object.month, object.day);
    WriteEntryGrid(object, at, entry.sumGrid, distributed, GridKind::Derived, {name});
    state.lastPeriodEndKey = key;
    entry.callCounter = 0.0;
    period_statistics::SetValidCells(at.cells, at.rows, entry.sumGrid, 0.0);
}

}  // namespace

void ModelObject::OutputGrid(int index, int distributed, int moreCalls)
{
    if (!gridMemory || index < 1 || index > HighestIndex) return;
    GridEntry& entry = gridMemory[index];
    const bool anyDigit = entry.writeOnes || entry.writeTens || entry.minFlag || entry.maxFlag || entry.writeThousands;
    if (!anyDigit || !entry.grid || entry.writer != this) return;
    BindRegionGrids();
    if (!gridOutputState) gridOutputState = std::make_shared<GridOutputState>();
    const EntryCells at{index, gridOutputState->Cells(*this, distributed != 0), EntryRows(*this, entry)};
    EntryOutputState& state = gridOutputState->Entry(index);
    if (entry.callCounter == 0.0 && !entry.minMaxStarted) {
        // The first call since the entry was registered: nothing kept from an earlier
        // registration applies, and the vegetation-period grids are looked up anew.
        state = EntryOutputState();
        state.pass = CurrentPass(*this);
        entry.vegetationStartGrid = entry.vegetationStopGrid = entry.vegetationDurationGrid = nullptr;
    }
    StartPass(*this, entry, state, at.cells, at.rows);
    const bool periodStarts = entry.callCounter == 0.0;
    entry.callCounter += 1.0;

    period_statistics::Accumulators into;
    UpdateStatistics(*this, entry, state, at, periodStarts, into);
    if (entry.writeThousands) OutputVegetationPeriod(*this, at, entry, state, distributed != 0);
    OutputCurrentGrid(*this, at, entry, distributed != 0);
    if (moreCalls) return;

    if (EndReached()) {
        if (entry.minFlag)
            WriteEntryGrid(*this, at, entry.minGrid, distributed != 0, GridKind::Derived,
                           {output_names::ExtremeFileName(entry.minFileName.value_or(std::string()), ".min")});
        if (entry.maxFlag)
            WriteEntryGrid(*this, at, entry.maxGrid, distributed != 0, GridKind::Derived,
                           {output_names::ExtremeFileName(entry.maxFileName.value_or(std::string()), ".max")});
    }
    OutputPeriod(*this, entry, state, at, into.counts, distributed != 0);
}

void ModelObject::OutputStack(int index)
{
    if (!gridMemory || index < 1 || index > HighestIndex) return;
    GridEntry& entry = gridMemory[index];
    const int ones = entry.writeOnes;
    if ((ones == 0 && entry.writeTens == 0) || !entry.stack || entry.writer != this) return;
    if (!gridOutputState) gridOutputState = std::make_shared<GridOutputState>();
    EntryOutputState& state = gridOutputState->Entry(index);
    if (state.stackPass != CurrentPass(*this)) {
        // A new SpinUp pass writes its dated stacks under the names of the first pass.
        state.stackPass = CurrentPass(*this);
        ForgetLastDated(entry);
    }
    const std::string fileName = entry.fileName.value_or(std::string());
    std::vector<std::string> names;
    if (ones == 1 || (ones == 3 && EndReached()) || (ones == 4 && EndOfDay(*this))) names.push_back(fileName);
    if (ones == 2 || (ones == 5 && EndOfDay(*this)))
        names.push_back(NextDatedName(*this, entry, fileName, StackStemLength));
    if ((ones == 2 || ones == 5) && EndReached()) names.push_back(fileName);
    if (names.empty()) return;

    BindRegionGrids();
    // Rank 0 writes ASCII and netCDF stacks from a full-size copy with nodata outside the
    // cells of the processes, gathered from all of them or made here on a single process.
    const bool fromRankZero = WriteAsciiGrids || WriteNetcdfGrids;
    double*** copied = nullptr;
    if (fromRankZero && mpiSize > 1) {
        copied = MPIGatherStackCopy(index, entry.stack);
    } else if (fromRankZero) {
        copied = CatchmentStackCopy(*this, gridOutputState->Cells(*this, true), EntryRows(*this, entry), entry);
    }
    GatheredStack copy(*this, copied);
    double*** written = mpiRank == 0 && copy.get() ? copy.get() : entry.stack;
    WriteTogether(*this, mpiSize > 1, names.front(), [&] {
        for (const std::string& name : names)
            WriteStack(name.c_str(), written, entry.levelCount, WriteAsciiGrids, WriteDoubleGrids, WriteNetcdfGrids);
    });
}
