// The sub-model base class from which every physical module derives: its section head and
// step line, solar geometry, the floating-point report and the per-tracer statistics and grids.
#pragma once
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/statistic_item.h"
#include "framework/tracer_info.h"
#include "framework/zone_ranking.h"

class DiagnosticsLog;
class StatisticRegistry;
class LanduseEntry;
struct SoilEntry;
class MultilayerLanduseEntry;
struct HRUEntry;
struct IrrigationEntry;

// The run's shared settings that every sub-model constructor takes; the model run fills them
// from its global settings. Plain pointers are borrowed from the run; the decomposition
// lists are shared with it.
struct SubModelSettings {
    std::string controlFile;         // the preprocessed control file
    int stepDivisor = 1;             // hours between a module's step lines (progress interval)
    double latitude = 0.0;           // degrees
    double longitude = 0.0;          // degrees
    double referenceMeridian = 0.0;  // degrees, meridian of the clock time
    double min_to_int_end = 0.0;     // minutes from the data's hour stamp to the end of the step
    double dataToLocalHours = 0.0;   // hours from the data time to local (solar clock) time
    double xllcorner = 0.0, yllcorner = 0.0, cellsize = 0.0;  // map units
    double nodata = -9999.0;
    int outputListCount = 0;
    int* outputListCodes = nullptr;  // codes in 1..outputListCount; the count goes into 0
    GridEntry* gridMemory = nullptr;
    int* zoneIndexOfCode = nullptr;  // null: the module is made without reading its section
    ZoneRecord* zoneTable = nullptr;
    int (*rowColumnRanges)[2] = nullptr;
    int zoneCount = 0;
    int maxZoneCode = 0;
    int regionCount = 0;              // regions of the region table
    int maxRegionCode = 0;            // its largest region code
    int* regionIndexOfCode = nullptr;  // 0..maxRegionCode: rank 1..regionCount, 0 for no region
    int ncols = 0, nrows = 0;
    int firstRow = 0, lastRow = 0;  // own rows of this process
    long startHour = 0, startDay = 0, startMonth = 0, startYear = 0;  // model start date
    long endHour = 0, endDay = 0, endMonth = 0, endYear = 0;
    LanduseEntry* landuseTable = nullptr;
    SoilEntry* soilTable = nullptr;
    MultilayerLanduseEntry* multilayerLanduseTable = nullptr;
    IrrigationEntry* irrigationTable = nullptr;  // entry 0 holds the count; null without irrigation
    char WriteAsciiGrids = 0, WriteDoubleGrids = 0, WriteNetcdfGrids = 0;
    const char* InitialStateDirectory = nullptr;
    const char* DefaultOutputDirectory = nullptr;
    std::shared_ptr<long[]> CellsPerProcess;                    // valid cells of every process
    std::shared_ptr<std::vector<HaloSegment>> HaloSendList;     // own cells others receive
    std::shared_ptr<std::vector<HaloSegment>> HaloReceiveList;  // halo cells received here
    int SpinUpSwitch = 0;
    std::vector<HRUEntry*>* HRUList = nullptr;  // element 0 a dummy entry
};

// Base of every physical module (sub-model). It reads the head of the module's section
// (active flag and interval in minutes), keeps the module's date, interval and sub-steps,
// reports floating-point errors, sets up the per-tracer statistics and grids, ranks the
// zones of the soil zone grid and offers the solar geometry.
class SubModel : public ModelObject {
public:
    static constexpr int MaxZoneCode = 32767;
    static constexpr int MaxRankedZones = 16000;
    static constexpr int MaxSubbasins = 10000;

    // Reads "[" + sectionName + "]" of the control file. errorCode receives 0, the code of a
    // failure (the module is then inactive and the control file closed) or 103 for any other
    // exception. On success the control file is open exactly when the module is active,
    // positioned after the interval line, and the derived constructor closes it. Without
    // zoneIndexOfCode the module is made inactive and its section is not read.
    SubModel(int& errorCode, DiagnosticsLog* log, const std::string& sectionName,
             const SubModelSettings& settings, int subStepCount,
             bool missingSectionIsFatal);
    ~SubModel() override;

    virtual int IsActive();
    virtual int GetTimeInterval();  // whole minutes (truncated)
    virtual int GetSubStepCount();
    virtual void SetSubStepCount(int count);
    // Logs a floating-point error raised by the SIGFPE handler once, with the values at hand;
    // safe to call from the threads of a cell loop.
    virtual void ReportFPE(int i1, int i2, int i3, int i4, double a1, double a2, double a3,
                           double a4, double a5);

    // Solar geometry. Angles in degrees, hours in clock time of the reference meridian,
    // days of the year with February 28.
    virtual double SolarDeclination(long day, int month);  // degrees
    virtual double EquationOfTime(long day, int month);    // hours
    // Elevation of the sun in degrees; below the horizon its depression as a positive angle.
    virtual double SolarElevation(long day, int month, double latitude, double longitude,
                                  double hour);
    // Azimuth clockwise from north and elevation, both in radians.
    virtual void SunPosition(long day, int month, double& azimuth, double& elevation,
                             double latitude, double longitude, double hour);
    // Cosine of the angle between two directions given by azimuth and zenith angle (radians).
    virtual double CosAngle(double azimuth1, double zenith1, double azimuth2, double zenith2);
    // Sunrise 24 and sunset 0 when the sun neither rises nor sets that day.
    virtual void SunriseSunset(long day, int month, double& sunrise, double& sunset,
                               double latitude, double longitude);
    // Lit and dark parts of the current step at the module's position.
    virtual void DaylightFraction();

    // One StatisticItem per tracer 1..count: the decay factor per step of radioactive
    // tracers, the concentration statistic and the storage and flux grids. errorCode
    // receives 0, the code of a failure or 103 for any other exception.
    virtual void InitTracers(int& errorCode, int count, TracerInfo* tracers,
                             StatisticRegistry* registry, int registryCapacity);

    // Runs a part of a module's set-up that may fail and returns 0 or the code of its failure
    // (memory exhausted: a FATAL entry and 81; another exception without code: a FATAL entry
    // with its text and 103). On a failure the control file is closed. Constructors report through their error code, never a throw.
    int CodeOfFailure(const std::function<void()>& setUp);

    virtual double Product(double a, double b);
    // (a*weightA + b*weightB) / (weightA + weightB); 0 when the weights add up to 0.
    virtual double WeightedMean(double a, double b, double weightA, double weightB);
    // a*b / (b - c); 0 when b equals c.
    virtual double RatioProduct(double a, double b, double c);

    // Takes the tracer table and makes one empty StatisticItem per tracer 1..count.
    void TakeTracerTable(int count, TracerInfo* tracerTable);
    // The zone records, the concentration statistic and its file name of statistic item
    // tracer (1..statisticItemCount): "<path><3 letters of the name><5 of the module name>.<3
    // of the extension>", headed "tracer concentration for tracer <i> (<name>) ".
    void SetUpTracerStatistic(int tracer, StatisticRegistry* registry, int registryCapacity);
    // Releases what InitTracers made; the items and their count stay.
    virtual void FreeStatisticItems();
    // Stores the date of the step and logs the module's step line every stepDivisor hours.
    virtual void RunTimeStep(long hour, long day, long month, long year);

    // The module's own zone table from the grid "zonegrid_soilmodel": records 1..count in
    // rising zone code with the cell count in sx and the weight sums in n and RelCellSum,
    // the area fraction in rel; record 0 holds the catchment area in km2 in rel.
    // codeTable maps the codes 0..highestCode to zone indexes (0: no zone). Collective.
    void RankZones(double**& zoneGridOut, std::vector<ZoneRecord>& records,
                   std::vector<int>& codeTable, int& count, int& highestCode);

    int statisticItemCount = 0;
    TracerInfo* tracers = nullptr;                // borrowed, records 1..statisticItemCount
    std::vector<StatisticItem> statisticItems;  // entries 1..statisticItemCount

    int active = 0;          // first value of the section; 0 inactive
    // Whether the interval of the section (the module's name) decides anything: not for a
    // switched-off module, nor for the regional superposition and the point output.
    bool IntervalIsUsed(const std::string& sectionName) const;
    int tracerFileFlag = 0;  // 1: initial tracer storage (and module storage) read from files
    // 0 nothing pending, 1 raised by the SIGFPE handler, 2 reported.
    volatile std::sig_atomic_t floatingPointState = 0;

    double timeInterval = 0.0;  // minutes
    double stepsPerDay = 0.0;
    int subStepCount = 0;

    double latitude = 0.0, longitude = 0.0, referenceMeridian = 0.0;  // degrees

    double sunAzimuth = 0.0, sunElevation = 0.0;  // radians, filled by the modules
    // Results of DaylightFraction for the current step.
    double litFraction = 0.0, darkFraction = 0.0;
    double darkHoursBeforeSunrise = 0.0, darkHoursAfterSunset = 0.0;  // hours
    int nightFlag = 0;
    double sunrise = 0.0, sunset = 0.0;  // hours, 0..24

    double pi = 3.141592653;
    double degreesPerRadian = 57.29577952383886;
    // Equation of time on the first day of each month, minutes; index 0 December, 13 January.
    double equationOfTimeTable[14] = {11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5,
                                      -3.5, -6.3, -0.3,  10.0,  16.4, 11.3, -3.2};

    double** zoneGrid = nullptr;  // grid of grid-memory entry 1

    LanduseEntry* landuseTable = nullptr;
    SoilEntry* soilTable = nullptr;
    MultilayerLanduseEntry* multilayerLanduseTable = nullptr;
    int SpinUpSwitch = 0;
    std::vector<HRUEntry*>* HRUList = nullptr;
    // Response-unit grids, linked by the modules that compute master cells only.
    double** HydrologicResponseUnits = nullptr;
    double** MasterHydrologicResponseUnits = nullptr;

private:
    void StoreSettings(const SubModelSettings& settings);
    void ReadSectionHead(const std::string& sectionName, bool missingSectionIsFatal);
    static ValueRange SwitchValues(const std::string& sectionName);
    // tan(latitude) * tan(declination): above 1 the sun never sets, below -1 it never rises.
    double SunsetArgument(long day, int month, double latitude);
    void SetUpTracer(int tracer, StatisticRegistry* registry, int registryCapacity);
    zone_ranking::Ranking RankZonesOnProcessZero(const GridEntry& entry);
    void FreeItemGrids(StatisticItem& item);
};
