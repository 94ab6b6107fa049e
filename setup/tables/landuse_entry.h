#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/kelvo_error.h"
#include "setup/nearest_key.h"

class DiagnosticsLog;

// Every key a land-use block may hold (under any of its methods); the block reader looks up
// no other key.
KnownKeys LanduseBlockKeys();

// The value text of key in the text of a block entry: the key is found at its first
// occurrence (plain, case-sensitive); its value runs from after the first "=" that follows it
// to the first ";" that follows it, or to the end of the text when that ";" is missing or
// stands before the "=" (empty without any "="). False when the key does not occur.
bool KeyValueText(const std::string& text, const char* key, std::string& value);

// Reads the integer that begins an entry text (after blanks) and ends at a blank or the end
// of the text into code. False, with code unchanged, when there is none or it exceeds an int.
bool LeadingCode(const std::string& text, int& code);

// The corrected fix-point days of one call, elements 0..n. They live with the call, never in
// the entry, so that many threads may query one entry at once; up to 32 fix points are held
// on the stack, more on the heap.
class FixPointDays {
public:
    explicit FixPointDays(int fixPointCount);
    FixPointDays(const FixPointDays&) = delete;
    FixPointDays& operator=(const FixPointDays&) = delete;
    int& operator[](int i) { return days[i]; }
    int operator[](int i) const { return days[i]; }

private:
    static constexpr int LocalCapacity = 33;
    int local[LocalCapacity];  // written by the correction before any read
    std::vector<int> heap;
    int* days;
};

class LanduseEntry;

// One cell (land-use layer, row, column, elevation in metres) of one entry on one day of the
// year, and where that day falls among the cell's fix points. The first query that needs the
// position finds it (and fails as that query would); every further parameter and
// vegetation-period test of the cell and day reuses it, so that the fix points of a cell are
// corrected once a day, not once per parameter.
class CellDay {
public:
    CellDay(const LanduseEntry& entry, DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
            double altitude);
    CellDay(const CellDay&) = delete;
    CellDay& operator=(const CellDay&) = delete;

    DiagnosticsLog* const log;
    const int dayOfYear, layer, row, col;
    const double altitude;

private:
    friend class LanduseEntry;
    bool located = false;
    const double* levels = nullptr;  // the cell's own fix-point days (methods 5 and 6), or null
    FixPointDays corrected;          // without them: the corrected fix-point days
    int interval = 0;                // the upper end of the day's interval (levels: before any wrap)
    double day = 0.0;                // corrected days: the day, one year back after fix point n
    bool holdLower = false;          // before the start fix point: the value of the fix point before it
    double lowerX = 0.0, upperX = 0.0, x = 0.0;  // abscissae of the interpolation
};

// One land-use type of the land-use table: its name and code and the seasonal course of its
// vegetation parameters at a list of sample days of the year (fix points), plus the
// parameters of transpiration stress, interception, dynamic phenology, tillage, surface
// routing and soil freezing. A list per fix point has n+1 elements (n = FixPointCount);
// element 0 repeats element n, the last sample one year earlier. Entry 0 of a table is a
// header whose code is the number of entries.
//
// The operations by date and by day of year change nothing in the entry and keep every
// intermediate value per call: the parallel cell loops of the modules call them for many
// cells of one entry at once.
class LanduseEntry {
public:
    static constexpr std::size_t NameCapacity = 200;  // a name holds at most 199 characters
    static constexpr double NotGiven = -9999.9;       // n-factors that the table does not give

    LanduseEntry() = default;
    // The constructor's values with code set to the argument.
    void InitWithCode(int newCode);

    // Fills the entry from a one-line entry of method 1 (monthly resistances, four sample
    // days). Throws KelvoError(29) after its FATAL entry when a value cannot be read.
    void ReadOldLanduseLine(DiagnosticsLog* log, const std::string& line, int ModelVariant);
    // Fills the entry from a block entry (code, name, method, keys between braces) of the
    // named method. Throws KelvoError(29) after its FATAL entries on any failure.
    void ReadLanduseBlock(DiagnosticsLog* log, const std::string& blockText,
                          const std::string& methodName);

    // Parameters by date (day of month, month 1..12, year) and by day of year, for the cell
    // at (row, col) of land-use layer 1..L with its elevation in metres. Method-1 entries
    // give the three resistances by date from their monthly values.
    double CanopyResistanceByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                                  double altitude, int row, int col) const;
    double CanopyResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                       int col, double altitude) const;
    double InterceptionResistanceByDate(DiagnosticsLog* log, long day, long month, long year,
                                        int layer, double altitude, int row, int col) const;
    double InterceptionResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                             int col, double altitude) const;
    double EvaporationResistanceByDate(DiagnosticsLog* log, long day, long month, long year,
                                       int layer, double altitude, int row, int col) const;
    double EvaporationResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                            int col, double altitude) const;
    double RoughnessLengthByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                                 double altitude, int row, int col) const;
    double RoughnessLengthByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                      int col, double altitude) const;
    double LeafAreaIndexByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                               double altitude, int row, int col) const;
    double LeafAreaIndexByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                                    double altitude) const;
    double VegetationCoverByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                                 double altitude, int row, int col) const;
    double VegetationCoverByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                      int col, double altitude) const;
    // A failure of the fix-point search adds an entry naming the cell, then passes the code on.
    double RootDepthByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                           double altitude, int row, int col) const;
    double RootDepthByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                                double altitude) const;
    double AlbedoByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                        double altitude, int row, int col) const;
    double AlbedoByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                             double altitude) const;
    double StemDiameterByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                              double altitude, int row, int col) const;
    double StemDiameterByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                                   double altitude) const;
    double ResidueCoverByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                              double altitude, int row, int col) const;
    double ResidueCoverByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                                   double altitude) const;

    // A list per fix point (LAI, Z0, ...) on the cell's day; resistances by the date's monthly
    // values for method 1; root depth with the cell named in the log when the search fails.
    double ValueOnDay(const std::vector<double>& values, CellDay& cell) const;
    double ResistanceOnDate(const std::vector<double>& values, long day, long month, long year,
                            CellDay& cell) const;
    double RootDepthOnDay(CellDay& cell) const;
    double InVegetationPeriod(CellDay& cell) const;
    double IsVegetationPeriodEnd(CellDay& cell) const;
    // True when every cell of a finite elevation has the entry's own fix points: no per-cell
    // phenology and no altitude gradient, so that every value of a day is the same for them.
    bool SameDayForEveryCell() const;
    // query(cell) of a cell-less day of layer 1, once for every cell of a finite elevation,
    // when SameDayForEveryCell holds; none when it does not or the fix-point search fails,
    // which the cells then meet and report themselves.
    template <typename Query>
    auto SharedDayValue(int dayOfYear, Query query) const -> std::optional<decltype(query(std::declval<CellDay&>()))>
    {
        if (!SameDayForEveryCell()) return std::nullopt;
        try {
            CellDay cell(*this, nullptr, dayOfYear, 1, 0, 0, 0.0);
            return query(cell);
        } catch (const KelvoError&) {
            return std::nullopt;
        }
    }

    // The n-factor over the uncorrected sample days; -9999.9 when the table gives none.
    double NFactorByDate(DiagnosticsLog* log, long day, long month, long year, int, int) const;
    double NFactorByJulianDay(DiagnosticsLog* log, int dayOfYear, int, int) const;

    // The day of year when it belongs to the balance vegetation period, -1 when not, 0 when
    // the entry sets no start of that period.
    double InVegetationPeriod(DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                              double altitude) const;
    double InVegetationPeriodByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                                    double altitude, int row, int col) const;
    // The day of year when it is the day of the stop fix point, -1 when not, 0 when the entry
    // sets no stop.
    double IsVegetationPeriodEnd(DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                                 double altitude) const;
    double IsVegetationPeriodEndByDate(DiagnosticsLog* log, long day, long month, long year,
                                       int layer, double altitude, int row, int col) const;

    // Fix-point days moved by the altitude (metres) and, for the methods with a start fix
    // point, by the start day (-1: none yet); each must stay within -1..366 (else 152).
    // Element 0 is the last corrected day one year earlier.
    void CorrectFixPoints(DiagnosticsLog* log, double startDay, double altitude,
                          FixPointDays& corrected) const;
    // Corrects the fix points and returns the index 1..n+1 of the upper end of the interval
    // that holds the day.
    int FindFixPoint(DiagnosticsLog* log, int dayOfYear, double startDay, double altitude,
                     FixPointDays& corrected) const;

    // Day of year by the Gregorian rule; above 366 or below 0 throws 150.
    static int JulianDay(long day, long month, long year);
    // Methods 3, 4 and 6: raises StartLimitFlag and, when maxStartJDforDP1 lies before the
    // date, shifts the start so that the fix point after it falls on that day.
    void LimitPhenologyStart(long day, long month, long year);
    // y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1); y1 when x1 equals x2.
    static double InterpolateBetween(double x1, double y1, double x2, double y2, double x);

    double GetRootDist() const { return RootDist; }
    double GetHReduDry() const { return HReduDry; }
    double GetTReduWet() const { return TReduWet; }
    double GetLimitReduWet() const { return LimitReduWet; }
    double GetIntercepCap() const { return IntercepCap; }
    const char* GetName() const { return name.c_str(); }
    int GetCode() const { return code; }
    void SetCode(int newCode) { code = newCode; }
    int GetMethod() const { return method; }
    int GetStartShift() const { return StartShift; }
    void SetStartShift(int shift) { StartShift = shift; }
    bool GetStartLimitFlag() const { return StartLimitFlag; }
    void SetStartLimitFlag(bool flag) { StartLimitFlag = flag; }
    int GetStartFixPointIndex() const { return StartFixPointIndex; }
    int GetFixPointCount() const { return FixPointCount; }
    const std::vector<int>& GetJulDays() const { return JulDays; }
    const std::vector<double>& GetAltitudeGradients() const { return AltDep; }
    const std::vector<double>& GetForcingThresholds() const { return ForcingThreshold; }
    int GetJulDay(int i) const;
    double GetAltitudeGradient(int i) const;
    double GetForcingThreshold(int i) const;
    double GetStressFactorDynPhen() const { return StressFactorDynPhen; }
    double GetFStar() const { return FStar; }
    int GetMaxStartJDforDP1() const { return maxStartJDforDP1; }
    int GetJDReset_TStart() const { return JDReset_TStart; }
    int GetDP1_t1_dorm() const { return DP1_t1_dorm; }
    double GetDP1_T_Bf() const { return DP1_T_Bf; }
    int GetDP2_t0_dorm() const { return DP2_t0_dorm; }
    int GetDP2_t1_dorm() const { return DP2_t1_dorm; }
    double GetDP2_T_Bf() const { return DP2_T_Bf; }
    double GetDP2_T_Bc() const { return DP2_T_Bc; }
    double GetDP2_Par_a() const { return DP2_Par_a; }
    double GetDP2_Par_b() const { return DP2_Par_b; }
    double GetDP2_Offset_1() const { return DP2_Offset_1; }
    double GetDP2_Offset_2() const { return DP2_Offset_2; }
    int GetDP4_t0_dorm() const { return DP4_t0_dorm; }
    int GetDP4_t1_dorm() const { return DP4_t1_dorm; }
    double GetDP4_T0() const { return DP4_T0; }
    double GetDP4_T1() const { return DP4_T1; }
    double GetDP4_Par_a() const { return DP4_Par_a; }
    double GetDP4_Par_b() const { return DP4_Par_b; }
    double GetDP4_T_xylstop() const { return DP4_T_xylstop; }
    int GetDP4_t_xs1() const { return DP4_t_xs1; }
    int GetDP4_SPSLF() const { return DP4_SPSLF; }
    void GetSoilTillage(int& count, const int*& days) const;
    int GetParameterFlags() const { return useInternalParameters; }
    void SetParameterFlags(int flags) { useInternalParameters = static_cast<std::uint8_t>(flags); }
    std::string GetParameterFlagText() const { return useInternalParametersText; }
    int TestParameterFlag(int mask) const { return mask & useInternalParameters; }
    int GetBalancePeriodStart() const { return StartVegetationPeriodForBalance; }
    int GetBalancePeriodStop() const { return StopVegetationPeriodForBalance; }
    int GetBalanceResetDay() const { return JDVegetationResetForBalance; }
    void SetBalanceResetDay(int day) { JDVegetationResetForBalance = day; }
    int GetBalanceWriteDay() const { return JDVegetationWriteForBalance; }
    void SetBalanceWriteDay(int day) { JDVegetationWriteForBalance = day; }
    int GetSR_cultivation() const { return SR_cultivation; }
    double GetSR_CropDistX() const { return SR_CropDistX; }
    double GetSR_CropDistY() const { return SR_CropDistY; }
    double GetSR_K_ST() const { return SR_K_ST; }
    double GetSR_C_WR() const { return SR_C_WR; }
    void GetSR_rough_coeff1(double& a, double& b, double& c) const;
    void GetSR_rough_coeff2(double& a, double& b, double& c) const;
    double GetNfFreezing(DiagnosticsLog*, int, int) const { return nf_freezing; }
    double GetNfThawing(DiagnosticsLog*, int, int) const { return nf_thawing; }
    // Attach the per-cell phenology state, borrowed from the grid memory.
    void SetCellFixPointDays(double**** stacks, int levels);
    void SetCellPhenologyStart(double*** grids) { CellPhenologyStart = grids; }
    void SetCellForcingThreshold(double*** grids) { CellForcingThreshold = grids; }
    void SetCellForcingSum(double*** grids) { CellForcingSum = grids; }

    std::string name;  // one word of at most NameCapacity - 1 characters
    int code = 0;      // land-use code; entry 0: number of entries
    int method = 0;    // 1 one-line, 2 VariableDayCount, 3..6 DynamicPhenology_1..4
    int FixPointCount = 0;
    int CellFixPointLevels = 0;
    int StartVegetationPeriodForBalance = 0;    // fix-point index, 0: not set
    int StopVegetationPeriodForBalance = 1000;  // fix-point index
    int JDVegetationResetForBalance = 1;        // day of year; entry 0: table-wide
    int JDVegetationWriteForBalance = 0;        // day of year; entry 0: table-wide
    std::uint8_t useInternalParameters = 255;   // bit 128>>i: character i is "1"
    std::string useInternalParametersText = "11111111";
    double**** CellFixPointDays = nullptr;   // [layer][row][col][level], borrowed
    double*** CellPhenologyStart = nullptr;  // [layer][row][col], day of year, borrowed
    double*** CellForcingThreshold = nullptr;
    double*** CellForcingSum = nullptr;
    int StartShift = 0;                   // days
    int StartFixPointIndex = 0;           // start fix point of methods 3, 4 and 6
    std::vector<int> JulDays;             // sample days, day of year; [0] = [n] - 366
    std::vector<int> JulDaysCorrected;    // equal to JulDays after reading
    std::vector<double> rsc;              // canopy resistance, s/m (method 1: 14 monthly values)
    std::vector<double> rs_interception;  // s/m, shaped as rsc
    std::vector<double> rs_evaporation;   // s/m, shaped as rsc
    std::vector<double> Albedo;
    std::vector<double> LAI;
    std::vector<double> Z0;                // m
    std::vector<double> VCF;               // fraction
    std::vector<double> RootDepth;         // m
    std::vector<double> AltDep;            // days per metre above 400 m
    std::vector<double> ForcingThreshold;  // method 5 only
    double RootDist = 0.0;
    double HReduDry = 0.0;
    double TReduWet = 0.0;
    double LimitReduWet = 0.0;
    double FStar = 0.0;
    int JDReset_TStart = 0;
    int DP1_t1_dorm = 0;
    double DP1_T_Bf = 0.0;  // degC
    int DP2_t0_dorm = 0, DP2_t1_dorm = 0;
    double DP2_T_Bc = 0.0, DP2_T_Bf = 0.0;  // degC
    double DP2_Par_a = 0.0, DP2_Par_b = 0.0;
    double DP2_Offset_1 = 0.0, DP2_Offset_2 = 0.0;  // degC
    int DP4_t0_dorm = 0, DP4_t1_dorm = 0;
    double DP4_T0 = 0.0, DP4_T1 = 0.0, DP4_Par_a = 0.0, DP4_Par_b = 0.0, DP4_T_xylstop = 0.0;
    int DP4_t_xs1 = 0, DP4_SPSLF = 0;
    int maxStartJDforDP1 = 0;
    bool StartLimitFlag = false;
    double StressFactorDynPhen = 0.0;
    double IntercepCap = -1.0;     // -1: the interception module's own value
    std::vector<int> SoilTillage;  // days of year; [0] = last - 366
    int SoilTillageCount = 0;
    int SR_cultivation = 0;  // 1 conserving, 2 nonconserving, 3 other
    std::vector<double> SR_StemDiameter;
    std::vector<double> SR_ResidCovrg;
    double SR_CropDistX = 0.0, SR_CropDistY = 0.0;
    double SR_K_ST = 0.0, SR_C_WR = 0.0;
    std::vector<double> SR_rough_coeff1;  // elements 1..3
    std::vector<double> SR_rough_coeff2;
    std::vector<double> NFactor;
    double nf_freezing = NotGiven, nf_thawing = NotGiven;
    int DaysPerMonth[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

private:
    // Writes message as one entry (when there is a log) and throws KelvoError(code).
    [[noreturn]] static void Fail(DiagnosticsLog* log, const std::string& message, int code);

    void ReadJulDays(DiagnosticsLog* log, const std::string& text);
    void ReadSoilTillage(DiagnosticsLog* log, const std::string& text);
    void ReadBlockKeys(DiagnosticsLog* log, const std::string& text);
    void ReadPhenologyKeys(DiagnosticsLog* log, const std::string& text);
    // Refuses a value outside its physical range (a ValueListError naming key and sample day).
    void CheckValueRanges() const;
    void CheckPhenologyRanges() const;
    void SetRoutingDefaults();

    bool UsesStartFixPoint() const;
    double CellStart(int layer, int row, int col) const;
    const double* CellLevels(int layer, int row, int col) const;
    int CellInterval(const double* levels, double dayOfYear) const;
    void Locate(CellDay& cell) const;
    double MonthlyValue(const std::vector<double>& values, long day, long month, long year) const;
};
