#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/halo_segment.h"
#include "framework/model_object.h"
#include "framework/output_cells.h"
#include "framework/zone_record.h"
#include "setup/global_settings.h"
#include "setup/tables/irrigation_table.h"
#include "setup/landuse_param_grids.h"
#include "setup/tables/landuse_table.h"
#include "setup/tables/multilayer_landuse.h"
#include "setup/external_coupling.h"
#include "setup/preprocessor.h"
#include "setup/region_record.h"
#include "setup/river_links.h"
#include "setup/tables/soil_table.h"
#include "setup/standard_grids.h"

class DiagnosticsLog;
class StatisticRegistry;
struct GridEntry;
struct HRUEntry;

// The run-wide values of the sections [output_interval], [output_list], [coordinates],
// [meteo_data_count] and [meteo_names].
struct OutputControl {
    int progressInterval = 0;        // hours between the step lines of a module
    int radiusWarning = 0;           // 0 or 1
    double min_to_int_end = 0.0;     // minutes from the data's hour stamp to the end of the step
    int meteoCount = 0;
    double latitude = 0.0;           // degrees
    double longitude = 0.0;          // degrees
    double referenceMeridian = 0.0;  // degrees
    double timeShift = 0.0;          // hours from the data time to local time
    std::vector<std::string> meteoNames;     // 1..meteoCount; element 0 empty
    int outputListCount = 0;
    std::shared_ptr<int[]> outputListCodes;  // 1..outputListCount; null without codes
};

// The settings object: everything a model run knows before its modules exist. It
// preprocesses the control file, reads the run-wide sections and hands the run's global
// settings over to the model run.
class ModelSettings : public ModelObject {
public:
    static constexpr int DefaultCouplingWaitInterval = 100;  // ms
    static constexpr char DefaultCouplingIntervalLetter = 'I';

    // errorCode receives 0, the code of a failure, or 103 for any other exception.
    ModelSettings(int& errorCode, DiagnosticsLog* log, const std::string& controlFileName,
                  StatisticRegistry* statisticRegistry, int registryCapacity, int ModelVariant,
                  GridEntry* gridMemory);

    // Releases the work state of the preprocessor.
    virtual void FreeCompileBuffers();
    // Writes the preprocessed copy of the control file (symbols replaced, comments, "//" and
    // leading "$set" lines removed) and puts its name into preprocessedName and ControlFileName.
    virtual void CompileSymbols(const std::string& controlFileName, std::string& preprocessedName);
    // Reads the run-wide sections from the named file into values; the output flags and
    // directories go into this object.
    virtual void ReadOutputControl(const std::string& controlFileName, OutputControl& values);
    // Processes one line (a blank put in front of it) in place with symbols 1..count: cuts a
    // comment, replaces every symbol and deletes every "//"; a line holding "$set" keeps its
    // symbols. lineNumber names the line in messages.
    virtual std::string& ReplaceSymbols(std::string& line, long lineNumber,
                                        const SymbolTable& symbols, std::size_t count);
    // Requires the section [radiation_correction] in the open control file.
    virtual void ReadRadiationCorrection();
    // Reads [model_time] from the open control file into the start and the end date.
    virtual void ReadModelTime();

    // Splits the raster of the run over the processes (collective). Registers "MPIRegions",
    // "MPIHelper" and "MPIHalo" (three more settings grids), keeps river links whole when
    // RiverLinkGridKeptWhole gives a grid, and hands out the valid cells of every process, the
    // halo lists and the own rows (also stored as firstRow and lastRow). Rank 0 needs the zone
    // grid in entry 1 and the elevation model in entry 2 (rows 1..nrows); every process reads
    // its speed figure from "MpiSpeedFactor.dat" or measures it.
    virtual void MakeMPIRegions(std::shared_ptr<long[]>& cellsPerProcess,
                                std::shared_ptr<std::vector<HaloSegment>>& sendList,
                                std::shared_ptr<std::vector<HaloSegment>>& receiveList, int& firstOwnRow,
                                int& lastOwnRow);
    // The registered grid "river_links" when [unsatzon_model] of the preprocessed control file
    // keeps river links whole (its fourth value is 2), else null.
    double** RiverLinkGridKeptWhole();

    // Reads [soil_surface_groundwater_substeps] from ControlFileName; 1 without it.
    int ReadSubstepCount();
    // Hands the global settings over; the preprocessed name goes with them, so this is
    // called once.
    void GetGlobalSettings(GlobalSettings& settings);
    // Step-wise start-up: each call performs, on every process, the start-up step that
    // startupStep names and advances it; done becomes 1 after the last step.
    virtual void InitializeStepwise(int& done);
    // Releases the tables and what else the object holds, then the base.
    void DeleteModule() override;

    // Derived static grids, each made in the first free grid-memory entry and written once
    // (derived_grids.cpp). Every process works on the rows it holds.
    virtual void CheckCellSizes();
    virtual void CreateCoordGrids();
    // Largest value of the grid of entry index over the own cells of all processes; nodata
    // when there is none. Collective.
    virtual double GlobalGridMax(int index);
    virtual double GetMaxElevation();  // m
    virtual void DeriveSoilGrids();
    virtual void CalcSlopeAspect();
    // Sets the cell to the mean of its neighbours inside the raster that are not nodata, or
    // leaves it when there is none.
    virtual void FillNodataCell(int row, int column, double** grid);
    virtual void FindIceFirnGrid();

    // Code checks of the land-use and soil grids and the land-use layer grids
    // (code_checks.cpp). An index of 0 stands for a grid that is not registered.
    virtual void CheckLanduseGrid(int index);
    virtual void CheckLanduseCodes(int index);
    virtual void CheckSoilCodes(int index);
    // Rank 0 checks the irrigation codes of the full grid of entry index against the
    // irrigation table and replaces them by table positions; every process then takes its
    // rows.
    void CheckIrrigationCodes(int index);
    virtual void CreateLanduseLayerGrids();

    // Land-use parameter and phenology grids of every land-use layer, made at start-up
    // (landuse_param_grids.cpp) and brought to the date of every step (landuse_param_update.cpp).
    virtual void CreateLanduseParamGrids(int layerCount);
    // minutes: the interval of evapotranspiration, 1440 when it is inactive. With an active
    // evapotranspiration module each step adds its temperature weighted by minutes/1440 to
    // the day's mean; without it the day's mean is the mean of the steps' temperatures.
    // A "temperature" value below -temperatureNodataBound is missing and enters no mean.
    virtual void UpdateLanduseParamsTheta(long hour, long day, long month, long year, int minutes,
                                          bool evapotranspirationActive, double temperatureNodataBound);
    // Advances the dynamic phenology of the own catchment cells of every layer by the day
    // (phenology_step.cpp).
    virtual void PhenologyStep(int dayOfYear, int layers);

    // Reads [SpinUp] and forms the hydrologic response units of the own cells (spinup.cpp).
    // The entries of responseUnits (element 0 a dummy) belong to the caller. Collective.
    virtual void CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCnt,
                            std::vector<HRUEntry*>& responseUnits);

    // Rows of the settings object's grids on this process: all rows on rank 0, elsewhere the
    // own rows and one row on each side within the raster.
    struct HeldRows {
        int first = 1, last = 0;
    };
    HeldRows SettingsRows() const;
    // A zeroed grid over rows, registered at index with write code 0 as a grid of this object.
    double** AddSettingsGrid(int index, const std::string& fileName, const char* identifier,
                             HeldRows rows);
    // Writes the grid of entry index once under its name (collective).
    void WriteGridOnce(int index);

    // Derived grids and their entries (RelCellArea is the base's).
    double** CellSizeX = nullptr;
    double** CellSizeY = nullptr;
    double** CoordX = nullptr;  // map units, lower-left corner of the cell
    double** CoordY = nullptr;
    double** slopeAngle = nullptr;   // degrees
    double** slopeAspect = nullptr;  // degrees clockwise from north, downhill
    int cellSizeXIndex = 0, cellSizeYIndex = 0, relCellAreaIndex = 0;
    int coordXIndex = 0, coordYIndex = 0, slopeAngleIndex = 0, slopeAspectIndex = 0;
    double maxElevation = 0.0;  // m

    // Land-use layers: element 0 the grid "landuse", elements 1..landuseLayerCount the layer
    // grids; empty without a land-use grid.
    std::vector<double**> landuseLayers;
    int landuseLayerCount = 0;
    LanduseParameterGrids landuseParameters;

    StatisticRegistry* statisticRegistry = nullptr;  // borrowed
    int registryCapacity = 0;
    int ModelVariant = 0;
    std::optional<std::string> preprocessedControlFile;  // released by GetGlobalSettings

    OutputControl outputControl;
    std::optional<std::string> initialStateDirectory;   // InitialStateDirectory of the base
    std::optional<std::string> defaultOutputDirectory;  // DefaultOutputDirectory of the base
    long startHour = 0, startDay = 0, startMonth = 0, startYear = 0;
    int subStepCount = 1;  // sub-steps of soil, surface routing and groundwater per step
    static constexpr long MaxSubSteps = 100000;

    // Parameter tables; irrigationSwitch is the first value of [irrigation].
    LanduseEntry* landuseTable = nullptr;
    SoilEntry* soilTable = nullptr;
    IrrigationEntry* irrigationTable = nullptr;
    MultilayerLanduseEntry* multilayerLanduseTable = nullptr;
    int irrigationSwitch = 0;
    // The tables the pointers above refer to; a pointer is null while its table is empty.
    MultilayerLanduseTable multilayerLanduseEntries;
    LanduseTable landuseEntries;
    SoilTable soilEntries;
    IrrigationTable irrigationEntries;
    int startupStep = 0;  // the next start-up step, 0..23

    int settingsGridCount = 0;  // grids registered after entries 1 and 2

    // Zones and regions (zones.cpp, regions.cpp). Rank 0 reads the header of the zone grid of
    // entry 1. RankZones fills the zone table, the code table and the column ranges of the
    // base from the zone grid (rank 0 ranks, every process receives); RankRegions does the
    // same for the region grid of the index. ReadRegressionRegions reads
    // [region_transition_distance], ranks the regions and registers the region weight grids,
    // which GenerateRegionWeights computes on rank 0. All but the header are collective.
    virtual void ReadZoneGridHeader(int& columns, int& rows, double& xll, double& yll, double& size,
                                    double& nodataValue);
    virtual void RankZones(GridEntry* grids, double** cellWeights, int columns, int rows,
                           double nodataValue);
    virtual void ReadRegressionRegions();
    virtual void RankRegions(int regionGridIndex);
    virtual void GenerateRegionWeights();

    // Standard grids (standard_grids*.cpp): [zone_grid], [elevation_model] and
    // [standard_grids] read into entries 1, 2 and 3 on; the per-step re-reading from dated
    // files, the output by write code and the zonal statistics, all collective.
    virtual void ReadStandardGrids();
    virtual void ReadPeriodicGrids(long hour, long day, long month, long year);
    virtual void WriteStandardGrids(long hour, long day, long month, long year);
    virtual void CreateGridStatistics();
    virtual void ResetGridStatistics();
    virtual void AddGridStatistics();
    virtual void StoreGridStatistics(long hour, long day, long month, long year);
    virtual void FlushGridStatistics();
    virtual void CloseGridStatistics();
    // Variable grids of [variable_grids] (variable_grids.cpp), collective.
    virtual void ReadVariableGrids();
    virtual void WriteVariableGrids(long hour, long day, long month, long year);

    // The zone table of the run; the base's zoneTable, zoneIndexOfCode and rowColumnRanges
    // refer to these.
    std::vector<ZoneRecord> zoneRecords;      // 0..zoneCount
    std::vector<int> zoneCodes;               // 0..maxZoneCode
    std::unique_ptr<int[][2]> columnRanges;   // 0..nrows
    // The read control of entries 0..standard grids + 2 (entries 0 to 2 hold no standard grid).
    std::vector<StandardGridControl> standardGrids;
    std::unique_ptr<OutputCells> statisticCells;  // own cells of the grid statistics
    int variableGridCount = 0;
    int firstVariableGridIndex = 0;           // 0 without variable grids
    std::vector<int> variableGridReadFlags;   // 1..variableGridCount
    double** soilStorageGrid = nullptr;       // the variable grid "soil_storage", when listed
    double transitionDistance = 0.0;          // map units, between regression regions
    std::vector<RegionRecord> regionRecords;  // regionTable refers to these
    std::vector<int> regionCodes;             // regionIndexOfCode refers to these
    RegionRecord* regionTable = nullptr;
    int regionCount = 0;
    int maxRegionCode = 0;
    int* regionIndexOfCode = nullptr;

    // Domain decomposition: "MPIHalo" (MPIRegions and MPIHelper are the base's) and the river
    // links with their exchange tables, released with the object.
    double** MPIHalo = nullptr;
    RiverLinks riverLinks;

    long couplingWaitInterval = DefaultCouplingWaitInterval;  // ms
    char couplingIntervalLetter = DefaultCouplingIntervalLetter;

    // External coupling. ReadExternalCoupling reads [ExternalCoupling] from the preprocessed
    // control file and leaves that file open; ResolveExternalNames binds the names to grids
    // of the grid memory and (process 0) to registered statistics. The exchange operations
    // are collective and called by every process in the same order.
    virtual void ReadExternalCoupling();
    virtual void ResolveExternalNames(StatisticRegistry* registry, int capacity);
    bool IsCouplingActive() const { return externalCoupling.mode == 1; }
    const std::string& GetSemaphoreFile() const { return externalCoupling.semaphoreFile; }
    const std::string& GetInformSemaphoreFile() const { return externalCoupling.informFile; }
    const std::string& GetInformSemaphoreContent() const { return externalCoupling.informContent; }
    long GetCouplingWaitInterval() const { return couplingWaitInterval; }  // ms
    char GetCouplingModeChar() const { return couplingIntervalLetter; }
    int GetExternalTimeStep() const { return externalCoupling.externalTimeStep; }  // minutes
    // True when a read grid has the internal name "GWTableExtern".
    bool HasExternalGWTable() const;
    // Reads the external model's grids, then process 0 deletes its semaphore file.
    virtual void ReadExternalGrids(long year, long month, long day, long hour);
    virtual void AccumulateExternalGrids();
    // The flags are 1 for each part of the date that changed since the last synchronisation;
    // the hour flag is not used.
    virtual void WriteExternalGrids(long hour, long day, long month, long year, int newHour,
                                    int newDay, int newMonth, int newYear);
    void ReleaseExternalCoupling();
    ExternalCoupling externalCoupling;

private:
    void ReadOutputInterval(OutputControl& values);
    void ReadOutputKeyLines();
    void ReadOutputList(OutputControl& values);
    void ReadCoordinates(OutputControl& values);
    void ReadMeteoNames(OutputControl& values);
    void SetDirectory(std::optional<std::string>& directory, const char*& baseDirectory,
                      const std::string& value);
    void CheckModelDate(const char* which, long year, long month, long day);
    void CollectSymbols(FILE* input, const std::string& inputName);
    void WritePreprocessed(FILE* input, const std::string& inputName, FILE* output,
                           const std::string& outputName);
    void DefineSymbol(long lineNumber);

    std::unique_ptr<CompileBuffers> compileBuffers;
};
