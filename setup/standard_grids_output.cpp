// Per-step output of the standard grids by their write codes and their zonal statistics.
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "framework/grid_file_batch.h"
#include "framework/grid_memory.h"
#include "framework/output_cells.h"
#include "framework/statistic_rows.h"
#include "framework/zone_ranking.h"
#include "setup/model_settings.h"
#include "setup/standard_grids.h"

namespace {

// Writes the standard grids for one date and carries their zonal statistics from creation to the
// end of the run. CreateGridStatistics makes a statistic for each entry with a statistics file,
// and also the cell runs that AddGridStatistics reads. Resetting, adding, storing, flushing and
// closing then go through ForEachStatistic, which skips entries without a statistic, so before
// creation they do nothing. The statistics live in standardGrids, while the values come from the
// grid-memory entry of the same index.
constexpr int StatisticPrecision = 5;

// Calls act(index, control) for every entry from 2 to settingsGridCount + 2 that carries a
// statistic.
template <typename Act> void ForEachStatistic(ModelSettings& settings, Act act)
{
    // Standard grid i lies in entry i + 2, so 4 listed grids end at entry 6. The size is cast
    // before 1 is subtracted: an empty table gives -1 and no pass, where the unsigned size would
    // wrap.
    const int last = std::min(settings.settingsGridCount + 2, static_cast<int>(settings.standardGrids.size()) - 1);
    for (int index = 2; index <= last; ++index) {
        StandardGridControl& control = settings.standardGrids[static_cast<std::size_t>(index)];
        if (control.statistic) act(index, control);
    }
}

// The zone records of a statistic: code, area fraction and cell weights of the run's zones.
std::vector<ZoneRecord> ZoneRecordsCopy(const ModelSettings& settings)
{
    std::vector<ZoneRecord> records(static_cast<std::size_t>(settings.zoneCount) + 1, ZoneRecord{0, 0, 0, 0, 0});
    for (int z = 0; z <= settings.zoneCount; ++z) {
        records[z].zoneCode = settings.zoneTable[z].zoneCode;
        records[z].rel = settings.zoneTable[z].rel;
        records[z].RelCellSum = settings.zoneTable[z].RelCellSum;
    }
    return records;
}

// The caller must have checked that control.statfile is set, as it is dereferenced here.
void CreateStatistic(ModelSettings& settings, int index, StandardGridControl& control)
{
    const std::string identifier = settings.gridMemory[index].identifier.value_or("");
    try {
        // The copy is stored in control before the constructor gets a bare pointer to its
        // zoneCount + 1 records.
        control.statZoneRecords = ZoneRecordsCopy(settings);
    } catch (const std::bad_alloc&) {
        settings.memory_error(1);
    }
    int code = 0;
    control.statistic = std::make_unique<ZonalStatistic>(
        code, settings.log, settings.statisticRegistry, settings.registryCapacity, settings.RelCellArea,
        settings.nrows, settings.ncols, control.statZoneRecords.data(), settings.zoneCount, control.statcode,
        StatisticPrecision, control.statfile->c_str(), settings.DefaultOutputDirectory, 0, nullptr);
    if (code != 0)
        settings.Fatal("FATAL: the statistics " + *control.statfile + " of grid " + identifier + " cannot be made",
                       code);
    control.statistic->WriteHeader(identifier.c_str(), "(default)", settings.statisticRegistry,
                                   settings.registryCapacity);
}

}  // namespace

void ModelSettings::WriteStandardGrids(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    // OutputGrid gets no date as an argument, so the members are set before the loop.
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    // The variable grids, once they have a first index, bound the range; otherwise the count of
    // listed grids does.
    const int last = firstVariableGridIndex > 0 ? firstVariableGridIndex - 1 : settingsGridCount + 2;
    GridFileBatch batch(*this);
    for (int index = 2; index <= last; ++index) OutputGrid(index, 1, 0);
    batch.Close();
}

void ModelSettings::CreateGridStatistics()
{
    const int last = std::min(settingsGridCount + 2, static_cast<int>(standardGrids.size()) - 1);
    for (int index = 2; index <= last; ++index) {
        StandardGridControl& control = standardGrids[static_cast<std::size_t>(index)];
        // The file name alone decides; a statcode without a statfile makes no statistic.
        if (control.statfile) CreateStatistic(*this, index, control);
    }
    statisticCells = std::make_unique<OutputCells>(*this, true);
}

void ModelSettings::ResetGridStatistics()
{
    ForEachStatistic(*this, [](int, StandardGridControl& control) { control.statistic->Reset(); });
}

// Each process adds its own cells, whose values are not nodata, to the zones of the run.
void ModelSettings::AddGridStatistics()
{
    if (!statisticCells) return;
    double** zones = gridMemory[1].grid;
    const double none = nodata;
    ForEachStatistic(*this, [&](int index, StandardGridControl& control) {
        double** grid = gridMemory[index].grid;
        ZonalStatistic& statistic = *control.statistic;
        statistic_rows::ForEachRow(firstRow, lastRow, true, {&statistic}, [&](int r) {
            const RunSpan runs = statisticCells->Valid(r);
            if (runs.empty()) return;
            const ZonalStatistic::Row sums = statistic.RowOf(r);
            const double* values = grid[r];
            const double* zoneRow = zones[r];
            for (const CellRun& run : runs)
                for (int c = run.first; c < run.first + run.count; ++c) {
                    const double value = values[c];
                    // The negated test skips NaN as well as values at or below nodata.
                    if (!(value > none)) continue;
                    // The zone grid holds codes as floating-point numbers; the truncated code is
                    // looked up to get the zone's index.
                    sums.Add(c, zoneIndexOfCode[zone_ranking::TruncatedCode(zoneRow[c])], value, 1.0);
                }
        });
    });
}

void ModelSettings::StoreGridStatistics(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    ForEachStatistic(*this, [&](int, StandardGridControl& control) {
        // The date goes on from year to hour, the reverse of this method's own parameters.
        control.statistic->CompleteStep(stepYear, stepMonth, stepDay, stepHour, 1);
    });
}

void ModelSettings::FlushGridStatistics()
{
    ForEachStatistic(*this, [](int, StandardGridControl& control) { control.statistic->WriteBuffer(); });
}

void ModelSettings::CloseGridStatistics()
{
    // The pointer stays set here, so ForEachStatistic still finds a finished statistic.
    ForEachStatistic(*this, [](int, StandardGridControl& control) { control.statistic->Finish(); });
}
