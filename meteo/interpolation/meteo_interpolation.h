// The meteorological interpolator: one object per variable of the control file, which reads
// that variable's station series and interpolates them onto the raster every step.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/response_units.h"
#include "meteo/stations/grid_list.h"
#include "meteo/interpolation/idw_weight_cache.h"
#include "meteo/interpolation/interpolation_inputs.h"
#include "meteo/stations/meteo_date.h"
#include "meteo/stations/station_value_bounds.h"
#include "meteo/point_value.h"
#include "meteo/stations/regression_file.h"
#include "meteo/interpolation/splines.h"
#include "meteo/interpolation/station_mesh.h"
#include "meteo/stations/station_file.h"

class DiagnosticsLog;
class StatisticRegistry;
class ZonalStatistic;
struct HRUEntry;
struct SubModelSettings;

// The interpolator of one meteorological variable: the records of its station files,
// regression file or grid list turned into one grid per time step, registered under the
// variable's name. The first interpolator of a run dates every step.
class MeteoInterpolation : public ModelObject {
public:
    static constexpr long NoDate = -9999;
    static constexpr int MaxStationFiles = 2;

    // Reads the section "[" + variableName + "]" of the control file, registers the result
    // grid at gridIndex (a scenario grid of monthly grids at gridIndex + 1), writes the
    // statistics header and opens the inputs on the model start date. errorCode receives 0 or
    // the code of a failure, which is then also thrown (103 for a failure that is no code).
    MeteoInterpolation(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                       int registryCapacity, const std::string& variableName,
                       const SubModelSettings& settings, int gridIndex);
    ~MeteoInterpolation() override;

    virtual void SetRadiusWarning(int on);
    virtual void SetTimeShift(double hours);
    // Date of the current record.
    virtual void GetDate(long& hour, long& day, long& month, long& year);
    virtual void InterpolateTimeStep(long hour, long day, long month, long year);
    // Moves every input one record on; the inputs must agree on the date (73, 52).
    virtual void ReadNextRecord();
    // Non-zero when the inputs of the variable are at their end.
    virtual int IsEndOfData();
    // The current record becomes the last one of the run.
    virtual void SetEndToCurrentDate();
    virtual void FlushStatistics();
    // Clears the end of data; the next ReadNextRecord takes the start record again.
    virtual void Rewind();
    virtual void ReadStationBlock(int file);
    virtual void ReadRegressionBlock(int file);
    virtual void FetchStationRecord(int file);
    // The data of fileName end after the record of the current date: the end of the data is set
    // and, when that date lies before the requested end, a WARNING names both (once per run).
    void DataEnded(const std::string& fileName);
    virtual void ReadGridListRecord();
    virtual void FetchRegressionRecord(int file);
    virtual void ReadControlSection();
    virtual int AnyNonZero(const int* list, int count);
    // Methods 10 and 11: fits the regression of region 1 to the current record of station
    // file 0 (mode is not used).
    virtual void ComputeStationRegression(int mode);
    virtual void WriteResultGrid();
    void DeleteModule() override;

    // Parameters of a region: L1, L2, A[0..3], B[0..3]; -N - 1 everywhere for a method
    // without regression.
    void GetRegressionParameters(int region, double& L1, double& L2, double* A, double* B);
    void SetRegressionParameters(int region, const double* A, const double* B, double L2);

    // Value at map point (x, y) and altitude z [m] after scaling, limits and scenario; a raw
    // value below -N unchanged. x = y = the grid nodata value: no rotation and no trend.
    // scratch: one more double than the larger station count. Collective when
    // PointNeedsCell(): every process must ask for the same point.
    double ValueAtPoint(double* scratch, double x, double y, double z);
    // The same for a list of points (x, y, z [m]) with one collective for the whole list.
    std::vector<double> ValuesAtPoints(const std::vector<std::array<double, 3>>& points);
    // Methods 5 to 9 and scenario grids read grids at the point's cell, which one process holds.
    bool PointNeedsCell() const;

    bool UsesStationFiles() const;
    bool UsesRegressionFile() const { return method == 2 || method == 3; }

    // Identity and run settings.
    int method = 0;         // interpolation method 1..12; 0 while no section is read
    int radiusWarning = 0;  // 1: warn when no station lies within the search radius
    int gridIndex = 0;      // grid-memory entry of the result grid
    bool unreadVariableWarned = false;  // cells without a value of a variable no module reads
    bool boundsWarned = false;          // cells the scenario or scaling grid took beyond the bounds
    std::string description;  // text of the statistics header

    // Inputs. Station file j (0, and 1 for methods 6 and 8; the grid list of method 9 is
    // file 0) holds the stations of the current record: stations[j].count stations with
    // stations[j].altitude[i], stations[j].x[i], stations[j].y[i] and the current values
    // stations[j].values[i], i = 1..count, missing values -N - 1.
    int stationFileCount = 1;
    std::array<StationInput, MaxStationFiles> stations;
    int regressionFileCount = 1;
    std::array<RegressionInput, 2> regressionInputs;       // file 1
    std::array<RegressionParameters, 2> regression;         // region 1 used
    GridList gridList;              // method 9, open between records
    std::string gridName;           // method 9: grid of the current record
    std::string lastValidGridName;  // method 9: last name other than "-9999"
    MeteoDate startDate;            // the model start
    short endOfData = 0;
    bool earlyEndReported = false;  // the data ended before the requested end, and it was logged

    // Method parameters of the section.
    double idwWeight = 0.0;          // p
    double idwFraction = 0.0;        // f, share of IDW in methods 3 and 11
    double maxDistance = 0.0;        // m, as read
    double anisotropySlope = 0.0;    // radians after construction (read in degrees)
    double anisotropyRatio = 0.0;    // b/a
    double lowerInversion = 0.0, upperInversion = 0.0, tolerance = 0.0;  // m, methods 10, 11
    int overlap = 0;
    double clusterRange = 0.0;         // m
    double upperLapseRate = -9999.0;   // per m above the upper inversion; -9999 when not given
    double lapseRate = 0.0;            // method 12, per m
    double inversionHeight = -9999.0;  // m
    double fixedUpperLapseRate = -9999.0;
    int pType = 0;

    // Result.
    double** resultGrid = nullptr;  // own rows (method 9 on rank 0: all rows), columns 1..ncols
    long resultFirstRow = 0, resultLastRow = 0;
    std::string resultFileName;
    int writeCode = 0;
    double scalingFactor = 1.0;
    // The physical bounds of the variable's values after the scaling factor: those of its
    // station values, and those the scenario change and the scaling grid keep.
    StationValueBounds variableBounds;
    double nodataBound = 0.0;  // N
    long nodataBoundInteger = 0;
    double lowerLimit = 0.0, lowerReplacement = 0.0, upperLimit = 0.0, upperReplacement = 0.0;
    std::string statisticFileName;
    int statisticCode = 0;
    std::unique_ptr<ZonalStatistic> statistic;

    // Set-up of the station methods.
    IdwParameters idw;  // from idwWeight and maxDistance
    Rotation rotation;  // about the grid's lower-left corner by anisotropySlope
    // Rotated station coordinates of files 0 and 1 (1..count) when anisotropyRatio < 1.
    std::array<std::vector<double>, MaxStationFiles> xRotated, yRotated;
    double** CoordXRot = nullptr;  // "CoordXRot_<variable>", "CoordYRot_<variable>": own rows,
    double** CoordYRot = nullptr;  // when anisotropyRatio < 1
    AverageDistances spacing;      // of file 0's stations in the rotated frame
    LookupStations lookup;         // methods 5, 6: corner stations of every own cell
    ResponseUnitLayout responseUnits;  // with SpinUpSwitch

    // Spline methods 7 and 8: the mesh of file 0's stations, its values and second
    // derivatives of the step ((j - 1) * C + (k - 1), NaN for a missing value), and the
    // resampling; no splines (every cell by inverse distance) with one row or one column.
    StationMesh mesh;
    std::vector<double> meshValues, meshWork;
    std::unique_ptr<Splines> splines;
    double** firstSpline = nullptr;   // the first file's spline values, own rows
    double** secondSpline = nullptr;  // method 8: the second file's spline values, own rows
    IdwWeightCache idwWeights;        // methods 1, 3 and 11: every own cell's station weights

    // Scenario.
    int SzenUse = 0, SzenMeth = 0, SzenNum = 0;
    // Rows 1..SzenNum: columns 1, 2 the point x, y; 3..14 January..December; 15 today's value.
    std::vector<ScenarioRow> scenarioTable;
    std::array<std::string, 13> scenarioGridNames;  // months 1..12 (SzenMeth 5, 6)
    double** scenarioGrid = nullptr;
    std::string scenarioIdentifier;
    int scenarioGridIndex = 0;
    int scenarioMonth = 0;
    bool scenarioGridUnchecked = false;  // SzenMeth 5: the grid loaded last awaits its range check

    // Grids of the grid memory (borrowed).
    double** CoordX = nullptr;
    double** CoordY = nullptr;
    double** zoneGrid = nullptr;       // entry 1
    double** elevationGrid = nullptr;  // entry 2, m
    double** scalingGrid = nullptr;    // "ScalingGrid_<variable>", null when absent
    double** HydrologicResponseUnits = nullptr;
    double** MasterHydrologicResponseUnits = nullptr;
    int SpinUpSwitch = 0;
    std::vector<HRUEntry*>* HRUList = nullptr;

protected:
    // A stand-in that reads no section and opens no input (for doubles of the time loop).
    MeteoInterpolation(DiagnosticsLog* log, const std::string& variableName,
                       const SubModelSettings& settings, int gridIndex);

private:
    void StoreSettings(const SubModelSettings& settings);
    void TakeGrids();
    void ReadSectionValues();
    void ReadStationFileLines();
    void ReadMethodLine();
    // Refuses a lapse rate of method 12 that spans the variable's whole range within 100 m.
    void CheckLapseRates();
    void ReadScenario();
    void ReadScenarioRows();
    void MakeResultGrid();
    void CheckMethod();
    void WriteDescription();
    void MakeStatistic(StatisticRegistry* registry, int registryCapacity);
    void OpenStationFiles();
    void WarnDistantStations(const StationInput& input) const;
    void CompareStationFiles();
    void OpenGridList();
    void CheckRecordDate(long hour, long day, long month, long year);
    void LogStep();
    void WarnCellsWithoutValue(long ownCells);
    void WarnCellsKeptWithinBounds(long ownCells);
    void RefuseCellsWithoutValue(long ownCells);
    void ReleaseGrids();
    void SetUpStationMethods();
    void BuildRotatedCoordinates();
    void ChooseLookupStations();
    void BuildStationMesh();
    // The spline values of station file `file` on the own rows of grid (nodata without).
    void SplineStations(int file, double** grid);
    void LoadScenarioGrid(int month);
    void UpdateScenario();
    void RefuseNegativeScenarioFactors();
    void ReadListedGrid();
    InterpolationInputs StepInputs();
    StationSet Stations(int file) const;
    StationSet RotatedStations(int file) const;
    PointCellData PointCellOf(const PointCell& cell) const;
    void AddStatistics();
    std::string ControlLine();
    MeteoDate CurrentDate() const;
    void SetCurrentDate(const MeteoDate& date);

    int resultRegistered = 0;
    int rotatedXIndex = 0, rotatedYIndex = 0;  // grid-memory entries of the rotated grids
};
