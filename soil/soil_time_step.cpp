// The soil model's step in the time loop: the start of a step (progress line, shift of the
// flow-time zones, restart of the statistics) and each sub-step (cell loop, copy to the
// members of response units, the booking of the own cells, control point).
#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/glacier_share.h"
#include "framework/parallel_rows.h"
#include "framework/response_units.h"
#include "framework/statistic_rows.h"
#include "setup/hru_entry.h"
#include "setup/tables/irrigation_table.h"
#include "soil/soil_runoff.h"
#include "soil/soil_module.h"

namespace {

constexpr int UnitOutsideListCode = 1151;

void ResetStatistic(SoilStatistic& s)
{
    if (s.stat) s.stat->Reset();
}

}  // namespace

void SoilModule::BeginTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active) return;
    if (!gridsLookedUp) {
        groundwaterHead = OptionalGrid("gw_head_1");
        gridsLookedUp = true;
    }
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    // The first step sets the temperatures that were neither stored nor made by a pre-SpinUp.
    if (soilTemperaturePending) InitSoilTemperatureRows();
    if (snowTemperaturePending) InitSnowTemperatureRows();
    subStepOfStep = 0;
    const int divisor = GetStepDivisor();
    if (log && (divisor == 1 || (divisor > 0 && (stepHour + static_cast<long>(GetTimeShift())) % divisor == 0))) {
        std::ostringstream line;
        line << std::setw(20) << ModuleName << " " << stepDay << "." << stepMonth << "." << stepYear << " "
             << stepHour << ". h " << "(time of meteo data)" << optionTag;
        log->FileOnly() << line.str() << "[end-entry]";
    }
    ShiftZones();
    SoilStatistics& s = statistics;
    for (SoilStatistic* st : {&s.groundwaterLevel, &s.recharge, &s.macropore, &s.substeps, &s.infiltration, &s.SB1,
                              &s.SB2, &s.glacierResizing, &s.root, &s.infiltrationExcess, &s.directflow,
                              &s.interflow, &s.baseflow, &s.riverInfiltration, &s.riverExfiltration, &s.runoff,
                              &s.drainage, &s.ponding, &s.thawDepth})
        ResetStatistic(*st);
    for (ZoneRecord& z : baseflowSums) z.n = z.sx = z.RelCellSum = 0.0;
    ResetTracerStatistics();
}

void SoilModule::ShiftZones()
{
    for (ZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI})
        for (auto& tracer : *records)
            for (int i = 1; i < static_cast<int>(tracer.size()); ++i)
                ShiftZoneRecords(tracer[i], static_cast<int>(lastFlowTimeZone[i]));
}

void SoilModule::RunTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active) return;
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    // The previous sub-step's fluxes as the modules after the soil left them (surface routing
    // hands its water to the rivers in "directflow").
    if (++subStepOfStep > 1) AddToStepSums(subStepOfStep == 2);
    if (parameters.surfaceWaterMode >= 2) {
        ExchangeRiverCellsBefore();
        try {
            ComputeSoilColumnsRows(stepHour, stepDay, stepMonth, stepYear);
        } catch (...) {
            UnmapRow0FromLoop();  // the grids are released with their own rows
            throw;
        }
        ExchangeRiverCellsAfter();
    } else {
        ComputeSoilColumnsRows(stepHour, stepDay, stepMonth, stepYear);
    }
    if (useHRUs) CopyHruMasterResultsRows();
    BookCells(subStepCount > 0 ? subStepCount : 1);
    if (OwnsControlPoint() && OwnCell(parameters.controlRow, parameters.controlColumn)) {
        AddControlPointRows();
        AddTracerControlRows();
    }
}

// Members of a response unit take every value of their master cell, wherever it lies.
void SoilModule::CopyHruMasterResultsRows()
{
    SoilGrids& g = grids;
    std::vector<double**> copied;
    for (SoilGrid* grid :
         {&g.ponding, &g.drainageLevel, &g.irrigationAmounts, &g.maxPumping, &g.frozenSoilInGroundwater, &g.ETR2ETP,
          &g.groundwaterDistance, &g.groundwaterLevel, &g.baseflow, &g.drainageFlow, &g.directflow, &g.interflow,
          &g.macroporeInfiltration, &g.groundwaterRecharge, &g.percolation, &g.capillaryUprise,
          &g.infiltrationExcess, &g.totalInfiltration, &g.thetaInGWLevel, &g.SB1, &g.SB2, &g.root, &g.substeps,
          &g.thawDepth})
        if (grid->grid && !grid->stack) copied.push_back(grid->grid);
    for (double** grid : {inputs.inputWater, inputs.realEvaporation, inputs.siltingUp, inputs.permafrostThawDepth})
        if (grid) copied.push_back(grid);
    for (double** grid : inputs.realTranspiration)
        if (grid) copied.push_back(grid);
    std::vector<ResponseUnitStack> stacks;
    for (SoilGrid* stack : {&g.theta, &g.geodeticHeads, &g.hydraulicHeads, &g.qDown, &g.soilTemperature})
        if (stack->stack) stacks.push_back({stack->stack, L});
    // The tracers go with the water they are booked with.
    for (std::size_t t = 1; t < soilTracers.size(); ++t) {
        copied.push_back(soilTracers[t].directflow.grid);
        copied.push_back(soilTracers[t].interflow.grid);
        copied.push_back(soilTracers[t].baseflow.grid);
        stacks.push_back({soilTracers[t].stack.stack, L});
    }
    CopyFromMasters(*this, soilZoneGrid, MPIRegions,
                    ResponseUnitsOf(*HRUList, HydrologicResponseUnits, MasterHydrologicResponseUnits), copied,
                    UnitOutsideListCode, stacks);
}

void SoilModule::BookCells(int k)
{
    if (bookedRowStart.empty()) IndexBookedCells();
    SoilStatistics& st = statistics;
    std::vector<ZonalStatistic*> booked;
    for (SoilStatistic* statistic :
         {&st.SB1, &st.SB2, &st.root, &st.infiltrationExcess, &st.recharge, &st.macropore, &st.substeps,
          &st.infiltration, &st.groundwaterLevel, &st.baseflow, &st.riverInfiltration, &st.riverExfiltration,
          &st.ponding, &st.drainage, &st.thawDepth})
        booked.push_back(statistic->stat.get());
    statistic_rows::ForEachRow(firstRow, lastRow, true, booked, [&](int r) { FormBookedRow(r, k); });
    glacierSharesBooked = true;
    // Every record belongs to one subbasin.
    BookInRasterOrder([&] {
        parallel_rows::ForEachRow(0, subbasinCount, subbasinCount > 0, [&](int s) {
            for (std::size_t i = subbasinStart[s]; i < subbasinStart[s + 1]; ++i) BookCell(bookedCells[i]);
        });
    });
}

// The own cells and their subbasins do not change during a run: their places in bookedCells
// are found once.
void SoilModule::IndexBookedCells()
{
    const std::size_t n = static_cast<std::size_t>(std::max(0, subbasinCount));
    std::vector<std::size_t> next(n + 2, 0);  // cells of subbasin s - 1 at s, then the next place
    bookedRowStart.assign(static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1)) + 1, 0);
    std::size_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        count = 0;
        for (int r = firstRow; r <= lastRow; ++r) {
            bookedRowStart[static_cast<std::size_t>(r - firstRow)] = count;
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCell(r, c)) continue;
                const auto s = static_cast<std::size_t>(soilZoneIndex[static_cast<int>(soilZoneGrid[r][c])]);
                if (pass == 0) ++next[s + 1];
                else bookedSlot[count] = next[s]++;
                ++count;
            }
        }
        if (pass == 0) {
            for (std::size_t s = 1; s <= n + 1; ++s) next[s] += next[s - 1];
            subbasinStart = next;
            bookedSlot.resize(count);
        }
    }
    bookedRowStart.back() = count;
    bookedCells.resize(count);
}

// The terms of the own cells of row r and their values in the soil statistics: those of the
// non-glacier share u weighted by u, the glacier share g counting 0.
void SoilModule::FormBookedRow(int r, int k)
{
    const std::size_t* slot = bookedSlot.data() + bookedRowStart[static_cast<std::size_t>(r - firstRow)];
    const ShareStatisticRows rows = ShareStatisticRowsOf(r);
    for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
        if (!OwnCell(r, c)) continue;
        const int s = soilZoneIndex[static_cast<int>(soilZoneGrid[r][c])];
        const double g = inputs.glacier ? GlacierShare(inputs.glacier[r][c]) : 0.0;
        const double u = 1.0 - g;
        const double A = RelCellArea ? RelCellArea[r][c] : 1.0;
        const int zone = inputs.flowTimes ? static_cast<int>(inputs.flowTimes[r][c]) : 1;
        BookedCell& b = bookedCells[*slot++];
        b.row = r;
        b.column = c;
        b.subbasin = s;
        b.runoffZone = runoffPassThrough ? 1 : zone;
        b.zone = zone;
        b.g = g;
        b.areaG = A * g;
        b.u = u;
        if (g < 1.0) {
            const double baseflow = k * CellBaseflow(r, c, k);
            b.areaU = A * u;
            b.direct = A * grids.directflow.grid[r][c] * u * k;
            b.inter = A * grids.interflow.grid[r][c] * u * k;
            b.base = A * u * baseflow;
            AddShareStatistics(rows, r, c, s, u, k, baseflow);
        }
        if (g > 0.0) AddGlacierShareStatistics(rows, c, s, g);
    }
}

// A cell's terms into the runoff records of its subbasin: the non-glacier share's runoff into
// its zone records and its base flow into the base-flow sums; the glacier share counts in the
// subbasin's area with no soil runoff.
void SoilModule::BookCell(const BookedCell& cell)
{
    const int s = cell.subbasin;
    ZoneRecord& b = baseflowSums[s];
    if (cell.g < 1.0) {
        ZoneRecord& qd = zoneFZT_QD[0][s][cell.runoffZone];
        qd.sx += cell.direct;
        qd.n += cell.u;
        qd.RelCellSum += cell.areaU;
        ZoneRecord& qi = zoneFZT_QI[0][s][cell.runoffZone];
        qi.sx += cell.inter;
        qi.n += cell.u;
        qi.RelCellSum += cell.areaU;
        b.n += cell.u;
        b.RelCellSum += cell.areaU;
        b.sx += cell.base;
        if (soilTracers.size() > 1) BookTracerShare(cell.row, cell.column, s, cell.u, cell.runoffZone);
    }
    if (cell.g > 0.0) {
        for (ZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI}) {
            ZoneRecord& z = (*records)[0][s][cell.zone];
            z.n += cell.g;
            z.RelCellSum += cell.areaG;
        }
        b.n += cell.g;
        b.RelCellSum += cell.areaG;
    }
}

SoilModule::ShareStatisticRows SoilModule::ShareStatisticRowsOf(int r)
{
    const SoilStatistics& st = statistics;
    return ShareStatisticRows{
        RowOfStatistic(st.SB1.stat.get(), r),
        RowOfStatistic(st.SB2.stat.get(), r),
        RowOfStatistic(st.root.stat.get(), r),
        RowOfStatistic(st.infiltrationExcess.stat.get(), r),
        RowOfStatistic(st.recharge.stat.get(), r),
        RowOfStatistic(st.macropore.stat.get(), r),
        RowOfStatistic(st.substeps.stat.get(), r),
        RowOfStatistic(st.infiltration.stat.get(), r),
        RowOfStatistic(st.groundwaterLevel.stat.get(), r),
        RowOfStatistic(st.baseflow.stat.get(), r),
        RowOfStatistic(st.riverInfiltration.stat.get(), r),
        RowOfStatistic(st.riverExfiltration.stat.get(), r),
        RowOfStatistic(st.ponding.stat.get(), r),
        RowOfStatistic(st.drainage.stat.get(), r),
        IsHeatTransferActive() ? RowOfStatistic(st.thawDepth.stat.get(), r) : ZonalStatistic::Row()};
}

void SoilModule::AddShareStatistics(const ShareStatisticRows& rows, int r, int c, int s, double u, int k,
                                    double baseflow)
{
    const SoilGrids& g = grids;
    rows.SB1.Add(c, s, g.SB1.grid[r][c], u);
    rows.SB2.Add(c, s, g.SB2.grid[r][c], u);
    rows.root.Add(c, s, g.root.grid[r][c], u);
    rows.infiltrationExcess.Add(c, s, k * g.infiltrationExcess.grid[r][c], u);
    rows.recharge.Add(c, s, k * g.groundwaterRecharge.grid[r][c], u);
    rows.macropore.Add(c, s, k * g.macroporeInfiltration.grid[r][c], u);
    if (parameters.method > 2 && g.substeps.grid) rows.substeps.Add(c, s, g.substeps.grid[r][c], u);
    rows.infiltration.Add(c, s, k * g.totalInfiltration.grid[r][c], u);
    rows.groundwaterLevel.Add(c, s, g.groundwaterDistance.grid[r][c], u);
    rows.baseflow.Add(c, s, baseflow, u);
    if (g.riverInfiltration.grid) rows.riverInfiltration.Add(c, s, k * g.riverInfiltration.grid[r][c], u);
    if (g.riverExfiltration.grid) rows.riverExfiltration.Add(c, s, k * g.riverExfiltration.grid[r][c], u);
    if (parameters.pondSwitch == 1 && g.ponding.grid) rows.ponding.Add(c, s, g.ponding.grid[r][c], u);
    if (parameters.drainageSwitch == 1 && g.drainageFlow.grid)
        rows.drainage.Add(c, s, k * g.drainageFlow.grid[r][c], u);
    if (g.thawDepth.grid) rows.thawDepth.Add(c, s, g.thawDepth.grid[r][c], 1.0);
}

void SoilModule::AddGlacierShareStatistics(const ShareStatisticRows& rows, int c, int s, double g)
{
    for (const ZonalStatistic::Row* row :
         {&rows.SB1, &rows.SB2, &rows.root, &rows.infiltrationExcess, &rows.recharge, &rows.macropore,
          &rows.infiltration, &rows.groundwaterLevel, &rows.baseflow, &rows.riverInfiltration,
          &rows.riverExfiltration})
        row->Add(c, s, 0.0, g);
    if (parameters.method > 2) rows.substeps.Add(c, s, 0.0, g);
    if (parameters.pondSwitch == 1) rows.ponding.Add(c, s, 0.0, g);
    if (parameters.drainageSwitch == 1) rows.drainage.Add(c, s, 0.0, g);
}

// The base flow a cell gives its subbasin in a sub-step (mm per sub-step). With the
// groundwater model it is the water the cell exfiltrates into its river: what leaves the
// column at its base goes to the aquifer, not to the subbasin's runoff. A cell irrigated from
// groundwater (irrigation origin 1) gives its base flow less the water pumped for it: its
// irrigation amount (mm per step, written by the irrigation module) over k sub-steps.
double SoilModule::CellBaseflow(int r, int c, int k) const
{
    const double baseflow = groundwaterSwitch
                                ? (grids.riverExfiltration.grid ? grids.riverExfiltration.grid[r][c] : 0.0)
                                : grids.baseflow.grid[r][c];
    if (!grids.irrigationAmounts.grid || !irrigationTable) return baseflow;
    const double code = inputs.irrigationCodes[r][c];
    if (code == nodata || !(code >= 1.0 && code <= irrigationTable[0].code)) return baseflow;
    if (irrigationTable[static_cast<int>(code)].origin != 1) return baseflow;
    return baseflow - grids.irrigationAmounts.grid[r][c] / k;
}

// The soil water that the glacier update at the end of the step took under a grown glacier
// share (negative) or gave back from under a shrunk one (positive): the share the cell was
// booked with less its share now, times its soil water. The soil model computes the column of
// a cell's share without glacier; the soil under the glacier share holds no active water.
void SoilModule::BookGlacierResizing()
{
    SoilStatistic& resizing = statistics.glacierResizing;
    if (!inputs.glacierOld || !resizing.stat) return;
    std::size_t i = 0;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCell(r, c)) continue;
            const double now = GlacierShare(inputs.glacier[r][c]);
            const double before = glacierSharesBooked && i < bookedSlot.size() ? bookedCells[bookedSlot[i]].g : now;
            ++i;
            const int s = soilZoneIndex[static_cast<int>(soilZoneGrid[r][c])];
            resizing.stat->AddValue(r, c, s, (before - now) * grids.SB2.grid[r][c], 1.0);
        }
    glacierSharesBooked = false;
}

void SoilModule::AddControlPointRows()
{
    const int r = parameters.controlRow, c = parameters.controlColumn;
    // Buffers in the order of their set-up: hhyd, Otherdata, Theta, Qbottom, etr, interflow,
    // soil temperature.
    struct Filled {
        std::size_t buffer;
        double*** stack;
    };
    std::vector<Filled> filled = {{3, grids.qDown.stack}, {2, grids.theta.stack}, {0, grids.hydraulicHeads.stack}};
    if (IsHeatTransferActive() && heat.method > 0 && pointBuffers.size() > 6 && grids.soilTemperature.stack)
        filled.push_back({6, grids.soilTemperature.stack});
    for (const Filled& f : filled) {
        PointBuffer& b = pointBuffers[f.buffer];
        PointBuffer::Row& row = b.rows[static_cast<std::size_t>(b.count++)];
        row.year = year;
        row.month = month;
        row.day = day;
        row.hour = hour;
        for (int l = 1; l <= L; ++l) row.values[l] = f.stack[r][c][l];
    }
    if (!useHRUs) AddCellControlPointRows();
    const std::size_t order[] = {3, 2, 0, 6, 1, 4, 5};
    for (std::size_t i : order) {
        if (i >= pointBuffers.size()) continue;
        PointBuffer& b = pointBuffers[i];
        if (b.count < b.capacity) continue;
        const int first = i == 4 ? 0 : 1;
        const int last = i == 1 ? 6 * V + 18 : L;
        FlushSingleCellFile(b, first, last);
    }
}
