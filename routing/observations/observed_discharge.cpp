/*
 * Compares simulated discharge with a table of observed values at time shifts of up to ten steps
 * either way. Open reads forward to the start date and fills the window; after that a step needs
 * Accumulate first, which adds its pairs to the sums, and then Advance, which shifts the window by
 * one row. The table is kept one row ahead of the window, with the date of that row in tableDate.
 * Two flags keep apart the end of reading (exhausted) and the end of the comparison (ended), since
 * rows already in the window can still be compared after the last one is read.
 */
#include "routing/observations/observed_discharge.h"

#include <cmath>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"

namespace {

// Years below 1000 count from 1900: 95 gives 1995 and 5 gives 1905, not 2005. A table year of 0
// becomes 1900, so it cannot be mistaken for the zero year that marks a window row beyond the
// data.
long FullYear(long year) { return year < 1000 ? year + 1900 : year; }

// The difference is simulated minus observed, in the scale of the observed value: the caller
// passes both as logarithms for the logarithmic sums.
void AddPair(EfficiencySums& s, double observed, double difference)
{
    s.observedCount += 1.0;
    s.observedSum += observed;
    s.squaredObservedSum += observed * observed;
    s.pairs += 1.0;
    s.differenceSum += difference;
    s.squaredDifferenceSum += difference * difference;
}

}  // namespace

ObservedDischarge::ObservedDischarge(DiagnosticsLog* log, int subbasinCount, int startOffset)
    : log(log), subbasinCount(subbasinCount), startOffset(startOffset)
{
    // Each shift takes n + 1 entries so that subbasins count from 1: with n = 3, shift 2 and
    // subbasin 1 lie at 2 * 4 + 1 = 9. The row pointers taken below rely on these arrays not being
    // resized afterwards.
    const size_t size = static_cast<size_t>(WindowRows) * (subbasinCount + 1);
    linear.assign(size, EfficiencySums{});
    logarithmic.assign(size, EfficiencySums{});
    for (int r = 0; r < WindowRows; ++r) {
        linearRows.push_back(&linear[static_cast<size_t>(r) * (subbasinCount + 1)]);
        logarithmicRows.push_back(&logarithmic[static_cast<size_t>(r) * (subbasinCount + 1)]);
    }
}

void ObservedDischarge::Fail203(long row) const
{
    *log << "FATAL: error analysing or reading " << fileName << " at row " << row
         << " or before \n(e.g. due to wrong formatting or wrong number of columns or start date not found)"
         << "[end-entry]";
    throw KelvoError(203);
}

bool ObservedDischarge::Open(const std::string& name, long year, long month, long day, long hour)
{
    fileName = name;
    table = std::make_unique<TimeSeriesTable>();
    try {
        table->Open(name, 0, 1000000);
    } catch (const KelvoError&) {
        // A text the reader cannot take is named with its form.
        if (table->Fault().rfind(name + " ", 0) == 0) {
            *log << "FATAL: the observed discharge file " << table->Fault() << "[end-entry]";
            throw KelvoError(203);
        }
        Fail203(0);
    }
    if (table->State() == TimeSeriesTable::OpenFailed) {
        if (name == "none")
            *log << "INFO: no observed discharge file (none on line 5 of [routing_model])";
        else
            *log << "INFO: error opening " << name
                 << " (the observed discharge file of line 5 of [routing_model], looked for in the folder the "
                    "program runs in)";
        *log << "\nRouting will be done without comparison to observed discharge data!" << "[end-entry]";
        table.reset();
        return false;
    }
    if (table->State() == TimeSeriesTable::ReadError) Fail203(0);
    opened = true;
    *log << "INFO: looking for starting date in " << name;
    columnCount = static_cast<int>(table->ValueCount());
    window.assign(WindowRows, std::vector<double>(columnCount + 1, Missing));
    rowPointers.resize(WindowRows);
    for (int r = 0; r < WindowRows; ++r) rowPointers[r] = window[r].data();
    rowDates.assign(WindowRows, std::vector<long>(4, 0));

    table->SetRow(-1);
    long previousDay = 0;
    for (;;) {
        table->NextRow();
        // The entry with the search message is still open here and has to be closed before Fail203
        // starts its own. The failing row is tableRows + 1 because only rows read successfully are
        // counted.
        if (table->State() == TimeSeriesTable::ReadError) {
            *log << "[end-entry]";
            Fail203(tableRows + 1);
        }
        if (table->State() == TimeSeriesTable::EndOfData) {
            exhausted = true;
            break;
        }
        TakeTableRow();
        const long d = tableDate[2];
        // A day number that drops means a new month has begun, which adds one progress dot to the
        // log.
        if (d < previousDay) *log << ".";
        previousDay = d;
        if (tableDate[0] == year && tableDate[1] == month && tableDate[2] == day && tableDate[3] == hour) break;
    }
    *log << "[end-entry]";
    // The search stops with the start row still current in the table, so row 10 receives it. The
    // rows must be filled in ascending order, as each call reads the table one row on.
    for (int r = LagZero; r < WindowRows; ++r) FillRow(r);
    // Rows before the start date are not kept, so the earlier shifts begin as copies of the start
    // row. With one Advance per step, ten steps pass before row 0 holds the real start row.
    for (int r = 0; r < LagZero; ++r) {
        window[r] = window[LagZero];
        rowDates[r] = rowDates[LagZero];
    }
    // A start date on the last table row also leaves the table exhausted, but then row 10 carries
    // a year and the comparison can run. Only a zero year there means that the date was not found.
    if (exhausted && rowDates[LagZero][0] == 0) {
        ended = true;
        *log << "WARNING: the starting date " << day << "." << month << "." << year << " " << hour
             << "h was not found in " << name << "[end-entry]";
    }
    return true;
}

// Row r from the table's current row, which then moves on; nodata beyond the data.
void ObservedDischarge::FillRow(int r)
{
    if (exhausted) {
        std::fill(window[r].begin(), window[r].end(), Missing);
        std::fill(rowDates[r].begin(), rowDates[r].end(), 0L);
        return;
    }
    // Table values count from 0, window columns from 1.
    for (int c = 1; c <= columnCount; ++c) window[r][c] = table->GetValue(c - 1);
    window[r][0] = 0.0;
    for (int i = 0; i < 4; ++i) rowDates[r][i] = tableDate[i];
    table->NextRow();
    if (table->State() == TimeSeriesTable::ReadError) Fail203(tableRows + 1);
    // Row r keeps the values just copied; only the next call finds the table exhausted and writes
    // nodata. tableDate stays at the last row read.
    if (table->State() == TimeSeriesTable::EndOfData) {
        exhausted = true;
        return;
    }
    TakeTableRow();
}

void ObservedDischarge::TakeTableRow()
{
    ++tableRows;
    int32_t y, m, d, h;
    table->GetDate(y, m, d, h);
    tableDate[0] = FullYear(y);
    tableDate[1] = m;
    tableDate[2] = d;
    tableDate[3] = h;
}

void ObservedDischarge::Accumulate(const double* simulated, const std::vector<int>& columns, long year,
                                   long month, long day, long hour)
{
    if (!Comparing()) return;
    const std::vector<long>& d = rowDates[LagZero];
    if (d[0] == 0) {
        ended = true;
        return;
    }
    if (d[0] != year || d[1] != month || d[2] != day || d[3] != hour) {
        *log << "WARNING: observed runoff in " << fileName << " is dated " << d[2] << "." << d[1] << "." << d[0]
             << " " << d[3] << "h at the step of " << day << "." << month << "." << year << " " << hour
             << "h; the comparison with observed discharge ends here" << "[end-entry]";
        ended = true;
        return;
    }
    ++stepCounter;
    // The counter already includes the current step: with an offset of 10 the first pairs are
    // added at step 11.
    if (stepCounter <= startOffset) return;
    for (int k = 1; k <= subbasinCount; ++k) {
        const int c = columns[k];
        if (c <= 0) continue;
        const double q = simulated[k];
        for (int r = 0; r < WindowRows; ++r) {
            const double x = Value(r, c);
            // Skips nodata as well as observed zeros, which have no logarithm. A simulated zero
            // still counts in the linear sums, so the two sets can hold different numbers of
            // pairs.
            if (!(x > 0.0)) continue;
            AddPair(linear[static_cast<size_t>(r) * (subbasinCount + 1) + k], x, q - x);
            if (q > 0.0)
                AddPair(logarithmic[static_cast<size_t>(r) * (subbasinCount + 1) + k], std::log(x),
                        std::log(q) - std::log(x));
        }
    }
}

void ObservedDischarge::Advance(long year, long month, long day, long hour)
{
    if (!opened) return;
    if (ended)
        *log << "INFO: observed runoff: actual date " << day << "." << month << "." << year << " " << hour
             << "h not found (end of discharge file at " << tableDate[2] << "." << tableDate[1] << "."
             << tableDate[0] << ", " << tableDate[3] << "h)" << "[end-entry]";
    // The oldest row's storage is reused for the newest row, so no row is allocated anew.
    std::vector<double> first = std::move(window[0]);
    std::vector<long> firstDate = std::move(rowDates[0]);
    for (int r = 0; r + 1 < WindowRows; ++r) {
        window[r] = std::move(window[r + 1]);
        rowDates[r] = std::move(rowDates[r + 1]);
    }
    window[WindowRows - 1] = std::move(first);
    rowDates[WindowRows - 1] = std::move(firstDate);
    // Moving the rows changed which buffer belongs to which row. The pointer array itself stays in
    // place, so a pointer obtained from Window() sees the shifted rows.
    for (int r = 0; r < WindowRows; ++r) rowPointers[r] = window[r].data();
    const bool wasExhausted = exhausted;
    FillRow(WindowRows - 1);
    if (exhausted && !wasExhausted) *log << "INFO: end of discharge file reached!" << "[end-entry]";
}
