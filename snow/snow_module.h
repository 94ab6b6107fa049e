// The snow and glacier module: snow accumulation and melt, snow slides, glaciers with firn and
// their area change, and permafrost thaw depth.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/sub_model.h"
#include "framework/zonal_statistic.h"
#include "snow/glacier/glacier_section_reader.h"
#include "snow/glacier/glacier_table.h"
#include "snow/snow_cell.h"
#include "snow/snow_layers.h"
#include "snow/snow_section.h"
#include "snow/snow_statistics.h"

class DiagnosticsLog;
class OutputCells;
class SlidePlan;
class StatisticRegistry;
struct SoilEntry;

// Snow accumulation and melt, snow slides and glaciers: the module's section, its input and
// state grids, its statistics, the hand-overs of start-up, the layered-snow hand-over, the dump
// files of inconsistent cells, the copy of response-unit master cells and the step of the snow
// cover over the own cells, and the end of step: snow slides on process 0.
class SnowModule : public SubModel {
public:
    static constexpr double FreezingPointKelvin = 273.16;
    static constexpr int DumpAbortCode = 199;
    static constexpr int UnitOutsideListCode = 1151;

    // Reads "[snow_model]" (a missing section is fatal), binds its input grids, registers its
    // grids and makes its statistics. errorCode receives 0 or the code of a failure (103 for
    // any other exception). Without settings.zoneIndexOfCode nothing is read and the module
    // stays inactive.
    SnowModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
               int registryCapacity, const std::string& sectionName,
               const SubModelSettings& settings);
    ~SnowModule() override;

    virtual void SetRadiationCorrectionGrid(double** grid);
    // Solid snow storage (mm) when active, else null.
    virtual double** GetSnowStorageGrid();
    // The snow method when active, else 0.
    virtual int GetMethod();
    // canopyCoupled: the input is the throughfall of the canopy, else precipitation.
    virtual void SetInputGrid(bool canopyCoupled);
    virtual void ReadLakeModelSection(const std::string& sectionName);
    virtual void SetHeatTransfer(bool soilHeatTransfer);
    virtual bool IsHeatTransferActive();
    // The layered snow of the soil model: its switch, its snow property table and the
    // temperature offset of fresh snow (K). Finds the soil model's stacks (33 when absent).
    virtual void LinkLayeredSnow(bool layeredSnow, SoilEntry* snowProperties,
                                 double freshSnowTemperatureOffset);
    virtual bool IsLayeredSnowActive();
    // Changes the layers of cell (row, column) by weight * amount [mm] at the air temperature
    // [degC]; nothing happens for the glacier part of a cell.
    virtual void AddToSnowLayers(int row, int column, bool glacierPart, int kind, double weight, double amount,
                                 double airTemperature);
    // maxDumpFiles: 0 for no limit.
    virtual void SetDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                                long maxDumpFiles);
    // The tracers' statistics and grids of the base, and the concentration of the water coming
    // in: the irrigation's flux grid of the tracer, else the input's ("concflux_tracer_<k>_...",
    // 33 when neither exists). errorCode receives 0 or the code of the failure.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    // Runoff per tracer and subbasin (mm per step), into which the glacier runoff goes.
    virtual void SetQgLink(double** runoff);
    // Keeps the storage content file name (not for read codes 2 and 4, so that nothing is
    // written either) and, with glaciers and a read code other than 0, reads the glacier
    // runoff storages from its section "[snow_model]".
    virtual void ReadStorageContent(const char* fileName, int readCode);
    // Writes the section "[snow_model]" when a file name is kept; a failure gives a WARNING.
    virtual void WriteStorageContent(bool append);
    // Sets the date and the day factors and runs the snow cover of every own cell (the master
    // cells only with response units).
    virtual void ComputeTimeStep(long hour, long day, long month, long year);
    // The forcing of cell (row, column) from the cell's grids that every computation of the
    // cell in a step shares, with the canopy unloading extraSnow [mm].
    SnowCellForcing CellForcing(int row, int column, double extraSnow) const;
    // The point model at cell (row, column) with the cell's forcing, the cell's precipitation,
    // the air temperature [degC] and weight; gives the snow and rain amounts [mm] of the
    // computation (takes them for a glacier part) and hands the changes of the layered snow
    // over. Returns weight * potential melt. Not virtual: the cell loop calls it for every cell.
    double ComputeSnowCell(int row, int column, SnowCellForcing& forcing, double temperature, double weight,
                           SnowCellState& state, bool glacierPart, double& snow, double& rain);
    // Seasonal factors of the day (one sine a year between their limits).
    virtual double SeasonalRMF(long day, long month);
    virtual double SeasonalAsnow(long day, long month);
    virtual double SeasonalAice(long day, long month);
    // Saturation vapour pressure over snow [hPa], T in degC.
    virtual double SaturationVapourPressure(double temperature);
    // After the sub-steps: snow slides, glacier runoff and glacier update.
    virtual void EndTimeStep(long hour, long day, long month, long year);
    // Phases of the end of step, in their order there (public for the benchmark of each):
    // the snow storages gathered to process 0, the slide pass of process 0 (a no-op on the
    // others), the storages and slide grids scattered back, and the statistics of the own
    // cells with the completion of the step.
    void GatherSlideGrids();
    void SlidePass();
    void ScatterSlideGrids();
    void AddStepStatistics();
    void CompleteStepStatistics();
    // The firn statistic (the firn water equivalent of the glacier parts, mm per subbasin) of the
    // own cells, added and completed after a yearly glacier update of the step, so that it holds
    // the firn at the end of the step, as the firn stack written then does.
    void CompleteFirnStatistic();
    // Per subbasin 0..subbasinCount: 1 where the last end of step assigned the glacier runoff
    // to Qg[0] (process 0; empty without glaciers).
    const std::vector<char>& GlacierRunoffSubbasins() const { return glacierRunoffWritten; }
    virtual void FlushStatistics();
    // Releases the module's grids, writes what its statistics hold and ends them.
    void DeleteModule() override;

    // In dump mode with layered snow of at least 2 layers: writes the dump file of cell
    // (row, column) when its layers are inconsistent, within the file limit, at the module's
    // current date. With closeAfterDump it logs the abort once per process and throws 199.
    // Safe to call from the threads of a cell loop.
    void DumpInconsistentCell(int row, int column);
    // The name of a dump file ("MPI_<rank>_[swes(j)_][swel(k)_]dump_row_<r>_col_<c>_YYYYMMDDHH.dmp").
    static std::string DumpFileName(int rank, int gapLayer, int liquidLayer, int row, int column, long year,
                                    long month, long day, long hour);
    long DumpCount() const { return dumpCount.load(); }

    // The states of the response units: every own non-master cell takes the values of its
    // unit's master cell. The master values are gathered per unit first; the units whose
    // master lies on another process must be filled between the gathering and the copy.
    void CopyMasterCellState();

    // Method groups.
    bool EnergyBalanceMethod() const;
    bool SlideMethod() const;
    bool DepositionIndexMethod() const;
    bool WindMethod() const;

    // Section values (defaults for methods 1..4) and their derived members.
    SnowSection section;
    int method = 0;
    double transzone = 0.0;  // K, width of the rain/snow transition range
    double T0R = 0.0;        // degC, rain/snow threshold temperature
    double T0 = 0.0;         // degC, melt threshold temperature
    double maxDepositionSlope = 55.0, maxDepositionFactor = 1.0, minSlideSlope = 30.0;
    double slideMassFrac = 0.01, LWINcorr = 1.0, LWOUTcorr = 1.0, EnBalScaling = 1.0;
    double maxSnowPackToCreateGlacier = 1000.0;  // mm
    double relSizeNewGlacier = 0.25, volumeFactor = 0.85, debrisScaling = 1.0;
    double RMFmean = 0.0, RMFamplitude = 0.0;
    double seasonalFrequency = 0.0;  // radians per day
    double seasonalPhase = 0.0;      // days
    // Day factors of the current step.
    double currentRMF = 0.0, currentAsnow = 0.0, currentAice = 0.0;
    double Asnow_min = 0.0, Asnow_max = 0.0, Aice_min = 0.0, Aice_max = 0.0;  // of the glacier section
    // Rows of the grids that slides work on: the own rows, or 1..nrows on process 0.
    int modelFirstRow = 0, modelLastRow = -1;
    bool fullRaster = false;

    // Subbasin zoning of "zonegrid_soilmodel".
    double** subbasinGrid = nullptr;
    std::vector<ZoneRecord> subbasinRecords;
    std::vector<int> subbasinIndex;
    int subbasinCount = 0, largestSubbasinCode = 0;

    // Inputs: grids of other modules (borrowed).
    double** elevation = nullptr;  // m, entry 2
    double** albedo = nullptr;
    double** snowEvaporation = nullptr;  // null when absent
    std::vector<double**> landuseGrids;  // layers 1..L at 0..L-1
    double** vapourPressure = nullptr;
    double** nightTemperatureInput = nullptr;
    double** slideFraction[4] = {};
    double** slopeAngle = nullptr;  // degrees
    double** depositionIndex = nullptr;
    double** cloudiness = nullptr;
    double** surfaceTemperatureInput = nullptr;
    double** radiationCorrection = nullptr;
    bool canopyCoupling = false;
    double** precipitationInput = nullptr;
    double** temperatureInput = nullptr;
    double** windInput = nullptr;
    double** humidityInput = nullptr;
    double** radiationInput = nullptr;
    double** canopyUnloadInput = nullptr;
    double** canopyLongwaveInput = nullptr;
    double** Qg = nullptr;
    bool heatTransfer = false;
    // Glacier fraction of the cells (0..1; with static glaciers 1 ice and 2 firn), null
    // without glaciers. The glacier configuration fills the grids and parameters below.
    double** glacierFraction = nullptr;
    int glacierMethod = 0;  // Glacier-Method: 1, 2 static; 11, 12, 13 dynamic
    double DDFice = 0.0, DDFfirn = 0.0, DDFsnow = 0.0;  // mm/(degC day)
    double MF = 0.0;                                    // mm/(degC day)
    int firn_levels = 0;
    double*** firnStack = nullptr;  // mm per level 1..firn_levels, level 0 the sum
    // Grids of the glacier cells, null where the configuration has none.
    struct GlacierGrids {
        double** radiation = nullptr;  // glacierRadiationInput, methods 2, 12, 13
        double** debris = nullptr;     // debris_on_glaciers, optional factor
        double** firnTotal = nullptr;  // firn_WE_stack, mm
        double** meltFromFirn = nullptr, **meltFromIce = nullptr;  // mm per step
        double** snowMelt = nullptr;   // SnowMelt_onGlacier, outflow of the glacier part's pack
        double** solid = nullptr, **liquid = nullptr, **total = nullptr;  // the glacier part's pack, mm
        double** surfaceTemperature = nullptr, **snowTemperature = nullptr;  // K
        double** sublimation = nullptr;    // SnowEvaporation_onGlacier, mm
        double** energyBalance = nullptr;  // EnergyBalance_onGlacier, W/m2
        double** cellsOld = nullptr;       // GlacierizedCellsOld
    } glacier;
    // "[ice_firn]": linear-reservoir constants, seasonal albedo laws and dynamic glaciers.
    double kice_els = 0.0, kfirn_els = 0.0, ksnow_els = 0.0;
    double AsnowMean = 0.0, AsnowAmplitude = 0.0, AiceMean = 0.0, AiceAmplitude = 0.0;
    int glacierReadGrid = 0;
    double firn_base = 0.0;         // m
    double deltafirnper100m = 0.0;  // mm of firn per level and m above firn_base
    int GMBEvalDay = 0, GMBEvalMonth = 0;
    double VAscaling = 0.0, VAexponent = 0.0;  // volume = VAscaling * area^VAexponent
    int numElevBands = 0, extraWeightFactorBand0 = 0;
    double** GlacierCodes = nullptr;  // dynamic glaciers: one integer code per glacier
    // Runoff storages of ice, firn and snow per subbasin 1..subbasinCount and the step's mean
    // melt entering them (mm).
    std::vector<double> Qice_slr, Qfirn_slr, Qsnow_slr, iceMeltInput, firnMeltInput, glacierSnowMeltInput;
    // Per subbasin 0..subbasinCount, the same on every process.
    std::vector<GlacierSubbasinRecord> glacierSubbasins;
    // Dynamic glaciers, process 0: the glacier table with its bands, and a view of the
    // full-raster glacier grids it works on.
    GlacierList glaciers;
    GlacierRaster GlacierCells();
    std::string storageFileName;  // empty: the storage section is not written
    // Lake cells with ponded water take all precipitation as rain when lakeModelling is set
    // (the switch of "[lake_model]"; 0 in SpinUp mode).
    int lakeModelling = 0;
    double** lakeCodes = nullptr;
    double** pondingGrid = nullptr;
    // Permafrost ("[permafrost]"): the thaw depth grows with the square root of the snow-free
    // days and is reset after a long enough snow cover; null grids without permafrost.
    double** SnowFreeDaysGrid = nullptr;     // days
    double** SnowCoverDaysGrid = nullptr;    // days
    double** PermafrostThawDepth = nullptr;  // unit of ThawCoeffPermaFrost
    double** rootDepthLayer1 = nullptr;      // "root_depth1", lowered to the thaw depth
    double** ThawCoeffPermaFrost = nullptr;  // per square root of a day
    double Max_SWE_SnowFree = 0.0;           // mm
    double Min_Snow_Age_Refreeze = 0.0;      // days

    // A grid the module keeps: registered at entry index over rows first..last; owned when the
    // module made it (another module's grid of the same identifier is borrowed).
    struct SnowGrid {
        double** grid = nullptr;
        int index = 0;
        long first = 0, last = -1;
        bool owned = false;
    };
    SnowGrid snowstorage_solid, snowstorage_liquid, snow_storage_total, days_snow, snow_age, snowtemp, surftemp,
        EnergyBalance, max_deposition, elev_order_row, elev_order_col, input_mass, mobile_mass, deposition,
        snow_fraction, rain_fraction, snowcover_outflow, melt_from_snowcover, snowFreeDays, snowCoverDays;
    // Glacier grids in the order of registration; the firn stack shares the entry of firn_WE_stack.
    SnowGrid melt_from_firn, melt_from_ice, firn_WE_stack, GlacierMassBalance, OldGlacierMassBalance,
        SolidSnowStorage_onGlacier, LiquidSnowStorage_onGlacier, TotalSnowStorage_onGlacier, surftemp_onGlacier,
        snowtemp_onGlacier, EnergyBalance_onGlacier, GlacierizedCellsOld, GlacierCodesOld, SnowMelt_onGlacier,
        SnowEvaporation_onGlacier;
    bool firnStackOwned = false;

    // Zonal statistics, each with its own zone records, in the order of construction.
    struct Statistic {
        std::vector<ZoneRecord> zones;
        std::unique_ptr<ZonalStatistic> stat;
        const char* title = "";  // the label the statistic is found by
    };
    // The statistic of the label, null when the module has none.
    Statistic* StatisticOf(const char* title);
    std::vector<Statistic> statistics;

    // Layered snow of the soil model.
    bool layeredSnow = false;
    SnowLayerTable snowLayers;
    double freshSnowOffset = 0.0;  // K
    double*** layerSolid = nullptr;
    double*** layerLiquid = nullptr;
    double*** layerThickness = nullptr;
    double*** layerDensity = nullptr;
    double*** layerTemperature = nullptr;
    double** upperIndexSnow = nullptr;

    // Dump options of the command line.
    bool dumpmode = false, closeAfterDump = false, repairAfterDump = false;
    long maxDumpFiles = 0;

private:
    // The parameters of the point model for the current step.
    SnowCellParameters CellParameters() const;
    void ResetStepStatistics();
    // Process 0: the glacier melt of every glacier subbasin through its three linear storages
    // into Qg[0] and the statistic of the total glacier runoff (collective).
    void GlacierRunoff();
    // On the evaluation date of dynamic glaciers: firn from the snow left on glaciers, new
    // glacier cells from deep snow, the glacier geometry on process 0 and the subbasin records.
    void YearlyGlacierUpdate();
    void TurnSnowIntoFirn();
    void ForOwnGlacierCells(const std::function<void(int, int)>& visit);
    void CarryWaterOverShareChanges(const std::vector<double>& sharesBefore);
    std::vector<double> GlacierSharesOfSubbasins() const;
    // Process 0: the outflows of the glacier storages follow the recounted glacier parts of the
    // subbasins; returns per subbasin the water the storages of a glacier part that is gone held
    // (mm over the subbasin, before the weighting of the cells), for its runoff of the step.
    std::vector<double> CarryGlacierStoragesOver(const std::vector<double>& sharesBefore);
    // Process 0, after the glacier runoff of the step: the released water into Qg[0].
    void GiveReleasedGlacierWater(const std::vector<double>& released);
    // The glacier shares of the own rows as the snow model last saw them, so that a share grid
    // re-read by the settings (periodicity) is noticed before the cell loop.
    void RememberGlacierShares();
    // Before the cell loop: where a re-read share grid changed the glacier share of a cell, its
    // snow and firn water follow the change as at the yearly update, and the subbasin records
    // are recounted, the water of a glacier part that is gone given to the step's runoff.
    void CarryWaterOverReadShares();
    void UpdateGlacierGeometry();
    void RecountGlacierSubbasins();
    // The grids of the step by their write codes and the tracers' statistics and grids.
    void OutputStepGrids();
    void SnowCellLoop();
    void SnowCellStep(int row, int column, int dayOfYear);
    // Gathers the snow storages to process 0, slides snow there and scatters the results.
    void RunSnowSlides();
    // Whether the storages on the glacier part slide with the plain ones (dynamic glaciers).
    bool SlideGlacierStorages() const;
    // Hands the difference between the solid snow and the layered snow of each own cell over.
    void AlignSnowLayers();
    // The temperature [degC] at which snow of cell (row, column) enters or leaves the layered
    // snow: min(0, air temperature), or with heat transfer the snow temperature of the middle
    // of its layers.
    double LayerAirTemperature(int row, int column) const;
    // The snow cover of the whole cell by the module's method (one or two computations by
    // the interval) with the working state, whose sublimation becomes that of the step; returns
    // the potential melt [mm]. The cell's pack gives the snow and rain of each part in amounts
    // and writes the step's sums as the cell's snow and rain; a glacier part takes them.
    double SnowPackMelt(int row, int column, double air, double extraSnow, SnowCellState& state, bool glacierPart,
                        StepAmounts& amounts);
    // SnowPackMelt of the cell's own pack: solid S and liquid W [mm] in and out, its snow and
    // surface temperatures and energy balance taken from and kept in their grids, its
    // sublimation written to its grid.
    double CellPackMelt(int row, int column, double air, double extraSnow, double& S, double& W,
                        StepAmounts& amounts);
    // The two packs of a glacier cell and its ice and firn melt (fraction g > 0).
    void GlacierCellStep(int row, int column, double air);
    // With layered snow the cell's outflow is the water the step hands to the layered pack in
    // the soil: the liquid water on level 0 of its liquid stack and the rain.
    void PassLayeredSnowWater(int row, int column);
    // Albedo of snow of the age [days] at the air temperature [degC], else of the land use.
    double CellAlbedo(int row, int column, bool snowCovered, double age, double airTemperature, int dayOfYear) const;
    void ShareLanduseAlbedo(int dayOfYear);
    void UpdateThawDepth(int row, int column, double total);
    // Tracers of the pack: decay and the precipitation's input (pack: S + W before the step
    // [mm]); the outflow's share after the step and its concentration.
    void TracerDecayAndInput(int row, int column, double pack);
    void TracerOutflow(int row, int column, double solid, double liquid);
    void Construct(StatisticRegistry* registry, int registryCapacity);
    // With the grids "ThawCoeffPermaFrost" and "PermafrostThawDepth": the day counters, the
    // required grids, "[permafrost]" and the thaw-depth statistic.
    void ConfigurePermafrost(StatisticRegistry* registry, int registryCapacity);
    // With the grid "ice_firn" or "GlacierizedCells": "[ice_firn]", the code checks, the
    // glacier statistics and the subbasin records on every process.
    void ConfigureGlaciers(StatisticRegistry* registry, int registryCapacity);
    // The glacier grids of the section's names (read or made) and the firn of a cold start.
    void RegisterGlacierGrids();
    void InitialiseFirn();
    // Process 0, dynamic glaciers: the glacier table and its bands of set-up.
    void SetUpGlaciers();
    // Process 0: the glacierized cells have codes, there are some, and some lie in a subbasin.
    void CheckGlacierCodes(int fractionIndex, int codeIndex, const std::string& codeFile);
    // Process 0: the records of glacierSubbasins from the cells of rows 1..nrows.
    void CountGlacierSubbasins();
    bool CatchmentCell(int row, int column) const;
    GlacierOutputs glacierOutputs;  // of "[ice_firn]"
    void TakeSection();
    void MakeStatistics(StatisticRegistry* registry, int registryCapacity);
    void BindInputs();
    void RegisterStateGrids();
    void RefuseNegativeState(const SnowGrid& state, const char* identifier, const SnowGridOutput& output);
    void RegisterSlideGrids();
    void FindInputGrid(bool coupled);
    int FreeEntry();
    // A grid over rows first..last: 0 where the zone grid holds a value and nodata elsewhere,
    // or value in every cell with a fill set.
    double** NewGrid(long first, long last, bool fill, double value);
    // Uses the grid of the identifier when one is registered, else makes, or with read
    // reads, one and registers it.
    void AddGrid(SnowGrid& target, const char* identifier, const SnowGridOutput& output, bool reuse, long first,
                 long last, bool fill, double value);
    // A state grid of a warm start: holes filled as fillCode says (1: from the nearest valid cell
    // with reportFills, else with defaultValue; 0: left nodata).
    void ReadStateGrid(SnowGrid& target, const char* identifier, const SnowGridOutput& output, bool fullOnRankZero,
                       double defaultValue, bool reportFills, int fillCode = 1);
    void ComputeMaxDeposition();
    void ComputeElevationOrder();
    SnowLayerColumn Column(int row, int column) const;
    void WriteDumpFile(const std::string& name, int row, int column) const;
    void FreeGrid(SnowGrid& grid);
    // Frees the grids the module made and gives their entries back.
    void ReleaseGrids();

    std::unique_ptr<OutputCells> cells;  // own cells, found once
    std::unique_ptr<SlidePlan> slidePlan;  // process 0: the slides' terrain, made at the first slide
    std::unique_ptr<GlacierMeltSums> glacierMelt;  // with glaciers: the step's melt sums
    std::vector<char> glacierRunoffWritten;        // per subbasin 0..subbasinCount
    // Process 0, per subbasin: what turns the step's glacier outflow (mm over the subbasin) into
    // its runoff Qg (the cells' weights), for water released when a glacier part is gone.
    std::vector<double> glacierRunoffScale;
    std::vector<double> glacierSharesSeen;     // own rows by (row - firstRow) * (ncols + 1) + column
    std::vector<double> releasedAtReread;      // process 0, per subbasin: for the step's glacier runoff
    SnowCellParameters stepParameters;   // of the current step
    // The land-use albedo of the step's day per land-use entry whose cells all share it (those
    // of a finite elevation); the other entries give it per cell.
    std::vector<std::optional<double>> landuseAlbedoOfDay;
    std::atomic<long> dumpCount{0};
    std::atomic<bool> abortLogged{false};
};
