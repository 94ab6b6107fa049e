// The silting-up module: the changing seal of the soil surface, computed from the user's
// expressions of its section.
#pragma once
#include <string>
#include <vector>

#include "framework/sub_model.h"
#include "framework/water_reaching_ground.h"
#include "framework/zonal_statistic.h"
#include "lateral/silting_up/silting_up_cell.h"
#include "lateral/silting_up/silting_up_section.h"

class DiagnosticsLog;
class StatisticRegistry;

// Silting-up of the soil surface: per cell and step it accumulates the rain energy on the
// uncovered soil, updates the silting disposition and the infiltration capacity and splits the
// water reaching the surface into infiltration (written back into the input water grid) and
// direct runoff, by built-in formulas or user statements; tracers go along.
class SiltingUpModule : public SubModel {
public:
    // errorCode receives 0 or the code of a failure (103 for any other exception).
    SiltingUpModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                    int registryCapacity, const std::string& sectionName,
                    const SubModelSettings& settings);
    ~SiltingUpModule() override;

    void DeleteModule() override;
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    void FreeStatisticItems() override;
    void RunTimeStep(long hour, long day, long month, long year) override;
    virtual void FlushStatistics();
    // canopyCoupled: interception runs coupled with snow (snow-cover outflow comes first).
    virtual void SetInputGrid(int canopyCoupled);
    void FindInputGrid(int canopyCoupled);

    // The own cells of the own rows (OpenMP over rows); a rejected statement is raised after
    // the loop, on every process, for the first failing cell in row-major order.
    void ComputeCellsRows(long day, long month, long year);

    SiltingUpSection section;
    int siltingMethod = 1;
    int landuseLayerCount = 1;
    bool interceptionCoupled = false;
    bool surfaceRoutingWeightsChecked = false, surfaceRoutingWeightsFound = false;

    // Grids found in the grid memory (borrowed).
    double** demGrid = nullptr;         // m
    // The water reaching the ground, mm per step, and the part of a cell its depth lies over;
    // its grid is rewritten with the water to the soil.
    WaterReachingGroundGrid inputWater;
    std::vector<double**> landuseLayerGrids;        // layers 1..L, element 0 unused
    std::vector<double**> vegetationCoverageGrids;  // layers 1..L, element 0 unused
    double** soilTypeGrid = nullptr;
    double** surfStorGrid = nullptr;  // mm held on the surface
    double** glacierShare = nullptr;  // static glaciers' share of a cell 0..1, optional

    // Grids owned and registered, own rows.
    static constexpr int GridCount = 5;
    double** dispositionGrid = nullptr;    // C_v, per unit of EKIN
    double** rainPauseGrid = nullptr;      // days
    double** kineticEnergyGrid = nullptr;  // accumulated rain energy
    double** tillageTimeGrid = nullptr;    // days since the last tillage
    double** directRunoffGrid = nullptr;   // mm per step
    int gridIndexes[GridCount] = {};

    std::vector<ZoneRecord> zonesSDISP, zonesQDSU;
    std::unique_ptr<ZonalStatistic> statSDISP, statQDSU;

private:
    void Construct(StatisticRegistry* registry, int registryCapacity);
    void RegisterOwnGrids();
    void MakeStatistic(std::unique_ptr<ZonalStatistic>& statistic, std::vector<ZoneRecord>& zones,
                       const std::string& fileName, int code, const char* title,
                       StatisticRegistry* registry, int registryCapacity);
    bool Own(int r, int c) const;
    // An own cell (the master of its unit) that is not glacier as a whole: the snow model's
    // outflow there feeds the glacier runoff and the soil does not compute it, so the silting-up
    // neither takes that water onto the surface nor hands the surface water on to it.
    bool Computed(int r, int c) const;
    // Returns -1, or the index of the statement that failed.
    int ComputeCell(int r, int c, long day, long month, long year, const silting_up::Statements& statements);
    void CopyResponseUnits();
    void AddToStatistics();
    void ReleaseOwnGrids();

    bool useHRUs = false;
    std::vector<silting_up::SoilTerms> soilTerms;  // per entry of the soil table
    std::size_t secondGroup = 0;  // first statement of the second group
};
