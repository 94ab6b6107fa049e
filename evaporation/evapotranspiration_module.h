// The evapotranspiration module: potential evapotranspiration of every cell by one of the
// methods of its section, and real evapotranspiration from the soil's water.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "evaporation/et_section.h"
#include "framework/glacier_share.h"
#include "framework/response_units.h"
#include "framework/sub_model.h"
#include "framework/zonal_statistic.h"

class DiagnosticsLog;
class StatisticRegistry;

// Potential evapotranspiration (Penman-Monteith over vegetation layers, HAMON, WENDLING,
// HAUDE), snow evaporation and the totals of real evapotranspiration. Layer 0 of every
// per-layer grid holds the cell total, layers 1..L the vegetation layers from the top.
// Water in mm per step, radiation in Wh/m2 per step, temperatures in degC.
class EvapotranspirationModule : public SubModel {
public:
    // Reads "[evapotranspiration]" (a missing section is fatal). errorCode receives 0 or the
    // code of a failure (103 for any other exception).
    EvapotranspirationModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                             int registryCapacity, const std::string& sectionName,
                             const SubModelSettings& settings);
    ~EvapotranspirationModule() override;

    void DeleteModule() override;

    virtual void FlushStatistics();
    // An alternative real-evapotranspiration pass from the soil storage grids (which
    // LinkSoilStorageGrids links), in place of the soil model's; the time loop calls neither.
    virtual void LinkSoilStorageGrids();
    virtual void RunRealET(long hour, long day, long month, long year);
    virtual int SolveQuadratic(double& x1, double& x2, double p, double q);
    virtual double SaturationVapourPressure(double T);  // hPa at T degC

    // Hand-overs of start-up: grids of other modules (null when those are inactive).
    virtual void SetSnowStorageGrid(double** grid);  // solid snow storage, mm
    virtual void SetRadiationCorrectionGrid(double** grid);
    virtual void SetSnowMethod(int method);  // 0 when snow is inactive
    virtual void ReadLakeModelSection(const std::string& sectionName);

    virtual void PotentialETStep(long hour, long day, long month, long year);
    virtual void SnowEvaporationStep(long hour, long day, long month, long year);
    virtual void BeginRealET(long hour, long day, long month, long year);
    virtual void RunSubStep(long hour, long day, long month, long year);  // nothing to do
    virtual void EndTimeStep(long hour, long day, long month, long year);

    // A grid this module owns and registers.
    struct OwnedGrid {
        double** grid = nullptr;
        int index = 0;  // grid-memory entry
        long first = 0, last = -1;
    };
    // A statistics object with its own zone records.
    struct Statistic {
        std::vector<ZoneRecord> zones;
        std::unique_ptr<ZonalStatistic> stat;
    };

    int layerCount = 1;  // L
    EvapotranspirationSection parameters;
    LakeSettings lake;
    int availability = 0;      // bits of inputs found, see Inputs
    bool netRadiation = false;  // the radiation input is "net_radiation"
    int snowMethod = 0;

    // Derived per step.
    int dayOfYear = 0;
    double transmissivity = 0.0;
    double monthlyAmplitude = 0.0;  // K
    double annualTerm = 0.0;
    double hamonPEC = 0.0;  // the HAMON coefficient PEC of the day
    std::vector<double> cosZenith;  // entries 1..subIntervals
    int subIntervals = 0;
    double subIntervalHours = 0.0;
    int daylightSteps = 0;  // daylight steps of the current day
    int daylightState = 0;  // 1 after the first daylight step of the day

    // Inputs (borrowed; null when absent).
    double** temperature = nullptr;
    double** temperatureNight = nullptr;
    double** elevation = nullptr;
    double** albedo = nullptr;
    double** windSpeed = nullptr;
    double** humidity = nullptr;      // relative, 0..1
    double** vapourPressure = nullptr;  // hPa
    double** airPressure = nullptr;   // hPa
    double** radiation = nullptr;     // global or net radiation, Wh/m2 per step
    double** sunshine = nullptr;      // relative sunshine duration 0..1
    double** soilResistance = nullptr;  // SurfaceEvaporationResistance, s/m
    std::vector<double**> landuse;    // 0..L
    std::vector<double**> leafAreaIndex, rootDepth, coverage, canopyResistance,
        interceptionResistance, roughness;  // 1..L
    double** glacier = nullptr;
    double** lakeCodes = nullptr;
    double** ponding = nullptr;
    double** radiationCorrection = nullptr;
    double** snowStorage = nullptr;
    double** snowEvaporationOnGlacier = nullptr;
    double** snowStorageOnGlacier = nullptr;
    double** interceptionEvaporation = nullptr;
    double** soilMoisture = nullptr;  // "soil_storage", relative soil moisture 0..1
    double** soilCapacity = nullptr;  // "available_soil_moisture", mm
    bool glacierLinkPending = true;
    bool interceptionLinked = false;

    // Owned grids.
    std::vector<OwnedGrid> potentialTranspiration, realTranspiration, potentialInterception;
    OwnedGrid potentialEvaporation, realEvaporation, snowEvaporation, correctedRadiation,
        cloudiness, SSDTemp;

    // Statistics.
    std::vector<Statistic> etpStatistics, etrStatistics, eipStatistics;
    Statistic potentialEvaporationStatistic, realEvaporationStatistic, snowEvaporationStatistic,
        radiationStatistic, cloudinessStatistic;

private:
    void Construct(StatisticRegistry* registry, int registryCapacity);
    void LinkInputs();
    void RegisterOwnGrids();
    void MakeStatistics(StatisticRegistry* registry, int registryCapacity);
    void MakeStatistic(Statistic& statistic, const std::string& fileName, int code, int precision,
                       const std::string& title, const std::string& moduleName,
                       StatisticRegistry* registry, int registryCapacity);
    OwnedGrid RegisterOwnGrid(const std::string& identifier, const std::string& fileName,
                              int writeCode, double initial, bool fullOnRankZero,
                              const char* fullMessage);
    void FreeOwnGrid(OwnedGrid& owned);
    void PrepareSunGeometry();
    void PrepareSunshineState();
    void CellPass();
    void PotentialCell(int r, int c);
    void PenmanMonteithCell(int r, int c, double s, double Rns, double B);
    void CheckResponseUnits();
    // Totals, statistics and output of the real values of the step.
    void TotalRealET();
    void ReadLakeSettings(const std::string& sectionName);
    // Followers of response units take the values of their master cells in these grids.
    void CopyFromMasters(const std::vector<double**>& grids) const;

    bool Own(int r, int c) const;           // zone valid and this process's cell
    bool Computed(int r, int c) const;      // Own and, with response units, a master
    bool LanduseValid(int k, int r, int c) const;
    bool LakeCell(int r, int c) const;
    double GlacierFraction(int r, int c) const;
    int ZoneIndex(int r, int c) const;
    bool LogThisStep(long hour) const;
    void LogStep(const char* phase, long hour, long day, long month, long year);

    double dataToLocalHours = 0.0;
    bool useHRUs = false;
    ResponseUnitLayout responseUnits;  // with useHRUs
};

// The per-cell tests, inline: the cell loops call them for every cell.
inline bool EvapotranspirationModule::Own(int r, int c) const
{
    return zoneGrid[r][c] != nodata && (!MPIRegions || MPIRegions[r][c] == mpiRank);
}

inline bool EvapotranspirationModule::Computed(int r, int c) const
{
    return Own(r, c) && (!useHRUs || MasterHydrologicResponseUnits[r][c] != nodata);
}

inline bool EvapotranspirationModule::LanduseValid(int k, int r, int c) const
{
    return !landuse[k] || landuse[k][r][c] > nodata;
}

inline double EvapotranspirationModule::GlacierFraction(int r, int c) const
{
    return glacier ? GlacierShare(glacier[r][c]) : 0.0;
}

inline int EvapotranspirationModule::ZoneIndex(int r, int c) const
{
    return zoneIndexOfCode[static_cast<int>(zoneGrid[r][c])];
}
