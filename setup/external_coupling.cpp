// External coupling of the settings object: [ExternalCoupling] read at start-up, the names
// bound at the end of initialisation, and the grids and statistics exchanged with the
// external model during the run.
#include "setup/external_coupling.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iomanip>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/signal_handling.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"
#include "setup/model_settings.h"

namespace {

constexpr int ControlFileOpenError = 14;
constexpr int SettingsError = 10;
constexpr int ExternalReadError = 1001;
constexpr int ExternalFileError = 1002;
constexpr int MissingReadGridError = 1003;
constexpr int MissingWriteGridError = 1004;
constexpr int MissingStatisticError = 1005;
constexpr int StatisticFileError = 15;
constexpr int GridGoneError = 33;
constexpr std::size_t ShownCaptionLength = 150;
// Counted in ticks of std::clock, whose length depends on the platform.
constexpr std::clock_t DeleteRetryTicks = 100;
constexpr const char* ExternalGWTable = "GWTableExtern";

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares as unequal, so no length test is needed.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

[[noreturn]] void SettingsListError(const ModelSettings& settings, const char* what)
{
    settings.Fatal(std::string("FATAL: -----------------error------------\n") + what +
                       settings.ModuleName +
                       "\npossible reason: parameter missing or a linefeed \nbefore the end of "
                       "the parameter block",
                   SettingsError);
}

// One word of at most 1200 characters, read as "%s" reads it.
std::string ReadWord(ModelSettings& settings, const char* what)
{
    char word[NameBufferSize] = {};
    settings.ReadParameter(settings.ControlFile, "%s", word, what, settings.lineBuffer1);
    return word;
}

void DropRestOfLine(FILE* file)
{
    // Scanning words stops right behind the last one, so a remark or the line end would still be
    // waiting for the next read. The variable is an int so that EOF differs from every character.
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
}

constexpr const char* SectionName = "[ExternalCoupling]";

// The whole number of the section's line of this prompt, within the range that the table of
// documented ranges gives the key the prompt names (the prompt less its trailing blank).
long ReadRanged(ModelSettings& settings, const char* prompt)
{
    // The prompt serves as the look-up key too: "wait interval for scanning for external grids "
    // is looked up without its last blank. Rewording a prompt therefore also changes which range
    // is asked for.
    std::string key = prompt;
    key.erase(key.find_last_not_of(' ') + 1);
    return settings.ReadCode(settings.ControlFile, prompt, settings.lineBuffer1, DocumentedKeyRange(SectionName, key));
}

// Reads the list entries; a list that is not empty ends with the rest of its line dropped.
template <typename ReadEntry> void ReadList(ModelSettings& settings, int count, ReadEntry readEntry)
{
    for (int i = 0; i < count; ++i) readEntry();
    if (count > 0) DropRestOfLine(settings.ControlFile);
}

void ReadGridsToRead(ModelSettings& settings, const char* prompt)
{
    // Each entry has four fields: file, internal grid name, fill code and rename code. The fill
    // code goes on to the grid reader, and the rename code decides in RenameOrDelete what happens
    // to the file after reading.
    const int count = static_cast<int>(ReadRanged(settings, prompt));
    ReadList(settings, count, [&settings]() {
        // The buffers need room for 1200 characters and the closing zero, to match the width in
        // the scan format.
        char file[NameBufferSize] = {}, name[NameBufferSize] = {};
        long fillCode = 0, renameCode = 0;
        ExternalReadGrid grid;
        // The order of the conditions is the order of the fields in the file, and evaluation stops
        // at the first one that fails.
        if (std::fscanf(settings.ControlFile, "%1200s%1200s", file, name) != 2 ||
            !settings.ScanInteger(settings.ControlFile, fillCode, "the fill code of an external (read) grid") ||
            !settings.ScanInteger(settings.ControlFile, renameCode, "the rename code of an external (read) grid"))
            SettingsListError(settings, "error reading external (read) grid name/entity/fill code/rename code ");
        grid.fillCode = static_cast<int>(fillCode);
        grid.renameCode = static_cast<int>(renameCode);
        grid.fileName = file;
        grid.internalName = name;
        settings.externalCoupling.readGrids.push_back(grid);
    });
}

// Three words per entry; a word longer than 1200 characters fails like a missing one.
bool ReadThreeWords(FILE* file, std::string& first, std::string& second, std::string& third)
{
    char a[NameBufferSize] = {}, b[NameBufferSize] = {}, c[NameBufferSize] = {};
    if (std::fscanf(file, "%1200s%1200s%1200s", a, b, c) != 3) return false;
    first = a;
    second = b;
    third = c;
    return true;
}

void ReadGridsToWrite(ModelSettings& settings, const char* prompt)
{
    const int count = static_cast<int>(ReadRanged(settings, prompt));
    // One extra row and column let cells be addressed from 1, as CellOffset does. The size covers
    // the whole raster on every process, although each fills only its own cells.
    const std::size_t cells = static_cast<std::size_t>(settings.nrows + 1) * (settings.ncols + 1);
    ReadList(settings, count, [&settings, cells]() {
        ExternalWriteGrid grid;
        if (!ReadThreeWords(settings.ControlFile, grid.fileName, grid.internalName, grid.writeCode))
            SettingsListError(settings, "error reading external (write) grid name/entity/Writecode");
        grid.kind = WriteKindOf(grid.writeCode);
        // A grid handed over with its current values needs no accumulators, so they stay empty and
        // must not be indexed for that kind.
        if (grid.kind != CouplingWriteKind::Current) {
            grid.sum.assign(cells, 0.0);
            grid.count.assign(cells, 0);
        }
        settings.externalCoupling.writeGrids.push_back(std::move(grid));
    });
}

void ReadStatistics(ModelSettings& settings, const char* prompt)
{
    const int count = static_cast<int>(ReadRanged(settings, prompt));
    ReadList(settings, count, [&settings]() {
        ExternalStatistic statistic;
        if (!ReadThreeWords(settings.ControlFile, statistic.fileName, statistic.entityName,
                            statistic.writeCode))
            SettingsListError(settings, "error reading external (write) Statfile name/entity/writecode");
        // The sums get their size only in BindStatistic, because the number of columns is not
        // known before the statistic is found.
        statistic.kind = WriteKindOf(statistic.writeCode);
        settings.externalCoupling.statistics.push_back(std::move(statistic));
    });
}

// ---- cells of this process ----

// Rows of this process, within the raster.
struct RowRange {
    long first, last;
};

RowRange OwnRows(const ModelSettings& settings)
{
    // The cut to 1 and nrows keeps the loops over these rows inside the accumulators and the full
    // grids.
    return {std::max(1L, static_cast<long>(settings.firstRow)),
            std::min(static_cast<long>(settings.nrows), static_cast<long>(settings.lastRow))};
}

// A cell of the catchment that this process computes.
bool OwnCell(const ModelSettings& settings, long r, long c)
{
    // Without a zone grid, or where it lacks the row, no cell is ruled out as outside the
    // catchment.
    double** zones = settings.gridMemory ? settings.gridMemory[1].grid : nullptr;
    if (zones && zones[r] && zones[r][c] == settings.nodata) return false;
    // Without a region grid each remaining cell counts as own. With one, each cell belongs to the
    // rank that OwnerRank gives, so overlapping rows are not taken by two processes.
    if (!settings.MPIRegions) return true;
    return mpi_distribution::OwnerRank(settings.MPIRegions[r][c], settings.mpiSize) == settings.mpiRank;
}

std::size_t CellOffset(const ModelSettings& settings, long r, long c)
{
    // Row by row with ncols + 1 places each: with ncols = 3, cell (2, 3) lies at 2 * 4 + 3 = 11,
    // the last of the 12 places that nrows = 2 gives.
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(settings.ncols + 1) +
           static_cast<std::size_t>(c);
}

// The grid of a bound entry, looked up again when the entry has changed; 33 when gone.
double** BoundGrid(ModelSettings& settings, int& index, const std::string& name)
{
    // The index is passed by reference, so a new position found here is kept for the next call.
    // The identifier is compared each time, because the entry may hold another grid by now.
    const GridEntry* entry = index > 0 ? &settings.gridMemory[index] : nullptr;
    if (!entry || !entry->identifier || *entry->identifier != name) {
        index = settings.RequireGrid(name.c_str());
        entry = &settings.gridMemory[index];
    }
    if (!entry->grid)
        settings.Fatal("FATAL: the grid \"" + name + "\" of the external coupling holds no values",
                       GridGoneError);
    return entry->grid;
}

// The value of a bound grid at a cell, or nodata where the grid does not hold the row.
double SourceValue(const ModelSettings& settings, int index, double** grid, long r, long c)
{
    const GridEntry& entry = settings.gridMemory[index];
    // The row limits are tested first, since grid[r] may be read only for rows that the entry
    // holds.
    if (r < entry.firstRow || r > entry.lastRow || !grid[r]) return settings.nodata;
    return grid[r][c];
}

// A grid of rows 1..nrows on every process, released with the object; every cell nodata.
class FullGrid {
public:
    // The row pointers lead into the cells of this same object, so a copy would still point at the
    // original's values; hand it on by reference. Row 0 has a null pointer.
    explicit FullGrid(const ModelSettings& settings)
        : cells(static_cast<std::size_t>(settings.nrows + 1) * (settings.ncols + 1), settings.nodata),
          rows(static_cast<std::size_t>(settings.nrows) + 1, nullptr)
    {
        for (int r = 1; r <= settings.nrows; ++r)
            rows[r] = cells.data() + static_cast<std::size_t>(r) * (settings.ncols + 1);
    }
    double** get() { return rows.data(); }

private:
    std::vector<double> cells;
    std::vector<double*> rows;
};

// Process 0 writes the grid with every process's own cells under name.
void WriteGathered(ModelSettings& settings, const std::string& name, FullGrid& grid)
{
    // The gather comes before the rank test because all processes have to contribute; leaving
    // earlier on the others would block process 0.
    settings.MPIGatherGrid(0, grid.get());
    if (settings.mpiRank != 0) return;
    settings.WriteGrid(name.c_str(), grid.get(), settings.WriteAsciiGrids != 0,
                       settings.WriteDoubleGrids != 0, settings.WriteNetcdfGrids != 0);
}

void AddOwnCells(ModelSettings& settings, ExternalWriteGrid& target)
{
    double** grid = BoundGrid(settings, target.gridIndex, target.internalName);
    const RowRange rows = OwnRows(settings);
    for (long r = rows.first; r <= rows.last; ++r)
        for (long c = 1; c <= settings.ncols; ++c) {
            if (!OwnCell(settings, r, c)) continue;
            const double value = SourceValue(settings, target.gridIndex, grid, r, c);
            // Nodata is neither added nor counted, so count holds the number of valid values per
            // cell, and a mean is not pulled down by gaps.
            if (value == settings.nodata) continue;
            const std::size_t cell = CellOffset(settings, r, c);
            target.sum[cell] += value;
            ++target.count[cell];
        }
}

// The values handed over for one write grid, on the cells of this process.
void FillOutput(ModelSettings& settings, ExternalWriteGrid& source, FullGrid& output)
{
    const RowRange rows = OwnRows(settings);
    // A null grid marks the kinds that are served from the accumulators instead of from grid
    // memory.
    double** grid = source.kind == CouplingWriteKind::Current
                        ? BoundGrid(settings, source.gridIndex, source.internalName)
                        : nullptr;
    for (long r = rows.first; r <= rows.last; ++r)
        for (long c = 1; c <= settings.ncols; ++c) {
            if (!OwnCell(settings, r, c)) continue;
            if (grid) {
                output.get()[r][c] = SourceValue(settings, source.gridIndex, grid, r, c);
                continue;
            }
            const std::size_t cell = CellOffset(settings, r, c);
            // A cell that never had a valid value keeps the nodata with which FullGrid starts, and
            // the division by zero is avoided.
            if (source.count[cell] == 0) continue;
            // For the values 2, 4 and nodata, Mean gives 6 / 2 = 3 while both sum kinds give 6.
            const double divisor =
                source.kind == CouplingWriteKind::Mean ? static_cast<double>(source.count[cell]) : 1.0;
            output.get()[r][c] = source.sum[cell] / divisor;
        }
}

void WriteOneGrid(ModelSettings& settings, ExternalWriteGrid& grid, long day, long month, long year,
                  int newDay, int newMonth, int newYear)
{
    // The step of the handover is added here. Calling AccumulateExternalGrids for the same step as
    // well would count it twice.
    if (grid.kind != CouplingWriteKind::Current) AddOwnCells(settings, grid);
    FullGrid output(settings);
    FillOutput(settings, grid, output);
    WriteGathered(settings, grid.fileName, output);
    // Each copy is filled anew from the accumulators, since gathering works in place on the grid
    // it is given. All processes walk through the same names, so that their gathers pair up.
    if (grid.kind == CouplingWriteKind::SumTotal)
        for (const std::string& name :
             PeriodCopyNames(grid.fileName, grid.writeCode, year, month, day, newDay, newMonth, newYear)) {
            FullGrid copy(settings);
            FillOutput(settings, grid, copy);
            WriteGathered(settings, name, copy);
        }
    // Sum and Mean start again after every handover. SumTotal is left out on purpose of the reset,
    // so its total keeps growing from one handover to the next.
    if (grid.kind == CouplingWriteKind::Sum || grid.kind == CouplingWriteKind::Mean) {
        std::fill(grid.sum.begin(), grid.sum.end(), 0.0);
        std::fill(grid.count.begin(), grid.count.end(), 0);
    }
}

// ---- statistics (process 0) ----

// Columns of a bound statistic: 1..valueCount-1, and the last one too when it is a zone or
// subbasin column rather than the total (routing statistics have no total).
long StatisticColumns(const StatisticRegistryEntry& binding)
{
    // With valueCount = 5, a code of 0 in column 5 marks the total and leaves 4 columns, while any
    // other code there gives 5. A count of 0 yields -1, which makes the loops over the columns do
    // nothing.
    const long last = binding.valueCount;
    if (last >= 1 && binding.columnCodes && binding.columnCodes[last] != 0) return last;
    return last - 1;
}

void AddLastValues(const ModelSettings& settings, ExternalStatistic& statistic)
{
    const long columns = StatisticColumns(statistic.binding);
    for (long k = 1; k <= columns; ++k) {
        // Columns count from 1, in step with the sums, which BindStatistic makes one place longer
        // than valueCount.
        const double value = statistic.binding.lastValues[k];
        if (value == settings.nodata) continue;
        statistic.sum[k] += value;
        ++statistic.count[k];
    }
}

// The value handed over in column k; the sum of a "Sum" or "Mean" starts again afterwards.
double HandedOverValue(const ModelSettings& settings, ExternalStatistic& statistic, long k)
{
    // This call changes the state for Sum and Mean, so it may be made only once per column and
    // handover; a second call would return nodata.
    if (statistic.kind == CouplingWriteKind::Current) return statistic.binding.lastValues[k];
    double value = settings.nodata;
    if (statistic.count[k] > 0)
        value = statistic.kind == CouplingWriteKind::Mean
                    ? statistic.sum[k] / static_cast<double>(statistic.count[k])
                    : statistic.sum[k];
    if (statistic.kind != CouplingWriteKind::SumTotal) {
        statistic.sum[k] = 0.0;
        statistic.count[k] = 0;
    }
    return value;
}

std::string ShownCaption(const StatisticRegistryEntry& binding)
{
    const std::string caption = binding.caption ? binding.caption : "";
    // A caption of exactly 150 characters is shown in full; a longer one is cut to 150 and gets
    // three dots.
    if (caption.size() <= ShownCaptionLength) return caption;
    return caption.substr(0, ShownCaptionLength) + "...";
}

void WriteStatistic(ModelSettings& settings, ExternalStatistic& statistic, long hour, long day, long month,
                    long year)
{
    // Statistics are bound on process 0 only, and an unbound one has no columns to read.
    if (!statistic.bound) return;
    if (statistic.kind != CouplingWriteKind::Current) AddLastValues(settings, statistic);
    char name[NameBufferSize] = {};
    // The length is tested before the copy into the fixed buffer, which then takes the output
    // directory in front of the name.
    if (statistic.fileName.size() > MaxFileNameLength)
        settings.Fatal("FATAL: file name too long: " + statistic.fileName, 17);
    std::strcpy(name, statistic.fileName.c_str());
    PrependDefaultPath(&settings, settings.DefaultOutputDirectory, name);
    std::ofstream file(name, std::ios::out | std::ios::trunc);
    if (!file)
        settings.Fatal(std::string("FATAL: error opening statistics file of the external coupling ") + name,
                       StatisticFileError);
    // The saved flags do not include the fill character, which is why it is set back to a blank
    // separately below. The width holds for one output only and is repeated for each number; 5
    // March 2001, hour 7, gives "date: 2001-03-05" and "hour: 07h".
    const std::ios::fmtflags defaults = file.flags();
    file << "date: " << std::setfill('0') << std::setw(4) << year << "-" << std::setw(2) << month << "-"
         << std::setw(2) << day << "\n";
    file << "hour: " << std::setw(2) << hour << "h\n";
    file.flags(defaults);
    file << std::setfill(' ') << ShownCaption(statistic.binding) << "; " << settings.zoneCount << " zones\n";

    const long columns = StatisticColumns(statistic.binding);
    const double* weights = statistic.binding.columnWeights;
    double weighted = 0.0, validWeight = 0.0, allWeight = 0.0;
    bool allValid = true;
    for (long k = 1; k <= columns; ++k) {
        const double value = HandedOverValue(settings, statistic, k);
        const std::uint64_t code = statistic.binding.columnCodes ? statistic.binding.columnCodes[k] : 0;
        file << code << "\t" << value << "\n";
        const double weight = weights ? weights[k] : 0.0;
        allWeight += weight;
        if (value == settings.nodata) {
            allValid = false;
            continue;
        }
        weighted += weight * value;
        validWeight += weight;
    }
    // Zones without data leave the average; the other zones' weights make up for them.
    double average = weighted;
    // Weights of 0.5, 0.3 and 0.2 with values of 10, 20 and nodata give 11 / 0.8 * 1.0 = 13.75. If
    // all zones are valid, the weighted sum is used as it is; if the valid zones have no weight at
    // all, the average is nodata.
    if (!allValid) average = validWeight != 0.0 ? weighted / validWeight * allWeight : settings.nodata;
    file << "average" << "\t" << average << "\n";
    // Closing comes before the test, because a write error such as a full disk may show up only
    // when the buffer is flushed.
    file.close();
    if (!file)
        settings.Fatal(std::string("FATAL: error writing statistics file of the external coupling ") + name,
                       StatisticFileError);
}

// ---- external grids read ----

// The file that was read: the name with the input directory in front.
std::string InputPath(ModelSettings& settings, const std::string& fileName)
{
    char name[NameBufferSize] = {};
    if (fileName.size() > MaxFileNameLength) settings.Fatal("FATAL: file name too long: " + fileName, 17);
    std::strcpy(name, fileName.c_str());
    PrependDefaultPath(&settings, settings.InitialStateDirectory, name);
    return name;
}

// A grid made by the grid reader, released when the object ends.
class ReadBuffer {
public:
    explicit ReadBuffer(ModelSettings& owner) : settings(owner) {}
    ~ReadBuffer()
    {
        // The release needs the same row limits with which the reader made the grid, so first and
        // last have to be set right after a successful read.
        if (grid) settings.free_matrix(grid, first, last, 1, settings.ncols, settings.nrows);
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    double** grid = nullptr;
    long first = 0, last = 0;  // rows the reader made

private:
    ModelSettings& settings;
};

void ReadIntoBoundGrid(ModelSettings& settings, ExternalReadGrid& external)
{
    double** target = BoundGrid(settings, external.gridIndex, external.internalName);
    ReadBuffer buffer(settings);
    try {
        // Process 0 reads the whole grid and hands every process its rows with their halo.
        settings.ReadGrid(external.fileName.c_str(), buffer.grid, external.fillCode, true, false, 0.0, true,
                          true, false, true);
    } catch (const KelvoError&) {
        // Passed on unchanged, so that its own message survives; other standard exceptions are
        // turned into the general read error.
        throw;
    } catch (const std::exception&) {
        settings.Fatal("FATAL: error reading external grid " + external.fileName, ExternalReadError);
    }
    // These limits follow the reader's layout: process 0 has all rows, the others their own rows
    // and one neighbour row on each side.
    buffer.first = 1;
    buffer.last = settings.nrows;
    if (settings.mpiRank != 0) {
        buffer.first = std::max(1, settings.firstRow - 1);
        buffer.last = std::min(settings.nrows, settings.lastRow + 1);
    }
    const GridEntry& entry = settings.gridMemory[external.gridIndex];
    // Only rows that both sides hold are copied: buffer rows 25 to 51 and entry rows 26 to 50 give
    // 26 to 50. The values go into the existing grid, so pointers to it that are held elsewhere
    // stay valid.
    for (long r = std::max(buffer.first, entry.firstRow); r <= std::min(buffer.last, entry.lastRow); ++r)
        if (target[r] && buffer.grid[r])
            std::memcpy(&target[r][1], &buffer.grid[r][1], sizeof(double) * static_cast<std::size_t>(settings.ncols));
}

void RenameOrDelete(ModelSettings& settings, const ExternalReadGrid& external, long year, long month, long day,
                    long hour)
{
    const std::string path = InputPath(settings, external.fileName);
    // Code 1 renames the file, 0 deletes it, and any other code leaves it where it is.
    if (external.renameCode == 1) {
        char stamp[128];
        // For 5 March 2001, hour 7, "gw.grd" becomes "gw.grd_2001_03_05_07_" followed by the clock
        // value, which helps to tell apart files renamed within the same hour.
        std::snprintf(stamp, sizeof stamp, "_%.4ld_%.2ld_%.2ld_%.2ld_%ld", year, month, day, hour,
                      static_cast<long>(std::clock()));
        const std::string newName = path + stamp;
        if (std::rename(path.c_str(), newName.c_str()) != 0)
            settings.Fatal("FATAL: error renaming external grid " + path + " nach " + newName, ExternalFileError);
    } else if (external.renameCode == 0) {
        if (std::remove(path.c_str()) != 0)
            settings.Fatal("FATAL: error deleting external grid " + path, ExternalFileError);
    }
}

// A busy loop, because std::clock counts processor time on POSIX systems and would hardly advance
// while sleeping. A value of -1 means that no clock is available, and the wait is dropped.
void WaitClockTicks(std::clock_t ticks)
{
    const std::clock_t start = std::clock();
    if (start == static_cast<std::clock_t>(-1)) return;
    while (std::clock() - start < ticks) {
    }
}

void DeleteSemaphoreFile(ModelSettings& settings)
{
    const std::string& name = settings.externalCoupling.semaphoreFile;
    // The first failure is tolerated, for instance when another program still holds the file open;
    // only a second one after the short wait stops the run. The name is used as given, without a
    // default directory in front.
    if (std::remove(name.c_str()) == 0) return;
    WaitClockTicks(DeleteRetryTicks);
    if (std::remove(name.c_str()) != 0)
        settings.Fatal("FATAL: error deleting semaphore file " + name, ExternalReadError);
}

void BindStatistic(ModelSettings& settings, ExternalStatistic& statistic)
{
    StatisticRegistry& registry = *settings.externalCoupling.registry;
    // The search stops at the first free entry, so the registered statistics have to lie without
    // gaps from index 0.
    const int limit = StatisticRegistry::UsableCapacity(settings.externalCoupling.registryCapacity);
    for (int i = 0; i < limit && !registry[i].IsFree(); ++i) {
        std::string caption = registry[i].caption ? registry[i].caption : "";
        // The name in the settings was read as one word and cannot contain blanks, so the
        // caption's blanks become underscores. Part of the caption is enough: "soil_moisture"
        // finds "mean soil moisture per zone". The first match wins, so a short name may need more
        // words to be unique.
        std::replace(caption.begin(), caption.end(), ' ', '_');
        if (caption.find(statistic.entityName) == std::string::npos) continue;
        statistic.binding = registry[i];
        statistic.bound = true;
        // One extra place because columns start at 1; a negative count is treated as 0.
        const std::size_t values = static_cast<std::size_t>(std::max(0L, statistic.binding.valueCount)) + 1;
        statistic.sum.assign(values, 0.0);
        statistic.count.assign(values, 0);
        return;
    }
    settings.Fatal("FATAL: -----------------error------------\nerror looking for zonal statistic with "
                   "internal name \"" +
                       statistic.entityName +
                       "\"\npossible reason: name of the statistic entity is wrong (case sensitive!)",
                   MissingStatisticError);
}

}  // namespace

CouplingWriteKind WriteKindOf(const std::string& writeCode)
{
    // Mean and Sum must match in full, so "SumTotal_D" is not taken for Sum. SumTotal needs only
    // the prefix, as the letters behind it choose the period copies. Any other word means the
    // current values and raises no error.
    if (writeCode == "Mean") return CouplingWriteKind::Mean;
    if (writeCode == "Sum") return CouplingWriteKind::Sum;
    if (StartsWith(writeCode, "SumTotal")) return CouplingWriteKind::SumTotal;
    return CouplingWriteKind::Current;
}

// For "out/gw.grd" with SumTotal_DMY on 5 March 2001 and all three flags set, the names are
// "out/SumTotal_EndOf_Day_2001_03_05_gw.grd", "out/SumTotal_EndOf_Month_2001_03_gw.grd" and
// "out/SumTotal_EndOf_Year_2001_gw.grd". A plain SumTotal gives no names.
std::vector<std::string> PeriodCopyNames(const std::string& fileName, const std::string& writeCode, long year,
                                         long month, long day, int newDay, int newMonth, int newYear)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const int y = static_cast<int>(year), m = static_cast<int>(month), d = static_cast<int>(day);
    std::vector<std::string> names;
    char date[64];
    if (newDay && StartsWith(writeCode, "SumTotal_D")) {
        std::snprintf(date, sizeof date, "%.04d_%.02d_%.02d_", y, m, d);
        names.push_back(directory + "SumTotal_EndOf_Day_" + date + base);
    }
    // Codes are compared from their start, so a month letter behind a D needs its own test;
    // SumTotal_MY is already covered by the first one.
    if (newMonth && (StartsWith(writeCode, "SumTotal_M") || StartsWith(writeCode, "SumTotal_DM"))) {
        std::snprintf(date, sizeof date, "%.04d_%.02d_", y, m);
        names.push_back(directory + "SumTotal_EndOf_Month_" + date + base);
    }
    if (newYear && (writeCode == "SumTotal_Y" || writeCode == "SumTotal_MY" || StartsWith(writeCode, "SumTotal_DMY"))) {
        std::snprintf(date, sizeof date, "%.04d_", y);
        names.push_back(directory + "SumTotal_EndOf_Year_" + date + base);
    }
    return names;
}

void ModelSettings::ReadExternalCoupling()
{
    externalCoupling = ExternalCoupling();
    // The control file is opened afresh, so that the search for the section starts at the top of
    // the file.
    if (ControlFile) std::fclose(ControlFile);
    ControlFile = std::fopen(ControlFileName.c_str(), "rt");
    if (!ControlFile) Fatal("FATAL: error opening " + ControlFileName, ControlFileOpenError);
    if (!FindSection("[ExternalCoupling]", false)) return;

    ExternalCoupling& coupling = externalCoupling;
    coupling.mode = static_cast<int>(ReadInteger(ControlFile, "Coupling mode ", lineBuffer1));
    // With mode 0 the rest of the section is not read, and the lists stay empty, so the later
    // calls find no grids or statistics to handle.
    if (coupling.mode == 0) return;
    coupling.semaphoreFile = ReadWord(*this, "name of the semaphore file ");
    couplingWaitInterval = ReadRanged(*this, "wait interval for scanning for external grids ");
    ReadParameter(ControlFile, "%c", &couplingIntervalLetter,
                  "Coupling mode for external grids (I, H, D, M or Y) ", lineBuffer1);
    // strchr also finds the closing zero of the letter list, so a zero character has to be refused
    // separately.
    if (!std::strchr("IHDMY", couplingIntervalLetter) || couplingIntervalLetter == '\0')
        SettingsListError(*this, "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ");
    coupling.externalTimeStep = static_cast<int>(ReadRanged(*this, "the external model's timestep in minutes "));
    // The three lists and the two words after them are read strictly in the order of the file;
    // swapping calls would assign the values to the wrong fields.
    ReadGridsToRead(*this, "number external grids (to read)");
    ReadGridsToWrite(*this, "number external grids (to write)");
    ReadStatistics(*this, "number external Stats (to write)");
    coupling.informFile = ReadWord(*this, "semaphore file name for informing the external model ");
    coupling.informContent = ReadWord(*this, "semaphore Content for informing the external model ");
}

// To be called once the grids and statistics are registered and before the first exchange. Wrong
// names thus stop the run at the start and not at the first handover.
void ModelSettings::ResolveExternalNames(StatisticRegistry* registry, int capacity)
{
    ExternalCoupling& coupling = externalCoupling;
    coupling.registry = registry;
    coupling.registryCapacity = capacity;
    for (ExternalReadGrid& grid : coupling.readGrids) {
        // Without grid memory the index is 0 as well, so this case ends in the same message as an
        // unknown name.
        grid.gridIndex = gridMemory ? FindGrid(grid.internalName.c_str(), false) : 0;
        if (grid.gridIndex == 0)
            Fatal("FATAL: -----------------error------------\nerror looking for internal grid to read from " +
                      grid.fileName + ", with internal name \"" + grid.internalName +
                      "\"\npossible reason: internal name of the grid is wrong (case sensitive!)",
                  MissingReadGridError);
    }
    for (ExternalWriteGrid& grid : coupling.writeGrids) {
        grid.gridIndex = gridMemory ? FindGrid(grid.internalName.c_str(), false) : 0;
        if (grid.gridIndex == 0)
            Fatal("FATAL: -----------------error------------\nerror looking for internal grid to write to " +
                      grid.fileName + " with internal name \"" + grid.internalName +
                      "\"\npossible reason: internal name of the grid is wrong (case sensitive!)",
                  MissingWriteGridError);
    }
    // Statistics are accumulated and written by process 0 alone, so on the others they stay
    // unbound.
    if (mpiRank != 0) return;
    for (ExternalStatistic& statistic : coupling.statistics) {
        if (!registry)
            Fatal("FATAL: -----------------error------------\nerror looking for zonal statistic with internal "
                  "name \"" + statistic.entityName + "\"\npossible reason: no statistics are registered",
                  MissingStatisticError);
        BindStatistic(*this, statistic);
    }
}

// Looks only at the names read from the settings, so it gives its answer even before
// ResolveExternalNames has run.
bool ModelSettings::HasExternalGWTable() const
{
    for (const ExternalReadGrid& grid : externalCoupling.readGrids)
        if (grid.internalName == ExternalGWTable) return true;
    return false;
}

void ModelSettings::ReadExternalGrids(long year, long month, long day, long hour)
{
    for (ExternalReadGrid& grid : externalCoupling.readGrids) {
        ReadIntoBoundGrid(*this, grid);
        InstallCtrlCHandler();
        // The file may go as soon as the read has returned, because the other processes get their
        // rows from process 0 and not from the file.
        if (mpiRank == 0) RenameOrDelete(*this, grid, year, month, day, hour);
    }
    // The semaphore file goes last, when all grids have been read and their files dealt with.
    // While it exists, reading may still be under way.
    if (mpiRank == 0) DeleteSemaphoreFile(*this);
}

// Meant for steps without a handover; WriteExternalGrids adds the values of its own step itself.
// Grids are summed on every process, statistics on process 0.
void ModelSettings::AccumulateExternalGrids()
{
    for (ExternalWriteGrid& grid : externalCoupling.writeGrids)
        if (grid.kind != CouplingWriteKind::Current) AddOwnCells(*this, grid);
    if (mpiRank == 0)
        for (ExternalStatistic& statistic : externalCoupling.statistics)
            if (statistic.bound && statistic.kind != CouplingWriteKind::Current) AddLastValues(*this, statistic);
    ++externalCoupling.stepCounter;
}

void ModelSettings::WriteExternalGrids(long hour, long day, long month, long year, int, int newDay, int newMonth,
                                       int newYear)
{
    ++externalCoupling.stepCounter;
    // This loop has to run on every process and in the same list order, since each grid written
    // involves a gather.
    for (ExternalWriteGrid& grid : externalCoupling.writeGrids)
        WriteOneGrid(*this, grid, day, month, year, newDay, newMonth, newYear);
    if (mpiRank == 0)
        for (ExternalStatistic& statistic : externalCoupling.statistics)
            WriteStatistic(*this, statistic, hour, day, month, year);
    // Steps are counted from one handover to the next, independently of SumTotal, whose sums run
    // on.
    externalCoupling.stepCounter = 0;
}

void ModelSettings::ReleaseExternalCoupling() { externalCoupling = ExternalCoupling(); }
