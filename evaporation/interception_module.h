// The interception module: water (and snow) held on the leaves of every cell, its evaporation
// and what drips through to the ground.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "evaporation/interception_grid_stack.h"
#include "evaporation/interception_section.h"
#include "framework/output_cells.h"
#include "framework/sub_model.h"
#include "framework/zonal_statistic.h"

class DiagnosticsLog;
class StatisticRegistry;

// A grid the interception model owns and registers, with its zonal statistics.
struct InterceptionGrid {
    double** grid = nullptr;  // own rows
    int index = 0;            // grid-memory entry, 0 while not registered
    std::string fileName;
    int writeCode = 0;
    std::vector<ZoneRecord> zones;              // 0..zone count, borrowed by the statistic
    std::unique_ptr<ZonalStatistic> statistic;  // null for a grid without statistics
};

// Grids of the snow canopy and its energy balance, in the order of their grid-memory entries.
enum CanopyGrid {
    LoadGrid,
    AlbedoGrid,
    AgeGrid,
    SublimationGrid,
    UnloadSolidGrid,
    UnloadLiquidGrid,
    TemperatureGrid,
    HumidityGrid,
    RadiationGrid,
    WindGrid,
    LongwaveGrid,
    ResidualGrid,
    CanopyTemperatureGrid,
    PreviousCanopyTemperatureGrid,
    CanopyMinusAirGrid,
    CanopyGridCount
};

// Interception storage of the vegetation, layer by layer from the top: input water partly
// falls through, fills the storage up to its capacity and drips beyond it, and the storage
// evaporates at the expense of the evapotranspiration module's potentials. Methods above 20
// add snow in the canopy, above 30 the canopy energy balance; both hand sub-canopy inputs to
// the snow model.
class InterceptionModule : public SubModel {
public:
    // Reads "[interception_model]" (a missing section is fatal). errorCode receives 0, the
    // code of a failure or 103 for any other exception.
    InterceptionModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                       int registryCapacity, const std::string& sectionName,
                       const SubModelSettings& settings);
    ~InterceptionModule() override;

    // 1, 2, 11, 12, 21, 22, 31 or 32 when active, else 0.
    virtual int GetMethod();
    // The base tracer set-up, then each tracer's input concentration: that of the snow
    // model, of irrigation or of "input", the first that exists.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    void FreeStatisticItems() override;
    void RunTimeStep(long hour, long day, long month, long year) override;
    virtual void FlushStatistics();
    void DeleteModule() override;

    int LayerCount() const { return layerCount; }

    // Rain/snow threshold of the snow model for the canopy snow (methods above 10).
    double transzone = 0.0;  // K, half width of the transition range
    double T0R = 0.0;        // degC, threshold temperature

private:
    // Grids of one layer: storage (state, mm), evaporation and throughfall (mm per step).
    struct Layer {
        InterceptionGrid storage, evaporation, throughfall;
    };
    // Grids of other modules read per layer; index 0 unused where a grid exists for 1..L only.
    struct LayerInputs {
        std::vector<double**> landuse, leafAreaIndex, coverage, roughness, canopyResistance,
            interceptionResistance;
        std::vector<double**> potentialTranspiration, potentialInterceptionEvaporation;
    };
    struct CanopyInputs {
        double** temperature = nullptr;         // degC
        double** radiation = nullptr;           // "AspectCorrectedGlobalRadiation"
        double** wind = nullptr;                // m/s
        double** humidity = nullptr;            // fraction
        double** cloudiness = nullptr;          // fraction
        double** groundAlbedo = nullptr;        // energy balance
        double** snowStorageTotal = nullptr;    // mm, energy balance
        double** surfaceTemperature = nullptr;  // K, energy balance
    };

    void Construct(StatisticRegistry* registry, int registryCapacity);
    void FindInputGrids();
    void MakeLayerGrids(StatisticRegistry* registry, int registryCapacity);
    void MakeCanopyGrids(StatisticRegistry* registry, int registryCapacity);
    // Makes the grid (or reads it), registers it at the next free entry and makes its
    // statistics unless label is null.
    void MakeGrid(InterceptionGrid& grid, const std::string& identifier, const InterceptionOutput& output,
                  bool readFromFile, double startValue, const char* label, StatisticRegistry* registry,
                  int registryCapacity);
    int FirstFreeEntry() const;
    // Frees the grid and finishes its statistics; with releaseEntry also its grid-memory entry.
    void ReleaseOwnGrid(InterceptionGrid& grid, bool releaseEntry);
    void ReleaseAll(bool releaseEntries);

    // The step's parts.
    struct CellWork;
    void PushDailyTemperature();
    // The cells of the own rows, rows shared among threads: balances and canopy snow.
    void ComputeCells();
    void BindRow(long r, CellWork& work);
    void ComputeCell(long r, long c, CellWork& work);
    // Snow canopy of one cell; input becomes the liquid water it lets through. capacity is
    // the cell's interception capacity [mm], handed to the energy balance's record.
    void RunSnowCanopy(long r, long c, double& input, double laiSum, double roughness,
                       double canopyResistance, double interceptionResistance, double largestStorage,
                       double capacity);
    void SetCanopyWithoutSnowModel(long r, long c, double input);
    void SingleLayerBalance(long r, long c, double input, CellWork& work);
    // The statistics of every cell in row order, then the glacier share of each cell.
    void FinishCells();
    void AddTracerStatistics(long r, long c, int zone);
    void EndStep();
    bool ValidLanduse(double value) const;
    // Every statistic of the module in the order of its buffered output: per layer
    // evaporation, storage and throughfall, the tracers, the snow canopy, the energy balance.
    std::vector<ZonalStatistic*> AllStatistics();

    double GlacierFraction(long r, long c) const;

    InterceptionSection section;
    int method = 0;
    int evaporationDigit = 1;  // units digit of the method
    bool snowCanopy = false;
    bool canopyEnergyBalance = false;
    int layerCount = 1;         // L
    std::vector<Layer> layers;  // 0..L
    LayerInputs inputs;
    double** inputWater = nullptr;  // mm per step
    double** elevation = nullptr;   // m
    double** glacier = nullptr;     // glacier fraction 0..1, null without glaciers
    // Interception capacity of each computed cell [mm]: the largest of its layers', 0 without
    // vegetation or on a whole glacier; filled when the run has a grid "interception_capacity"
    // (a variable grid the user lists to have it written).
    double** capacityGrid = nullptr;
    CanopyInputs canopyInputs;
    std::array<InterceptionGrid, CanopyGridCount> canopyGrids;
    std::unique_ptr<GridStack> dailyTemperatures;
    long lastHour = -1, lastDay = -1, lastMonth = -1, lastYear = -1;
    std::unique_ptr<OutputCells> cells;
};
