#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/discharge_statistic.h"
#include "routing/time_series_table.h"

class DiagnosticsLog;

// The observed-discharge table of the routing module: a window of 21 table rows around the
// current step (row 10 the step, rows 0..9 earlier, 11..20 later) and, per subbasin with an
// observed column, the sums of the linear and logarithmic efficiency measures for the time
// shifts -10..10 steps. Rows beyond the end of the data are nodata. Process 0 only.
class ObservedDischarge {
public:
    static constexpr int WindowRows = 21;
    static constexpr int LagZero = 10;
    static constexpr double Missing = -9999.0;

    // subbasinCount: n; startOffset: steps before the sums start growing.
    ObservedDischarge(DiagnosticsLog* log, int subbasinCount, int startOffset);

    // Opens the table and fills the window from the row of the start date on. A file that
    // cannot be opened logs an INFO entry and returns false (no comparison); a malformed file
    // fails with 203. The caller checks its columns against ColumnCount().
    bool Open(const std::string& fileName, long year, long month, long day, long hour);

    // Adds the step's pairs: simulated[k] is the subbasin's routed discharge in the unit of
    // the observations; columns[k] its column (0 none). (year..hour): the step's date, which
    // row 10 must carry, else a WARNING ends the comparison.
    void Accumulate(const double* simulated, const std::vector<int>& columns, long year, long month,
                    long day, long hour);
    // Moves the window one row on.
    void Advance(long year, long month, long day, long hour);

    bool Opened() const { return opened; }
    bool Comparing() const { return opened && !ended; }
    // Value of window row r at column c (Missing for none).
    double Value(int r, int c) const { return c > 0 && c <= columnCount ? window[r][c] : Missing; }
    // Row pointers 0..20 of the window, each with entries 1..C; null when not opened.
    double** Window() { return opened ? rowPointers.data() : nullptr; }
    int ColumnCount() const { return columnCount; }

    // [shift 0..20][subbasin 0..n]
    const EfficiencySums* const* Linear() const { return linearRows.data(); }
    const EfficiencySums* const* Logarithmic() const { return logarithmicRows.data(); }

private:
    void FillRow(int r);
    // Counts the table's current row and keeps its date (years below 1000 from 1900).
    void TakeTableRow();
    void Fail203(long row) const;

    DiagnosticsLog* log = nullptr;
    int subbasinCount = 0;
    int startOffset = 0;
    int stepCounter = 0;
    std::string fileName;
    std::unique_ptr<TimeSeriesTable> table;
    bool opened = false;
    bool ended = false;        // comparison over (end of data or a row not dated as its step)
    bool exhausted = false;    // the table has no further row to put into the window
    long tableRows = 0;        // data rows the window has taken, from 1
    int columnCount = 0;       // C
    std::vector<std::vector<double>> window;  // [0..20][0..C]
    std::vector<double*> rowPointers;
    std::vector<std::vector<long>> rowDates;  // [0..20] year, month, day, hour; zeros beyond the data
    long tableDate[4] = {0, 0, 0, 0};         // date of the table's current row
    std::vector<EfficiencySums> linear, logarithmic;  // 21 * (n + 1)
    std::vector<const EfficiencySums*> linearRows, logarithmicRows;
};
