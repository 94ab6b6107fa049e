#pragma once
#include <cstddef>
#include <vector>

// One land-use parameter kept per land-use layer: the grid of layer N (1..L) and its
// grid-memory entry; element 0 is unused, so that the grids can be handed to the land-use
// entries as arrays indexed by layer.
struct LayerGrids {
    std::vector<double**> grids;
    std::vector<int> indexes;
};

// The land-use parameter and phenology grids that the settings object keeps up to date.
// Every grid lives in the grid memory; these are references to them.
struct LanduseParameterGrids {
    int layerCount = 0;  // L; 0 while no land-use layer grids exist

    double** albedo = nullptr;                 // one per run
    double** evaporationResistance = nullptr;  // s/m, one per run
    int albedoIndex = 0, evaporationResistanceIndex = 0;
    LayerGrids rootDepth;                      // m
    LayerGrids vegetationCover;                // fraction
    LayerGrids leafAreaIndex;
    LayerGrids canopyResistance;        // s/m
    LayerGrids interceptionResistance;  // s/m
    LayerGrids roughnessLength;         // m
    LayerGrids vegetationStart;         // day of year, -1 none
    LayerGrids vegetationStop;          // day of year, -1 none
    LayerGrids vegetationDuration;      // time steps

    // Dynamic phenology (an entry of method 3 to 6), else empty.
    bool dynamicPhenology = false;
    bool cellFixPointDays = false;       // an entry of method 5 or 6
    int maxFixPoints = 0;                // largest FixPointCount of the table
    double** temperatureAverage = nullptr;   // degC, summed over the day
    double** leafFallDay = nullptr;          // day of year, 0 none
    double** movingAverage = nullptr;        // degC, mean of the last up to 7 daily means
    double*** movingAverageStack = nullptr;  // levels 1..7 daily means, level 0 cold days
    int movingAverageIndex = 0;
    LayerGrids forcingSum;
    LayerGrids phenologyStart;  // day of year, -1 none
    LayerGrids chillingSum;
    LayerGrids forcingThreshold;
    std::vector<double***> startTimes;  // "MultipleStartTimes" of layers 1..L
    int startTimesIndex = 0;            // grid-memory entry of layer 1's stack
    // The grid registered beside each stack made here: its level 1, the day of the first fix
    // point. An entry with a grid lets searches of the grid memory go on past it.
    std::vector<double**> firstFixPointDays;

    // Inputs found at the first update.
    bool inputsFound = false;
    double** temperature = nullptr;  // degC
    double** meanTheta = nullptr;    // absent: null
    int dailyMeanCount = 0;          // daily means in the moving average, 0..7
    int stepsSinceDailyUpdate = 0;   // steps since the last daily update
    // A temperature below -temperatureNodataBound is missing; per own row and column the
    // number of the day's temperatures that TemperatureAVG holds.
    double temperatureNodataBound = 0.0;
    std::vector<int> temperatureCounts;
    int temperatureCountStride = 0, temperatureCountFirstRow = 0;
    int* TemperatureCounts(int r)
    {
        return temperatureCounts.data() +
               static_cast<std::size_t>(r - temperatureCountFirstRow) * temperatureCountStride;
    }
    long lastDay = 0, lastMonth = 0, lastYear = 0, lastHour = 0;  // last daily update
};
