#pragma once
#include <string>
#include <vector>

#include "framework/teilmod.h"
#include "setup/river_links.h"

class DiagnosticsLog;
class StatisticRegistry;
struct soil_entry;
struct RiverflowTableEntry;

// The unsaturated zone: soil water by the Richards equation with sub-steps, soil heat and
// runoff generation per subbasin. Not built yet: it reads no section, stays inactive, hands
// out no arrays and its operations do nothing; without heat transfer it refuses the
// temperature pre-SpinUp.
class unsatzonmodellklasse : public teilmodellklasse {
public:
    static constexpr int PreSpinUpWithoutHeatTransfer = 1040;

    // The river links of the domain decomposition and the tables of the link cells each
    // process exchanges; subSteps: sub-steps per time step. errorCode receives 0 or the code
    // of a failure.
    unsatzonmodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                         int registryCapacity, const std::string& sectionName,
                         const SubModelSettings& settings, LinkCellTable& linkCellsByLinkOwner,
                         LinkCellTable& linkCellsByRegionRank, std::vector<RiverLink>& links,
                         int subSteps);

    // Pore volume that drains between saturation and 3.45 m suction below the groundwater level.
    virtual void DrainablePoreVolume();
    virtual void SetInputGrid(int canopyCoupled);
    // maxDumpFiles: 0 for no limit.
    virtual void SetDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                                long maxDumpFiles);
    virtual bool IsHeatTransferActive();
    virtual bool IsLayeredSnowActive();
    virtual soil_entry* GetSnowPropertiesTable();
    virtual double GetTOffsetFreshSnow();  // K
    // 1 and 3 read the state grids of an earlier run, 2 the groundwater and ponding grids.
    virtual int GetStorageReadCode();
    // The tracers are set up with the module's computation; errorCode receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;

    // Exchange arrays (null while inactive): per tracer and subbasin in mm per step, the
    // storage constants in minutes, the river table per subbasin.
    virtual double** GetQBb();
    virtual double* GetKelsqd();
    virtual double* GetKelsqi();
    virtual double** GetQg();
    virtual RiverflowTableEntry* GetRiverflowTable();
    // Storage content file with the process number appended; null while inactive.
    virtual const char* GetStorageFileName();
    virtual void SetRunoffPassThrough(int passThrough);
    virtual void prepareMPIReinfiltration();

    virtual void BeginTimeStep(long hour, long day, long month, long year);
    virtual void EndTimeStep(long hour, long day, long month, long year);
    virtual void AdjustToGroundwaterTable(int externalStepMinutes);
    // Accumulates the temperatures of the pre-SpinUp; needs the heat transfer (else 1040).
    virtual void PreSpinUpStep(long hour, long day, long month, long year);
    virtual void FinishPreSpinUp();
    virtual void FlushStatistics();
    // routingWroteStorage: an earlier module has created the storage content file.
    virtual void CloseModule(bool routingWroteStorage);

    int groundwaterSwitch = 0;  // 1 when the groundwater module is active
};
