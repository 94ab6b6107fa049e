#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/sub_model.h"
#include "meteo/superposition/superposition_block.h"
#include "meteo/superposition/superposition_entity.h"

class DiagnosticsLog;
class StatisticRegistry;

// Regional superposition of grids: per entity, input grids mixed with weights that differ by
// region and blended across region borders by the region weight grids; each entity's result
// is registered under its name and written with its statistics.
class RegionalSuperposition : public SubModel {
public:
    // Throws its failures (17, 63, 133, 134, 135, 33, 12 and those of the statistics);
    // errorCode is set to 0. Without a zone table in the settings it reads no section and
    // stays inactive.
    RegionalSuperposition(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                          int registryCapacity, const std::string& sectionName,
                          const SubModelSettings& settings);
    ~RegionalSuperposition() override;

    void RunTimeStep(long hour, long day, long month, long year) override;
    virtual void WriteResults();
    virtual void FlushStatistics();
    void DeleteModule() override;

    StatisticRegistry* registry = nullptr;
    int registryCapacity = 0;
    RegionTable regions;
    int entityCount = 0;
    std::vector<std::unique_ptr<SuperpositionEntity>> entities;

private:
    void ReadEntities();
    std::string ReadBlockText(int entity);
};
