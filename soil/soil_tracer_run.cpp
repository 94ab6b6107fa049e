// The tracers of the soil model in the time loop: a cell's grids bound for its column step and
// its outputs stored after it, the booking of the tracer runoff into the flow-time zones and of
// the base-flow concentration into the tracer statistics, the tracer values of the storage
// outflows and of Qg at the end of a step, the control-point rows and the flush.
#include <algorithm>

#include "setup/tables/soil_entry.h"
#include "soil/soil_runoff.h"
#include "soil/soil_module.h"

namespace {

// A layer this dry has no concentration worth writing at the control point.
constexpr double DriestControlTheta = 1e-5;
constexpr double NoControlConcentration = 1e9;
// Nor at the top of the stack's grid.
constexpr double DriestTopTheta = 0.0001;
constexpr double NoTopConcentration = 99999.0;

}  // namespace

void SoilModule::BindTracers(int r, int c, TracerCell& cell)
{
    for (int t = 1; t <= cell.m; ++t) {
        SoilTracerSet& set = soilTracers[t];
        const StatisticItem& item = statisticItems[t];
        const int i = t - 1;
        cell.tracer[i] = set.properties;
        cell.C[i] = set.stack.stack[r][c];
        const double input = item.inputFluxGrid ? item.inputFluxGrid[r][c] : 0.0;
        cell.input[i] = input == nodata ? 0.0 : input;
        cell.surfaceWater[i] = set.surfaceWater ? set.surfaceWater[r][c] : cell.input[i];
        cell.hasSiltingUp[i] = item.siltingUpFluxGrid != nullptr;
        cell.siltingUp[i] = item.siltingUpFluxGrid ? item.siltingUpFluxGrid[r][c] : 0.0;
        cell.groundwater[i] = set.groundwater ? &set.groundwater[r][c] : nullptr;
    }
    cell.aquiferThickness = aquiferThickness ? aquiferThickness[r][c] : 0.0;
    ResetTracerOutputs(cell);
}

void SoilModule::StoreTracerOutputs(int r, int c, const TracerCell& cell)
{
    for (int t = 1; t <= cell.m; ++t) {
        soilTracers[t].directflow.grid[r][c] = cell.directflow[t - 1];
        soilTracers[t].interflow.grid[r][c] = cell.interflow[t - 1];
        soilTracers[t].baseflow.grid[r][c] = cell.toGroundwater[t - 1];
    }
}

// The tracer runoff of the non-glacier share u into the zone records (weighted by water, so
// that a zone's mean is the concentration of its runoff) and the base flow's tracer into the
// tracer statistics: the tracer the column handed down with it, weighted by its water; with
// the groundwater model the concentration at the table where the cell exfiltrates into the
// river (weighted by the exfiltration for evaporating tracers).
void SoilModule::BookTracerShare(int r, int c, int s, double u, int zone)
{
    const int m = static_cast<int>(soilTracers.size()) - 1;
    if (m < 1) return;
    const double A = RelCellArea ? RelCellArea[r][c] : 1.0;
    const double D = grids.directflow.grid[r][c], I = grids.interflow.grid[r][c];
    const int g = std::clamp(static_cast<int>(grids.groundwaterLevel.grid[r][c]), 1, L);
    const double water = grids.theta.stack[r][c][g] * 1000.0 * SoilType(r, c).thickness[g];
    const double q = groundwaterSwitch ? (riverExfiltrationGrid ? riverExfiltrationGrid[r][c] : 0.0)
                                       : grids.baseflow.grid[r][c];
    for (int t = 1; t <= m; ++t) {
        const SoilTracerSet& set = soilTracers[t];
        const bool evaporating = set.properties.evaporating;
        const struct {
            ZoneRecord& record;
            double value, flow;
        } shares[] = {{zoneFZT_QD[t][s][zone], set.directflow.grid[r][c], D},
                      {zoneFZT_QI[t][s][zone], set.interflow.grid[r][c], I}};
        for (const auto& share : shares) {
            share.record.sx += A * share.value * u * (evaporating ? share.flow : 1.0);
            share.record.n += share.flow * u;
            share.record.RelCellSum += A * share.flow * u;
        }
        ZoneRecord& z = statisticItems[t].zoneRecords[s];
        if (!groundwaterSwitch) {
            // The tracer the column handed down with the base flow, weighted by its water, so
            // that the subbasin's base flow carries off what its soil lost.
            const double value = set.baseflow.grid[r][c];
            z.sx += A * value * u * (evaporating ? q : 1.0);
            z.n += q * u;
            z.RelCellSum += A * q * u;
            continue;
        }
        if (!(q > 0.0)) continue;
        const double stored = set.stack.stack[r][c][g];
        const double concentration = evaporating ? stored : water > 0.0 ? stored / water : 0.0;
        const double weight = evaporating ? q : 1.0;
        z.sx += A * concentration * u * weight;
        z.n += weight * u;
        z.RelCellSum += A * weight * u;
    }
}

void SoilModule::MixTracerOutflows(std::vector<double*>& outflow, std::vector<double*>& inflow,
                                   ZoneRecords& zones, int i, double a)
{
    const int m = static_cast<int>(inflow.size()) - 1;
    const double C = LinearStorageOutflow(inflow[0][i], outflow[0][i], a);
    for (int t = 1; t <= m; ++t) {
        inflow[t][i] = ZoneMean(zones[t][i][1]);
        outflow[t][i] =
            C > 0.0 ? (inflow[0][i] * inflow[t][i] * (1.0 - a) + outflow[0][i] * outflow[t][i] * a) / C : 0.0;
    }
}

// After the water of the step: the top-layer concentration into each stack's grid, the base
// flow's tracer value from the statistics (on process 0, where BookInRasterOrder left their
// sums) and Qg's, mixed by water.
void SoilModule::EndTracerStep()
{
    const int m = static_cast<int>(soilTracers.size()) - 1;
    const int n = subbasinCount;
    for (int t = 1; t <= m; ++t) {
        SoilTracerSet& set = soilTracers[t];
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCell(r, c)) continue;
                const double top = set.stack.stack[r][c][1];
                const double theta = grids.theta.stack[r][c][1];
                set.stack.grid[r][c] = set.properties.evaporating ? top
                                       : theta > DriestTopTheta
                                           ? top / (theta * 1000.0 * SoilType(r, c).thickness[1])
                                           : NoTopConcentration;
            }
        std::vector<ZoneRecord>& records = statisticItems[t].zoneRecords;
        for (int i = 1; i <= n; ++i) {
            ZoneRecord& z = records[i];
            if (mpiRank == 0) {
                QBb[t][i] = ZoneMean(z);
                const double S = QBb[0][i] + QIi[0][i] + QDd[0][i];
                Qg[t][i] =
                    S > 0.0 ? (QBb[t][i] * QBb[0][i] + QIi[t][i] * QIi[0][i] + QDd[t][i] * QDd[0][i]) / S : 0.0;
                z.n = z.RelCellSum = 1.0;
                z.sx = Qg[t][i];
            } else {
                z.n = z.sx = z.RelCellSum = 0.0;
            }
        }
        if (statisticItems[t].statistic) statisticItems[t].statistic->CompleteStep(year, month, day, hour, 1);
    }
}

void SoilModule::AddTracerControlRows()
{
    const int r = parameters.controlRow, c = parameters.controlColumn;
    const SoilEntry& soil = SoilType(r, c);
    for (std::size_t t = 1; t < soilTracers.size(); ++t) {
        SoilTracerSet& set = soilTracers[t];
        PointBuffer& b = set.point;
        if (b.capacity < 1) continue;
        PointBuffer::Row& row = b.rows[static_cast<std::size_t>(b.count++)];
        row.year = year;
        row.month = month;
        row.day = day;
        row.hour = hour;
        for (int l = 1; l <= L; ++l) {
            const double stored = set.stack.stack[r][c][l];
            const double theta = grids.theta.stack[r][c][l];
            row.values[l] = set.properties.evaporating ? stored
                            : theta > DriestControlTheta ? stored / (soil.thickness[l] * 1000.0 * theta)
                                                         : NoControlConcentration;
        }
        if (b.count >= b.capacity) FlushSingleCellFile(b, 1, L);
    }
}

void SoilModule::ResetTracerStatistics()
{
    for (std::size_t t = 1; t < statisticItems.size(); ++t) {
        StatisticItem& item = statisticItems[t];
        if (item.statistic) item.statistic->Reset();
        for (ZoneRecord& z : item.zoneRecords) z.n = z.sx = z.RelCellSum = 0.0;
    }
}

void SoilModule::FlushTracerOutputs()
{
    for (std::size_t t = 1; t < soilTracers.size(); ++t)
        if (soilTracers[t].point.capacity > 0) FlushSingleCellFile(soilTracers[t].point, 1, L);
    for (std::size_t t = 1; t < statisticItems.size(); ++t)
        if (statisticItems[t].statistic) statisticItems[t].statistic->WriteBuffer();
}

void SoilModule::FinishTracerStatistics()
{
    for (std::size_t t = 1; t < statisticItems.size(); ++t) {
        if (ready && t < soilTracers.size() && soilTracers[t].point.capacity > 0)
            FlushSingleCellFile(soilTracers[t].point, 1, L);
        if (statisticItems[t].statistic) statisticItems[t].statistic->Finish();
    }
}
