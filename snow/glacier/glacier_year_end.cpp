// The yearly glacier update of dynamic glaciers on the evaluation date: the snow left on the
// glaciers becomes firn, deep snow becomes new glacier cells, process 0 lets the glacier
// geometry follow the year's mass balance, and every process takes the new geometry and the
// recounted glacier records of the subbasins.
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/output_cells.h"
#include "framework/rank_zero.h"
#include "snow/glacier/glacier_runoff.h"
#include "snow/glacier/glacier_scans.h"
#include "snow/glacier/glacier_table.h"
#include "snow/glacier/glacier_update.h"
#include "snow/glacier/glacier_yearly.h"
#include "snow/snow_module.h"

void SnowModule::YearlyGlacierUpdate()
{
    TurnSnowIntoFirn();
    // The glacier shares of the own cells before the geometry changes them.
    std::vector<double> sharesBefore;
    ForOwnGlacierCells([&](int r, int c) { sharesBefore.push_back(glacierFraction[r][c]); });
    const int fractionIndex = RequireGrid("GlacierizedCells");
    const int codeIndex = RequireGrid("GlacierCodes");
    MPIGatherGrid(GlacierizedCellsOld.index, GlacierizedCellsOld.grid);
    MPIGatherGrid(GlacierCodesOld.index, GlacierCodesOld.grid);
    MPIGatherGrid(GlacierMassBalance.index, GlacierMassBalance.grid);
    MPIGatherGrid(OldGlacierMassBalance.index, OldGlacierMassBalance.grid);
    MPIGatherGrid(firn_WE_stack.index, firn_WE_stack.grid);
    MPIGatherStack(firn_WE_stack.index, firnStack);
    MPIGatherGrid(fractionIndex, glacierFraction);
    MPIGatherGrid(codeIndex, GlacierCodes);
    OnRankZero(mpiRank, mpiSize, [&] { UpdateGlacierGeometry(); });
    MPIScatterGrid(fractionIndex, glacierFraction);
    MPIScatterGrid(codeIndex, GlacierCodes);
    MPIScatterGrid(GlacierMassBalance.index, GlacierMassBalance.grid);
    MPIScatterGrid(OldGlacierMassBalance.index, OldGlacierMassBalance.grid);
    MPIScatterStack(firn_WE_stack.index, firnStack);
    // The geometry update also changes these two on process 0; without them the other processes
    // would keep their old values and the next year would depend on the number of processes.
    MPIScatterGrid(firn_WE_stack.index, firn_WE_stack.grid);
    MPIScatterGrid(GlacierCodesOld.index, GlacierCodesOld.grid);
    CarryWaterOverShareChanges(sharesBefore);
    if (log) *log << "DEBUG: glaciers changed, updating glaicerlist now..." << "[end-entry]";
    OnRankZero(mpiRank, mpiSize, [&] {
        const std::vector<double> before = GlacierSharesOfSubbasins();
        RecountGlacierSubbasins();
        GiveReleasedGlacierWater(CarryGlacierStoragesOver(before));
    });
    BroadcastGlacierSubbasins(glacierSubbasins);
    for (int r = firstRow; r <= lastRow; ++r)
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) {
                if (subbasinGrid[r][c] != nodata && glacierFraction[r][c] > 0.0)
                    OldGlacierMassBalance.grid[r][c] = GlacierMassBalance.grid[r][c];
                else
                    OldGlacierMassBalance.grid[r][c] = GlacierMassBalance.grid[r][c] = 0.0;
            }
    RememberGlacierShares();
}

void SnowModule::ForOwnGlacierCells(const std::function<void(int, int)>& visit)
{
    if (!cells || !cells->Current(*this)) cells = std::make_unique<OutputCells>(*this, true);
    for (int r = firstRow; r <= lastRow; ++r)
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) visit(r, c);
}

// The geometry update changes glacier shares but leaves the snow and firn depths: without this
// a cell's water would grow or shrink with its share.
void SnowModule::CarryWaterOverShareChanges(const std::vector<double>& sharesBefore)
{
    const bool glacierPack = glacier.total && glacier.liquid && glacier.solid;
    std::size_t i = 0;
    ForOwnGlacierCells([&](int r, int c) {
        const double before = sharesBefore[i++];
        double& S = snowstorage_solid.grid[r][c];
        const double solid = S;
        CellSnowPacks packs{snow_storage_total.grid[r][c],
                            snowstorage_liquid.grid[r][c],
                            S,
                            glacierPack ? &glacier.total[r][c] : nullptr,
                            glacierPack ? &glacier.liquid[r][c] : nullptr,
                            glacierPack ? &glacier.solid[r][c] : nullptr};
        if (!CarryWaterOverShareChange(packs, firnStack[r][c], firn_levels, before, glacierFraction[r][c])) return;
        firn_WE_stack.grid[r][c] = firnStack[r][c][0];
        if (layeredSnow && S != solid) AddToSnowLayers(r, c, false, 0, 1.0, S - solid, LayerAirTemperature(r, c));
    });
}

std::vector<double> SnowModule::GlacierSharesOfSubbasins() const
{
    std::vector<double> shares(glacierSubbasins.size(), 0.0);
    for (std::size_t i = 0; i < glacierSubbasins.size(); ++i) {
        const GlacierSubbasinRecord& record = glacierSubbasins[i];
        const double fractions = record.otherFractionSum + record.glacierFractionSum;
        shares[i] = fractions != 0.0 ? record.glacierFractionSum / fractions : 0.0;
    }
    return shares;
}

// The outflows of the glacier storages are depths over the glacier part of a subbasin: when
// that part changes they change inversely, so that the water they hold stays. A subbasin whose
// glacier part is gone gives the water its storages held with the runoff of the step.
std::vector<double> SnowModule::CarryGlacierStoragesOver(const std::vector<double>& sharesBefore)
{
    const std::vector<double> after = GlacierSharesOfSubbasins();
    std::vector<double> released(after.size(), 0.0);
    for (int i = 1; i <= subbasinCount && static_cast<std::size_t>(i) < after.size(); ++i) {
        GlacierOutflows storages{Qice_slr[i], Qfirn_slr[i], Qsnow_slr[i]};
        const bool gone = sharesBefore[i] > 0.0 && !(after[i] > 0.0);
        if (gone) released[i] = ReleaseGlacierStorageWater(storages, sharesBefore[i], kice_els, kfirn_els, ksnow_els);
        KeepGlacierStorageWater(storages, sharesBefore[i], after[i]);
        Qice_slr[i] = storages.ice;
        Qfirn_slr[i] = storages.firn;
        Qsnow_slr[i] = storages.snow;
    }
    return released;
}

void SnowModule::GiveReleasedGlacierWater(const std::vector<double>& released)
{
    if (!Qg || !Qg[0]) return;
    for (std::size_t i = 1; i < released.size() && i < glacierRunoffWritten.size(); ++i)
        if (glacierRunoffWritten[i] && released[i] != 0.0) Qg[0][i] += released[i] * glacierRunoffScale[i];
}

void SnowModule::TurnSnowIntoFirn()
{
    if (!cells || !cells->Current(*this)) cells = std::make_unique<OutputCells>(*this, true);
    const double maxPack = maxSnowPackToCreateGlacier;
    for (int r = firstRow; r <= lastRow; ++r)
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) {
                double& K = glacierFraction[r][c];
                double& T = snow_storage_total.grid[r][c];
                double& L = snowstorage_liquid.grid[r][c];
                double& S = snowstorage_solid.grid[r][c];
                const bool glacierPack = glacier.total && glacier.liquid && glacier.solid;
                CellSnowPacks packs{T,
                                    L,
                                    S,
                                    glacierPack ? &glacier.total[r][c] : nullptr,
                                    glacierPack ? &glacier.liquid[r][c] : nullptr,
                                    glacierPack ? &glacier.solid[r][c] : nullptr};
                double& TGorT = glacierPack ? *packs.TG : T;
                double& SGorS = glacierPack ? *packs.SG : S;
                double& LGorL = glacierPack ? *packs.LG : L;
                double* firn = firnStack[r][c];
                if (K > 0.0) {
                    if (K < 1.0) {
                        const double e = MoveExcessSnowToGlacier(packs, K, maxPack);
                        if (e > 0.0) {
                            GlacierMassBalance.grid[r][c] += e;
                            if (layeredSnow) AddToSnowLayers(r, c, false, 0, 1.0, -e, 0.0);
                        }
                    } else {
                        T = L = S = 0.0;
                    }
                    GlacierCodesOld.grid[r][c] = GlacierCodes[r][c];
                    firn_WE_stack.grid[r][c] = AgeFirnColumn(firn, firn_levels, TGorT);
                    TGorT = SGorS = LGorL = 0.0;
                } else if (K <= 0.0 && T > maxPack) {
                    // Code 0 names no glacier: such a cell is new as well.
                    if (!(GlacierCodes[r][c] >= 1.0))
                        GlacierCodes[r][c] = -1.0;
                    else
                        GlacierCodesOld.grid[r][c] = GlacierCodes[r][c];
                    K = GlacierizedCellsOld.grid[r][c] = relSizeNewGlacier;
                    if (glacierPack) {
                        *packs.TG = T;
                        *packs.LG = L;
                        *packs.SG = S;
                        const double e = MoveExcessSnowToGlacier(packs, K, maxPack);
                        if (e > 0.0 && layeredSnow) AddToSnowLayers(r, c, false, 0, 1.0, -e, LayerAirTemperature(r, c));
                    }
                    const double fresh = NewFirnColumn(firn, firn_levels, TGorT);
                    firn_WE_stack.grid[r][c] = GlacierMassBalance.grid[r][c] = OldGlacierMassBalance.grid[r][c] = fresh;
                    TGorT = SGorS = LGorL = 0.0;
                }
            }
}

void SnowModule::UpdateGlacierGeometry()
{
    const GlacierRaster raster = GlacierCells();
    const GlacierScans scans{
        [&](int code, bool fullRange) { ScanGlacierCells(glaciers, raster, code, fullRange, relSizeNewGlacier); },
        [&](int code) { GrowGlacierCells(glaciers, raster, code); }};
    GlacierBalance(glaciers, raster, scans, volumeFactor, log);
    GlacierMassBalanceSums(glaciers, raster, -1);
}

void SnowModule::RecountGlacierSubbasins()
{
    // Every record is counted anew, so that a subbasin whose first glacier cell appeared this
    // year is marked and its glacier melt reaches the runoff.
    for (GlacierSubbasinRecord& record : glacierSubbasins) record.glacierFractionSum = record.otherFractionSum = 0.0;
    CountGlacierSubbasins();
}
