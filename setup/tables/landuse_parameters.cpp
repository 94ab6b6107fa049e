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

constexpr int MonthError = 154;
constexpr int FixPointDayError = 152;
constexpr double ReferenceAltitude = 400.0;  // m; the sample days hold at this elevation

// Writes one log entry from a call that may run inside a parallel loop, so that the entries
// of threads failing at once do not interleave.
template <typename Write>
void WriteEntryLocked(DiagnosticsLog* log, Write write)
{
    if (!log) return;
#pragma omp critical(kelvo_diagnostics_log)
    write(*log);
}

}  // namespace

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

bool LanduseEntry::UsesStartFixPoint() const
{
    const bool dynamicStart = method == 3 || method == 4 || method == 6;
    return dynamicStart && StartFixPointIndex >= 1 && StartFixPointIndex <= FixPointCount - 1;
}

double LanduseEntry::CellStart(int layer, int row, int col) const
{
    if (!UsesStartFixPoint() || !CellPhenologyStart) return -1.0;
    return std::trunc(CellPhenologyStart[layer][row][col]);
}

const double* LanduseEntry::CellLevels(int layer, int row, int col) const
{
    if ((method != 5 && method != 6) || !CellFixPointDays) return nullptr;
    return CellFixPointDays[layer][row][col];
}

int LanduseEntry::CellInterval(const double* q, double dayOfYear) const
{
    const int n = FixPointCount;
    if (n <= 1 || dayOfYear < q[1] || q[1] <= 0.0) return 1;
    int i = 2;
    while (i < n && dayOfYear >= q[i] && q[i] > 0.0) ++i;
    return i;
}

void LanduseEntry::CorrectFixPoints(DiagnosticsLog* log, double startDay, double altitude,
                                    FixPointDays& corrected) const
{
    const int n = FixPointCount;
    const bool withStart = UsesStartFixPoint();
    const int s = StartFixPointIndex;
    for (int i = 1; i <= n; ++i) {
        // In double, so that no altitude or start can overflow an int before the range test.
        double day = JulDays[i] + std::trunc(AltDep[i] * (altitude - ReferenceAltitude));
        if (withStart && i == s) day = startDay;
        if (withStart && i == s + 1) day = startDay + JulDays[s + 1];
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

double LanduseEntry::ValueOnDay(DiagnosticsLog* log, const std::vector<double>& values,
                                int dayOfYear, int layer, int row, int col, double altitude) const
{
    if (const double* q = CellLevels(layer, row, col)) {
        const int i = CellInterval(q, dayOfYear);
        const bool byForcing = method == 5 && CellForcingSum &&
                               i < static_cast<int>(ForcingThreshold.size()) &&
                               ForcingThreshold[i] > 0.0;
        if (byForcing) {
            return InterpolateBetween(q[0], values[i - 1], ForcingThreshold[i], values[i],
                                      CellForcingSum[layer][row][col]);
        }
        return InterpolateBetween(q[i - 1], values[i - 1], q[i], values[i], dayOfYear);
    }
    FixPointDays corrected(FixPointCount);
    int i = FindFixPoint(log, dayOfYear, CellStart(layer, row, col), altitude, corrected);
    double day = dayOfYear;
    if (i == FixPointCount + 1) {  // after the last fix point: toward fix point 1 of next year
        i = 1;
        day -= 366.0;
    }
    // Before its start the value stays at the fix point before the start fix point.
    if (UsesStartFixPoint() && i == StartFixPointIndex) return values[i - 1];
    return InterpolateBetween(corrected[i - 1], values[i - 1], corrected[i], values[i], day);
}

double LanduseEntry::MonthlyValue(const std::vector<double>& v, long day, long month,
                                  long year) const
{
    // The monthly values hold on the 15th; element 0 is the December before, 13 the January after.
    if (month < 1 || month > 12) throw KelvoError(MonthError);
    if (day >= 15) {
        const double w = (day - 15.0) / MonthLength(month, year);
        return v[month] * (1.0 - w) + v[month + 1] * w;
    }
    const double previousLength = MonthLength(month - 1, year);
    const double w = (previousLength - 15.0 + day) / previousLength;
    return v[month - 1] * (1.0 - w) + v[month] * w;
}

double LanduseEntry::CanopyResistanceByDate(DiagnosticsLog* log, long day, long month, long year,
                                            int layer, double altitude, int row, int col) const
{
    const int dayOfYear = JulianDay(day, month, year);
    if (method == 1) return MonthlyValue(rsc, day, month, year);
    return CanopyResistanceByJulianDay(log, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::CanopyResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                                 int row, int col, double altitude) const
{
    return ValueOnDay(log, rsc, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::InterceptionResistanceByDate(DiagnosticsLog* log, long day, long month,
                                                  long year, int layer, double altitude, int row,
                                                  int col) const
{
    const int dayOfYear = JulianDay(day, month, year);
    if (method == 1) return MonthlyValue(rs_interception, day, month, year);
    return InterceptionResistanceByJulianDay(log, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::InterceptionResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear,
                                                       int layer, int row, int col,
                                                       double altitude) const
{
    return ValueOnDay(log, rs_interception, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::EvaporationResistanceByDate(DiagnosticsLog* log, long day, long month,
                                                 long year, int layer, double altitude, int row,
                                                 int col) const
{
    const int dayOfYear = JulianDay(day, month, year);
    if (method == 1) return MonthlyValue(rs_evaporation, day, month, year);
    return EvaporationResistanceByJulianDay(log, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::EvaporationResistanceByJulianDay(DiagnosticsLog* log, int dayOfYear,
                                                      int layer, int row, int col,
                                                      double altitude) const
{
    return ValueOnDay(log, rs_evaporation, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::RoughnessLengthByDate(DiagnosticsLog* log, long day, long month, long year,
                                           int layer, double altitude, int row, int col) const
{
    return RoughnessLengthByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::RoughnessLengthByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                                int row, int col, double altitude) const
{
    return ValueOnDay(log, Z0, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::LeafAreaIndexByDate(DiagnosticsLog* log, long day, long month, long year,
                                         int layer, double altitude, int row, int col) const
{
    return LeafAreaIndexByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::LeafAreaIndexByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                              int row, int col, double altitude) const
{
    return ValueOnDay(log, LAI, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::VegetationCoverByDate(DiagnosticsLog* log, long day, long month, long year,
                                           int layer, double altitude, int row, int col) const
{
    return VegetationCoverByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::VegetationCoverByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                                int row, int col, double altitude) const
{
    return ValueOnDay(log, VCF, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::RootDepthByDate(DiagnosticsLog* log, long day, long month, long year,
                                     int layer, double altitude, int row, int col) const
{
    return RootDepthByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::RootDepthByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                          int col, double altitude) const
{
    try {
        return ValueOnDay(log, RootDepth, dayOfYear, layer, row, col, altitude);
    } catch (const KelvoError&) {
        WriteEntryLocked(log, [&](DiagnosticsLog& entry) {
            entry << "FATAL: Coordinates: i=" << row << ", j=" << col << "\nLayer=" << layer
                  << "\nAltitude=" << altitude << "m\nJulday=" << dayOfYear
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
    return ValueOnDay(log, Albedo, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::StemDiameterByDate(DiagnosticsLog* log, long day, long month, long year,
                                        int layer, double altitude, int row, int col) const
{
    return StemDiameterByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::StemDiameterByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                             int row, int col, double altitude) const
{
    return ValueOnDay(log, SR_StemDiameter, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::ResidueCoverByDate(DiagnosticsLog* log, long day, long month, long year,
                                        int layer, double altitude, int row, int col) const
{
    return ResidueCoverByJulianDay(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::ResidueCoverByJulianDay(DiagnosticsLog* log, int dayOfYear, int layer,
                                             int row, int col, double altitude) const
{
    return ValueOnDay(log, SR_ResidCovrg, dayOfYear, layer, row, col, altitude);
}

double LanduseEntry::NFactorByDate(DiagnosticsLog* log, long day, long month, long year, int a,
                                   int b) const
{
    return NFactorByJulianDay(log, JulianDay(day, month, year), a, b);
}

double LanduseEntry::NFactorByJulianDay(DiagnosticsLog*, int dayOfYear, int, int) const
{
    const int n = FixPointCount;
    if (n <= 0 || NFactor.size() <= static_cast<std::size_t>(n)) return NotGiven;
    double day = dayOfYear;
    int i = 1;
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
    const int b = StartVegetationPeriodForBalance;
    const int e = StopVegetationPeriodForBalance;
    if (b == 0) return 0.0;
    if (const double* q = CellLevels(layer, row, col)) {
        const int k = CellInterval(q, dayOfYear) - 1;  // the fix point reached last
        const bool inside = k >= b && (k < e || e < b) && dayOfYear >= q[k];
        return inside ? dayOfYear : -1.0;
    }
    FixPointDays corrected(FixPointCount);
    int i = FindFixPoint(log, dayOfYear, CellStart(layer, row, col), altitude, corrected);
    double day = dayOfYear;
    if (i == FixPointCount + 1) {
        i = 1;
        day -= 366.0;
    }
    const bool inside = i >= b && (i < e || e < b) && day >= corrected[i] && corrected[i] > 0;
    return inside ? day : -1.0;
}

double LanduseEntry::InVegetationPeriodByDate(DiagnosticsLog* log, long day, long month, long year,
                                              int layer, double altitude, int row, int col) const
{
    return InVegetationPeriod(log, JulianDay(day, month, year), layer, row, col, altitude);
}

double LanduseEntry::IsVegetationPeriodEnd(DiagnosticsLog* log, int dayOfYear, int layer, int row,
                                           int col, double altitude) const
{
    const int e = StopVegetationPeriodForBalance;
    if (e == 0) return 0.0;
    if (const double* q = CellLevels(layer, row, col)) {
        if (FixPointCount <= 1 || dayOfYear < q[1] || q[1] <= 0.0) return -1.0;
        const int i = CellInterval(q, dayOfYear);
        return i - 1 == e && dayOfYear == q[e] ? dayOfYear : -1.0;
    }
    FixPointDays corrected(FixPointCount);
    int i = FindFixPoint(log, dayOfYear, CellStart(layer, row, col), altitude, corrected);
    double day = dayOfYear;
    if (i == FixPointCount + 1) {
        i = 1;
        day -= 366.0;
    }
    return i == e && day == corrected[e] ? day : -1.0;
}

double LanduseEntry::IsVegetationPeriodEndByDate(DiagnosticsLog* log, long day, long month,
                                                 long year, int layer, double altitude, int row,
                                                 int col) const
{
    return IsVegetationPeriodEnd(log, JulianDay(day, month, year), layer, row, col, altitude);
}

void LanduseEntry::LimitPhenologyStart(long day, long month, long year)
{
    if (method != 3 && method != 4 && method != 6) return;
    const int dayOfYear = JulianDay(day, month, year);
    StartLimitFlag = true;
    if (maxStartJDforDP1 < dayOfYear && UsesStartFixPoint()) {
        const long long shift =
            static_cast<long long>(maxStartJDforDP1) - JulDays[StartFixPointIndex + 1];
        StartShift = static_cast<int>(shift < INT_MIN ? INT_MIN : shift);
    }
}
