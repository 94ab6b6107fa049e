/*
 * Turns the zone sums of the discharge routing into lines of a statistics file and ends that file
 * with four blocks of efficiency measures. WriteHeader comes first: it registers the simulated and
 * the observed record, zeroes their buffers and writes the column heads. CompleteRoutingStep then
 * reads the zone sums and writes a line only when one is due. The observed record points straight
 * into this object's vectors, so they keep their size from the constructor until Finish, which
 * withdraws the record before freeing them.
 */
#include "framework/discharge_statistic.h"

#include <cstring>
#include <new>

#include "framework/diagnostics_log.h"
#include "framework/signal_handling.h"
#include "framework/statistic_registry.h"

namespace {

const char* const Separator = "----------------------\n";

// Sample variance from running sums. Observed values 1, 2, 3, 4 give (30 - 10 * 10 / 4) / 3 =
// 1.667. Two values or fewer give 0, which Efficiency turns into nodata.
double ObservedVariance(const EfficiencySums& s)
{
    if (s.observedCount > 2.0)
        return (s.squaredObservedSum - s.observedSum * s.observedSum / s.observedCount) /
               (s.observedCount - 1.0);
    return 0.0;
}

// Written where no efficiency can be formed.
constexpr double EfficiencyNodata = -9999.0;

// 1 - q / observed variance, 1 when q is 0. q is the mean squared error (R-square) or the
// variance of the errors (coefficient of variation), both divided by n - 1. With 2 pairs or
// fewer (a subbasin without observations among them) or observations without variance there
// is no efficiency: nodata, never a perfect fit.
double Efficiency(const EfficiencySums& s, bool errorVariance)
{
    if (s.pairs <= 2.0) return EfficiencyNodata;
    const double variance = ObservedVariance(s);
    if (variance == 0.0) return EfficiencyNodata;
    // Subtracting this term removes the mean error, so a constant offset costs nothing. With four
    // differences of 1 and an observed variance of 1.667, the coefficient of variation has squares
    // 4 - 16 / 4 = 0 and returns 1, while R-square has q = 4 / 3 and returns 0.2.
    const double errorSquares = errorVariance
                                    ? s.differenceSum * s.differenceSum / s.pairs
                                    : 0.0;
    const double squares = s.squaredDifferenceSum - errorSquares;
    const double q = squares / (s.pairs - 1.0);
    if (q == 0.0) return 1.0;
    return 1.0 - q / variance;
}

// Routed value of a subbasin: its mean over the step's additions.
double RoutedValue(const ZoneRecord& zone)
{
    // Guards both divisions below; a zone without additions yields 0. Otherwise n cancels out: sx
    // 12, n 4 and RelCellSum 2 give 3 * 2 = 6.
    if (zone.n <= 0.0 || zone.RelCellSum == 0.0) return 0.0;
    return (zone.sx / zone.n) * (zone.n / zone.RelCellSum);
}

}  // namespace

DischargeStatistic::DischargeStatistic(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                                       int registryCapacity, double** weightGrid, int rowBound,
                                       int columnBound, ZoneRecord* zones, const double* headerValues,
                                       int zoneCount, int statisticCode, int precision, const char* fileName,
                                       const char* directory, int listedCount, const int* outputList)
    : ZonalStatistic(errorCode, log, registry, registryCapacity, weightGrid, rowBound,
                     columnBound, zones, zoneCount, statisticCode, precision, fileName,
                     directory, listedCount, outputList)
{
    if (!Active()) return;
    // Drops the total column, which this file does not have. It must precede the sizing below,
    // where one extra element lets columns count from 1.
    --valueCount;
    observedValueCount = valueCount;
    try {
        const std::size_t size = static_cast<std::size_t>(valueCount) + 1;
        observedValues.assign(size, 0.0);
        observedAccumulator.assign(size, 0.0);
        observedWeights.assign(size, 0.0);
        observedCodes.assign(size, 0);
        observedCaption.assign(ObservedCaptionSize + 1, '\0');
    } catch (const std::bad_alloc&) {
        LogOutOfMemory();
        errorCode = 1;
        ready = 0;
        return;
    }
    std::strcpy(observedCaption.data(), "observed Runoff");
    this->headerValues = headerValues;
}

DischargeStatistic::~DischargeStatistic() { LeaveRegistry(observedIndex, observedValues.data()); }

double DischargeStatistic::HeaderValue(int zoneIndex) const
{
    return headerValues ? headerValues[zoneIndex] : zones[zoneIndex].rel;
}

StatisticRegistryEntry DischargeStatistic::ObservedEntry()
{
    return {observedYear,
            observedMonth,
            observedDay,
            observedHour,
            observedValueCount,
            observedValues.data(),
            observedAccumulator.data(),
            observedWeights.data(),
            observedCaption.data(),
            observedCodes.data()};
}

int DischargeStatistic::WriteHeader(const char* name, const char* moduleName,
                                    StatisticRegistry* registry, int capacity)
{
    if (!Active()) return -1;
    // Ctrl-C stays ignored from before the file is opened until after it is closed, so an
    // interrupt cannot leave a half-written header.
    ClaimFile(registry, name, moduleName);
    IgnoreCtrlC();
    OpenFile("wt");

    int result = -1;
    if (registry) {
        const int index = registry->FirstFree(capacity);
        if (index >= 0) {
            (*registry)[index] = SimulatedEntry();
            this->registry = registry;
            registryIndex = index;
            const int next = index + 1;
            // Only the entry right after the simulated one will do; no further search is made.
            // With entry 3 free, the result is 4 if that is usable and free, otherwise -1, and the
            // simulated record stays registered at 3.
            if (next < StatisticRegistry::UsableCapacity(capacity) && (*registry)[next].IsFree()) {
                (*registry)[next] = ObservedEntry();
                observedIndex = next;
                result = next;
            }
        }
    }

    const int columns = ZoneColumnCount();
    std::fputs("YY\tMM\tDD\tHH", file);
    for (int k = 1; k <= columns; ++k) {
        const double code = zones[ZoneIndexOfColumn(k)].zoneCode;
        std::fprintf(file, "\t\"%.0lf\"", code);
        lastValues[k] = observedValues[k] = 0.0;
        accumulator[k] = observedAccumulator[k] = 0.0;
        columnCodes[k] = observedCodes[k] = ColumnCode(code);
    }
    std::fputc('\n', file);

    WriteCaption(name, moduleName);

    std::fputs("--\t--\t--\t--", file);
    for (int k = 1; k <= columns; ++k) {
        const double value = HeaderValue(ZoneIndexOfColumn(k));
        std::fprintf(file, "\t%.7lf", value);
        // Both records get the value printed in the header as their weight, so the file and the
        // registry agree.
        columnWeights[k] = observedWeights[k] = value;
    }
    std::fputc('\n', file);

    CloseFile();
    InstallCtrlCHandler();
    return result;
}

// With callsPerLine 3, a call that finds resetCounter below 3 adds the earlier carry to the zones,
// saves the result as the new carry and writes nothing. The call that finds it at 3 adds the carry
// and stores one value per column.
void DischargeStatistic::CompleteRoutingStep(long year, long month, long day, long hour)
{
    if (!Active()) return;
    const bool carrying = callsPerLine > 1;
    const bool completing = resetCounter == callsPerLine;
    if (carrying) {
        AddCarryInto(1);
        if (!completing) {
            CopyIntoCarry();
            return;
        }
    }
    if (!completing) return;

    BeginLine(year, month, day, hour);
    // The observed record takes the same date as the line, so both records describe the same
    // interval.
    observedYear = year;
    observedMonth = month;
    observedDay = day;
    observedHour = hour;
    const int columns = ZoneColumnCount();
    for (int k = 1; k <= columns; ++k) StoreValue(RoutedValue(zones[ZoneIndexOfColumn(k)]));
    // The carry is already contained in the values just stored; left in place, it would be counted
    // again in the next line.
    if (carrying) ZeroCarry();
    EndLine();
}

// Writes one row per time shift. Both labels serve as printf formats and need exactly one %d.
// Index 0 prints shift -10, index 10 prints 0 with the capital label so that the unshifted row
// stands out, and index 20 prints 10.
void DischargeStatistic::WriteEfficiencyBlock(const EfficiencySums* const* sums, const char* label,
                                              const char* capitalLabel, bool errorVariance)
{
    const int columns = ZoneColumnCount();
    std::fputs(Separator, file);
    for (int shift = 0; shift < ShiftCount; ++shift) {
        if (shift == ShiftCount / 2)
            std::fprintf(file, capitalLabel, 0);
        else
            std::fprintf(file, label, shift - ShiftCount / 2);
        for (int k = 1; k <= columns; ++k)
            std::fprintf(file, "\t%.*lf", precision - 1,
                         Efficiency(sums[shift][ZoneIndexOfColumn(k)], errorVariance));
        std::fputc('\n', file);
    }
}

void DischargeStatistic::WriteEfficiency(const EfficiencySums* const* linear,
                                         const EfficiencySums* const* logarithmic)
{
    if (!Active()) return;
    // Lines still buffered must reach the file first, or they would end up below the table
    // appended here.
    WriteBuffer();
    IgnoreCtrlC();
    OpenFile("a+");
    WriteEfficiencyBlock(linear, "lin. R-square\t%d", "LIN. R-SQUARE\t%d", false);
    WriteEfficiencyBlock(logarithmic, "log. R-square\t%d", "LOG. R-SQUARE\t%d", false);
    WriteEfficiencyBlock(linear, "coeff.var.lin\t%d", "COEFF.VAR.LIN\t%d", true);
    WriteEfficiencyBlock(logarithmic, "coeff.var.log\t%d", "COEFF.VAR.LOG\t%d", true);
    std::fputs(Separator, file);
    CloseFile();
    InstallCtrlCHandler();
}

void DischargeStatistic::Finish()
{
    // Must come before the swaps, since the registry record holds pointers into these vectors.
    // Swapping with an empty temporary releases the memory, which clear() would not do.
    LeaveRegistry(observedIndex, observedValues.data());
    std::vector<double>().swap(observedValues);
    std::vector<double>().swap(observedAccumulator);
    std::vector<double>().swap(observedWeights);
    std::vector<char>().swap(observedCaption);
    std::vector<std::uint64_t>().swap(observedCodes);
    ZonalStatistic::Finish();
}
