// Parameters of a land-use entry for one cell and date: the altitude correction and search of
// the fix points, the interpolation between them (with the per-cell phenology state of the
// dynamic methods), the monthly values of method 1 and the vegetation-period tests.
//
// Every operation here is const and keeps its intermediate values in the call: the cell
// loops of the modules call them from many threads for one entry at once.
#include <climits>
#include <cmath>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "setup/day_of_year.h"
#include "setup/tables/landuse_entry.h"

namespace {

// Answers what a land-use parameter is worth in one cell on one day. A query builds a CellDay on
// its own stack and hands it to ValueOnDay, which lets Locate find the interval between two fix
// points and then interpolates the value list across it. Locate takes the interval from the
// per-cell days of methods 5 and 6, or else from the sample days corrected for altitude and
// phenology start. The vegetation-period tests read the same located interval, while the n-factors
// search the uncorrected sample days. LimitPhenologyStart stands apart, because it writes to the
// entry.
constexpr int MonthError = 154;
constexpr int FixPointDayError = 152;
constexpr double ReferenceAltitude = 400.0;  // m; the sample days hold at this elevation

// Writes one log entry from a call that may run inside a parallel loop, so that the entries
// of threads failing at once do not interleave.
template <typename Write>
void WriteEntryLocked(DiagnosticsLog* log, Write write)
{
    // Without a log the entry is dropped; the callers throw all the same, so the failure is not
    // lost.
    if (!log) return;
#pragma omp critical(kelvo_diagnostics_log)
    write(*log);
}

}  // namespace

// Linear interpolation by weights: with (100, 2) and (140, 4), x = 110 gives 2 * 30/40 + 4 * 10/40
// = 2.5. The x is not clamped, so a value outside x1..x2 extrapolates. The test for x1 == x2 also
// keeps two fix points on one day from dividing by zero.
double LanduseEntry::InterpolateBetween(double x1, double y1, double x2, double y2, double x)
{
    // Equal values are returned as they are, so that a constant list (such as the
    // "not given" n-factors) comes back exactly.
    if (x1 == x2 || y1 == y2) return y1;
    return y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1);
}

int LanduseEntry::JulianDay(long day, long month, long year)
{
    return DayOfYear(day, month, year);
}

// The index may be at most FixPointCount - 1 because CorrectFixPoints and LimitPhenologyStart also
// use the fix point after the start.
bool LanduseEntry::UsesStartFixPoint() const
{
    const bool dynamicStart = method == 3 || method == 4 || method == 6;
    return dynamicStart && StartFixPointIndex >= 1 && StartFixPointIndex <= FixPointCount - 1;
}

// A result of -1 means that there is no start to apply. It passes the range test of
// CorrectFixPoints, and the negative day then ends the search in FindFixPoint. A fraction is cut
// off, so 112.7 counts as day 112.
double LanduseEntry::CellStart(int layer, int row, int col) const
{
    if (!UsesStartFixPoint() || !CellPhenologyStart) return -1.0;
    return std::trunc(CellPhenologyStart[layer][row][col]);
}

// The null result is what sends Locate to the altitude-corrected sample days instead of the
// per-cell ones.
const double* LanduseEntry::CellLevels(int layer, int row, int col) const
{
    if ((method != 5 && method != 6) || !CellFixPointDays) return nullptr;
    return CellFixPointDays[layer][row][col];
}

// Returns the first fix point not yet reached, at most n; a day of 0 or less in q means not
// reached. With n = 4 and q[1..4] = 90, 120, 0, 0, day 130 gives 3. The day of a fix point itself
// already belongs to the next interval, so day 120 gives 3 as well.
int LanduseEntry::CellInterval(const double* q, double dayOfYear) const
{
    const int n = FixPointCount;
    if (n <= 1 || dayOfYear < q[1] || q[1] <= 0.0) return 1;
    int i = 2;
    while (i < n && dayOfYear >= q[i] && q[i] > 0.0) ++i;
    return i;
}

// Fills corrected[0..n] for one cell. An AltDep of 0.025 days per metre at 900 m shifts day 100 by
// trunc(12.5) = 12 to day 112, and at 200 m by -5 to day 95.
void LanduseEntry::CorrectFixPoints(DiagnosticsLog* log, double startDay, double altitude,
                                    FixPointDays& corrected) const
{
    const int n = FixPointCount;
    const bool withStart = UsesStartFixPoint();
    const int s = StartFixPointIndex;
    for (int i = 1; i <= n; ++i) {
        // In double, so that no altitude or start can overflow an int before the range test.
        double day = JulDays[i] + std::trunc(AltDep[i] * (altitude - ReferenceAltitude));
        // The start and the fix point after it replace their altitude-corrected days, so AltDep
        // has no effect on these two. With a start on day 110 and JulDays[s + 1] = 30, the next
        // fix point falls on day 140.
        if (withStart && i == s) day = startDay;
        if (withStart && i == s + 1) day = startDay + JulDays[s + 1];
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The lower bound is -1 rather than 1 to let the mark of a missing start through.
        if (!(day >= -1.0 && day <= 366.0)) {
            WriteEntryLocked(log, [&](DiagnosticsLog& entry) {
                entry << "FATAL: \n---ERROR--\naltitude correction resulted in a Julian day of "
                      << day << " for fix point " << i << " (JD should be between 1 and 366)"
                      << "[end-entry]";
            });
            throw KelvoError(FixPointDayError);
        }
        corrected[i] = static_cast<int>(day);
    }
    // The last corrected fix point one year earlier: the lower end of the interval before
    // fix point 1, continuous with the interval after fix point n.
    corrected[0] = n >= 1 ? corrected[n] - 366 : 0;
}

// Returns the fix point at the upper end of the interval, or n + 1 after the last one. Corrected
// days of 100, 150 and 250 give 2 for day 150, 3 for day 151 and 4 for day 260. Unlike in
// CellInterval, the day of a fix point still belongs to the interval before it. A negative day
// stops the search, as nothing behind it has a date yet.
int LanduseEntry::FindFixPoint(DiagnosticsLog* log, int dayOfYear, double startDay,
                               double altitude, FixPointDays& corrected) const
{
    CorrectFixPoints(log, startDay, altitude, corrected);
    const int n = FixPointCount;
    if (n <= 0 || dayOfYear <= corrected[1] || corrected[1] < 0) return 1;
    for (int i = 2; i <= n; ++i)
        if (corrected[i] >= dayOfYear || corrected[i] < 0) return i;
    return n + 1;
}

// True when neither per-cell days, nor a per-cell start, nor the altitude can move a fix point, so
// that the interval found for one cell holds for the others on that day.
bool LanduseEntry::SameDayForEveryCell() const
{
    if ((method == 5 || method == 6) && CellFixPointDays) return false;
    if (UsesStartFixPoint() && CellPhenologyStart) return false;
    for (int i = 1; i <= FixPointCount; ++i)
        if (AltDep[i] != 0.0) return false;
    return true;
}

// The result is kept in the CellDay, so several values or tests for the same cell and day search
// only once. The located flag is set last: if CorrectFixPoints throws, the cell still counts as
// not located.
void LanduseEntry::Locate(CellDay& cell) const
{
    if (cell.located) return;
    const int dayOfYear = cell.dayOfYear;
    if (const double* q = CellLevels(cell.layer, cell.row, cell.col)) {
        const int i = CellInterval(q, dayOfYear);
        // Method 5 can measure progress by the forcing sum instead of by days. An interval without
        // a positive threshold, or beyond the end of the threshold list, falls back to days.
        const bool byForcing = method == 5 && CellForcingSum &&
                               i < static_cast<int>(ForcingThreshold.size()) &&
                               ForcingThreshold[i] > 0.0;
        cell.levels = q;
        cell.interval = i;
        // Both ends and x must be on one scale, either forcing sums with q[0] as the lower end or
        // days, so the three choices have to change together.
        cell.lowerX = byForcing ? q[0] : q[i - 1];
        cell.upperX = byForcing ? ForcingThreshold[i] : q[i];
        cell.x = byForcing ? CellForcingSum[cell.layer][cell.row][cell.col] : dayOfYear;
    } else {
        int i = FindFixPoint(cell.log, dayOfYear, CellStart(cell.layer, cell.row, cell.col), cell.altitude,
                             cell.corrected);
        double day = dayOfYear;
        // With the last fix point on day 300 and the first on day 100, day 330 becomes -36 and
        // lies between corrected[0] = -66 and 100, with a weight of 30/166 toward fix point 1.
        if (i == FixPointCount + 1) {  // after the last fix point: toward fix point 1 of next year
            i = 1;
            day -= 366.0;
        }
        cell.interval = i;
        cell.day = day;
        // Before its start the value stays at the fix point before the start fix point.
        cell.holdLower = UsesStartFixPoint() && i == StartFixPointIndex;
        cell.lowerX = cell.corrected[i - 1];
        cell.upperX = cell.corrected[i];
        cell.x = day;
    }
    cell.located = true;
}

// The list is indexed like the fix points, with element 0 belonging to corrected[0], so it needs
// at least interval + 1 elements. While holdLower is set the days play no part; from the day after
// the start, interval s + 1 takes over, beginning at values[s].
double LanduseEntry::ValueOnDay(const std::vector<double>& values, CellDay& cell) const
{
    Locate(cell);
    const int i = cell.interval;
    if (cell.holdLower) return values[i - 1];
    return InterpolateBetween(cell.lowerX, values[i - 1], cell.upperX, values[i], cell.x);
}

// Method 1 never locates the cell, so altitude and phenology do not affect its resistances. The
// variants by day of year have no month to go by and use the fix points under every method.
double LanduseEntry::ResistanceOnDate(const std::vector<double>& values, long day, long month, long year,
                                      CellDay& cell) const
{
    if (method == 1) return MonthlyValue(values, day, month, year);
    return ValueOnDay(values, cell);
}

double LanduseEntry::MonthlyValue(const std::vector<double>& v, long day, long month,
                                  long year) const
{
    // The monthly values hold on the 15th; element 0 is the December before, 13 the January after.
    if (month < 1 || month > 12) throw KelvoError(MonthError);
    // On 20 March the weight of April is 5/31. The divisor is the length of the current month, the
    // distance from its 15th to the next one.
    if (day >= 15) {
        const double w = (day - 15.0) / MonthLength(month, year);
        return v[month] * (1.0 - w) + v[month + 1] * w;
    }
    // On 5 April the weight of April is (31 - 15 + 5)/31 = 21/31. This joins the other branch
    // without a jump: 31 March gives 16/31 and 1 April 17/31. For January the length is asked for
    // month 0.
    const double previousLength = MonthLength(month - 1, year);
    const double w = (previousLength - 15.0 + day) / previousLength;
    return v[month - 1] * (1.0 - w) + v[month] * w;
}

// In the queries by date the altitude comes before row and col, in those by day of year after
// them. The arithmetic types convert silently, so a call with the wrong order still compiles.
double LanduseEntry::CanopyResistanceByDate(DiagnosticsLog* log, long day, long month, long year,
                                            int layer, double altitude, int row, int col) const
{
    CellDay cell(*this, log, JulianDay(day, month, year), layer, row, col, altitude);
    return ResistanceOnDate(rsc, day, month, year, cell);
}

double LanduseEntry::CanopyResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                                 int row, int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(rsc, cell);
}

double LanduseEntry::InterceptionResistanceByDate(DiagnosticsLog* log, long day, long month, long year,
                                                  int layer, double altitude, int row, int col) const
{
    CellDay cell(*this, log, JulianDay(day, month, year), layer, row, col, altitude);
    return ResistanceOnDate(rs_interception, day, month, year, cell);
}

double LanduseEntry::InterceptionResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear,
                                                       int layer, int row, int col,
                                                       double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(rs_interception, cell);
}

double LanduseEntry::EvaporationResistanceByDate(DiagnosticsLog* log, long day, long month, long year,
                                                 int layer, double altitude, int row, int col) const
{
    CellDay cell(*this, log, JulianDay(day, month, year), layer, row, col, altitude);
    return ResistanceOnDate(rs_evaporation, day, month, year, cell);
}

double LanduseEntry::EvaporationResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear,
                                                      int layer, int row, int col,
                                                      double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(rs_evaporation, cell);
}

// Only the three resistances have monthly values. This query and the following ones by date reduce
// the date to a day of the year and use the fix points, also for method 1.
double LanduseEntry::RoughnessLengthByDate(DiagnosticsLog* log, long day, long month, long year,
                                           int layer, double altitude, int row, int col) const
{
    return RoughnessLengthByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::RoughnessLengthByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                                int row, int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(Z0, cell);
}

double LanduseEntry::LeafAreaIndexByDate(DiagnosticsLog* log, long day, long month, long year,
                                         int layer, double altitude, int row, int col) const
{
    return LeafAreaIndexByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::LeafAreaIndexByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                              int row, int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(LAI, cell);
}

double LanduseEntry::VegetationCoverByDate(DiagnosticsLog* log, long day, long month, long year,
                                           int layer, double altitude, int row, int col) const
{
    return VegetationCoverByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::VegetationCoverByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                                int row, int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(VCF, cell);
}

double LanduseEntry::RootDepthByDate(DiagnosticsLog* log, long day, long month, long year,
                                     int layer, double altitude, int row, int col) const
{
    return RootDepthByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::RootDepthByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                          int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return RootDepthOnDay(cell);
}

// The message of CorrectFixPoints names only the day and the fix point, so the cell, altitude and
// land use are added here. The bare throw passes the original error on with its code.
double LanduseEntry::RootDepthOnDay(CellDay& cell) const
{
    try {
        return ValueOnDay(RootDepth, cell);
    } catch (const KelvoError&) {
        WriteEntryLocked(cell.log, [&](DiagnosticsLog& entry) {
            entry << "FATAL: Coordinates: i=" << cell.row << ", j=" << cell.col << "\nLayer=" << cell.layer
                  << "\nAltitude=" << cell.altitude << "m\nJulday=" << cell.dayOfYear
                  << "\nLanduse Code=" << code << "\nTStart=" << StartShift << "[end-entry]";
        });
        throw;
    }
}

double LanduseEntry::AlbedoByDate(DiagnosticsLog* log, long day, long month, long year, int layer,
                                  double altitude, int row, int col) const
{
    return AlbedoByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::AlbedoByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                       int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(Albedo, cell);
}

double LanduseEntry::StemDiameterByDate(DiagnosticsLog* log, long day, long month, long year,
                                        int layer, double altitude, int row, int col) const
{
    return StemDiameterByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::StemDiameterByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                             int row, int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(SR_StemDiameter, cell);
}

double LanduseEntry::ResidueCoverByDate(DiagnosticsLog* log, long day, long month, long year,
                                        int layer, double altitude, int row, int col) const
{
    return ResidueCoverByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::ResidueCoverByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                             int row, int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return ValueOnDay(SR_ResidCovrg, cell);
}

double LanduseEntry::NFactorByDate(DiagnosticsLog* log, long day, long month, long year, int a,
                                   int b) const
{
    return NFactorByJulianDay(log, JulianDay(day, month, year), a, b);
}

// Takes neither log nor cell, since the uncorrected sample days give the same factor everywhere.
double LanduseEntry::NFactorByJulianDay(DiagnosticsLog*, int dayOfYear, int, int) const
{
    const int n = FixPointCount;
    // Element n must exist, so a list with n or fewer elements counts as not given.
    if (n <= 0 || NFactor.size() <= static_cast<std::size_t>(n)) return NotGiven;
    double day = dayOfYear;
    int i = 1;
    // The same search as in FindFixPoint, including the step back by 366 days after the last fix
    // point. When i stays or becomes 1, element 0 of both JulDays and NFactor is the lower end and
    // must have been filled.
    if (dayOfYear > JulDays[1] && JulDays[1] >= 0) {
        i = 2;
        while (i <= n && JulDays[i] < dayOfYear && JulDays[i] >= 0) ++i;
        if (i == n + 1) {
            i = 1;
            day -= 366.0;
        }
    }
    return InterpolateBetween(JulDays[i - 1], NFactor[i - 1], JulDays[i], NFactor[i], day);
}

double LanduseEntry::InVegetationPeriod(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                        int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return InVegetationPeriod(cell);
}

// Returns 0 when the entry defines no period, -1 outside it and the day inside it. The test for 0
// comes before Locate, so an entry without a period costs no search and cannot fail on a corrected
// day.
double LanduseEntry::InVegetationPeriod(CellDay& cell) const
{
    const int b = StartVegetationPeriodForBalance;
    const int e = StopVegetationPeriodForBalance;
    if (b == 0) return 0.0;
    Locate(cell);
    if (const double* q = cell.levels) {
        const int k = cell.interval - 1;  // the fix point reached last
        // With b = 2 and e = 4, k = 2 and k = 3 count as inside and k = 4 does not. When e lies
        // before b, the upper limit is dropped.
        const bool inside = k >= b && (k < e || e < b) && cell.dayOfYear >= q[k];
        return inside ? cell.dayOfYear : -1.0;
    }
    const int i = cell.interval;
    const bool inside =
        i >= b && (i < e || e < b) && cell.day >= cell.corrected[i] && cell.corrected[i] > 0;
    return inside ? cell.day : -1.0;
}

double LanduseEntry::InVegetationPeriodByDate(DiagnosticsLog* log, long day, long month, long year,
                                              int layer, double altitude, int row, int col) const
{
    return InVegetationPeriod(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::IsVegetationPeriodEnd(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                           int col, double altitude) const
{
    CellDay cell(*this, log, dayOfYear, layer, row, col, altitude);
    return IsVegetationPeriodEnd(cell);
}

// Uses the same three results as InVegetationPeriod, but gives the day only on the exact day of
// the end fix point.
double LanduseEntry::IsVegetationPeriodEnd(CellDay& cell) const
{
    const int e = StopVegetationPeriodForBalance;
    if (e == 0) return 0.0;
    Locate(cell);
    const int dayOfYear = cell.dayOfYear;
    if (const double* q = cell.levels) {
        if (FixPointCount <= 1 || dayOfYear < q[1] || q[1] <= 0.0) return -1.0;
        // A per-cell fix point opens the next interval on its own day, hence interval - 1 here,
        // whereas a corrected day still closes its own interval and is compared with interval
        // itself below.
        return cell.interval - 1 == e && dayOfYear == q[e] ? dayOfYear : -1.0;
    }
    return cell.interval == e && cell.day == cell.corrected[e] ? cell.day : -1.0;
}

double LanduseEntry::IsVegetationPeriodEndByDate(DiagnosticsLog* log, long day, long month,
                                                 long year, int layer, double altitude, int row,
                                                 int col) const
{
    return IsVegetationPeriodEnd(log, JulianDay(day, month, year), layer, row, col, altitude);
}

void LanduseEntry::LimitPhenologyStart(long day, long month, long year)
{
    // The other methods have no computed start to limit, and both the flag and the shift stay
    // untouched for them.
    if (method != 3 && method != 4 && method != 6) return;
    const int dayOfYear = JulianDay(day, month, year);
    StartLimitFlag = true;
    if (maxStartJDforDP1 < dayOfYear && UsesStartFixPoint()) {
        // The shift is taken in long long so that the subtraction cannot overflow an int. With a
        // latest start of 150 and JulDays[s + 1] = 30 it becomes 120, from day 151 on.
        const long long shift =
            static_cast<long long>(maxStartJDforDP1) - JulDays[StartFixPointIndex + 1];
        StartShift = static_cast<int>(shift < INT_MIN ? INT_MIN : shift);
    }
}
