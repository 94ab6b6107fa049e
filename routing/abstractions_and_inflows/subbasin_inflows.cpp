// Inflows and abstraction elements of a routing subbasin: their set-up from the description
// and the step's reading of external inflow files.
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/value_range.h"
#include "routing/channels/channel_kernels.h"
#include "routing/routing_description.h"
#include "routing/channels/routing_subbasin.h"

namespace {

// Used for the start date and for the step's date, so a file with the year 98 matches a run in
// 1998.
long FullYear(long year) { return year < 1000 ? year + 1900 : year; }

// A time-series value; missing values count as 0.
double Present(double value) { return value <= -9998.0 ? 0.0 : value; }

std::string DateText(long year, long month, long day, long hour)
{
    return std::to_string(year) + "." + std::to_string(month) + "." + std::to_string(day) + ", " +
           std::to_string(hour) + ". h";
}

}  // namespace

// Sets up one inflow and, for modus 4, leaves its file open on the row of the start date. Channels
// are numbered with the olCount channels first, then sumCount, then the inflows: with 2 and 1 of
// them, i = 4 is inflow k = 1.
void RoutingSubbasin::SetInflow(int i, int inflowNumber, int modus, const std::string& fileName, long startRow,
                                double constant, int startColumn, long year, long month, long day, long hour)
{
    const int k = i - olCount - sumCount;
    channels[i].code = inflowNumber;
    inflowNumbers[k] = inflowNumber;
    inflowModus[k] = modus;
    // Without a file there is one constant start value, for the discharge; no reader is created,
    // and ReadExternalInflows passes over this inflow.
    if (modus != 4) {
        inflowStart[0][k] = constant;
        return;
    }
    const int m = tracerCount;
    inflowFile[k] = fileName;
    inflowColumn[k] = startColumn;
    inflowReaders[k] = std::make_unique<TimeSeriesTable>();
    TimeSeriesTable& reader = *inflowReaders[k];
    int32_t h = 0;
    try {
        h = reader.Open(fileName, 0, 100000);
    } catch (const KelvoError& error) {
        Fatal("FATAL: error reading " + fileName + " for inflow " + std::to_string(inflowNumber) + ": " +
                  reader.Fault(),
              error.code());
    }
    if (reader.State() == TimeSeriesTable::OpenFailed)
        Fatal("FATAL: error opening " + fileName + " for inflow " + std::to_string(k), 37);
    // An empty fault text is taken to mean that the file has no data row, so the message still
    // names a cause.
    if (reader.State() == TimeSeriesTable::ReadError)
        Fatal("FATAL: error reading " + fileName + " for inflow " + std::to_string(inflowNumber) + ": " +
                  (reader.Fault().empty() ? std::string("it holds no data row") : reader.Fault()),
              201);
    // Counting starts at the value Open returned. If that is 5 and startRow is 8, two rows are
    // passed and the counter ends at 7; a startRow of 6 or less skips nothing.
    long counter = h;
    while (counter < startRow - 1) {
        reader.NextRow();
        ++counter;
        if (reader.State() == TimeSeriesTable::EndOfData || reader.State() == TimeSeriesTable::ReadError)
            Fatal("FATAL: error searching in " + fileName + " for row " + std::to_string(startRow) +
                      "\nactual reached row: " + std::to_string(counter - 1),
                  38);
    }
    // The step back makes up for the NextRow that comes before the first comparison; without it
    // the row reached above would be passed over.
    reader.MoveRow(-1);
    // Zeros match no real date, so the loop reads a row before it can succeed.
    long date[4] = {0, 0, 0, 0};
    for (;;) {
        if (date[0] == year && date[1] == month && date[2] == day && date[3] == hour) {
            // startColumn counts the four date columns too, so column 5 is value 0. With
            // startColumn = 5 and 2 tracers, the values 0 to 2 are needed, which is 5 + 2 - 4 = 3
            // values.
            if (reader.ValueCount() < startColumn + m - 4)
                Fatal("FATAL: there is not the required number of columns in " + fileName + " for reading ZL[" +
                          std::to_string(k) + "] and the follwoing " + std::to_string(m) +
                          " tracer values starting from column " + std::to_string(startColumn),
                      38);
            // Entry 0 is the discharge as the file gives it, not yet in mm; the tracers follow.
            // The reader stays on this row, and the first step reads it again.
            for (int t = 0; t <= m; ++t) inflowStart[t][k] = Present(reader.GetValue(startColumn - 5 + t));
            return;
        }
        reader.NextRow();
        if (reader.State() == TimeSeriesTable::EndOfData || reader.State() == TimeSeriesTable::ReadError)
            Fatal("FATAL: starting date " + std::to_string(day) + "." + std::to_string(month) + "." +
                      std::to_string(year) + ", " + std::to_string(hour) + ". h in " + fileName +
                      " not found (search started at row " + std::to_string(startRow) + ")" +
                      (reader.Fault().empty() ? "" : "; " + reader.Fault()),
                  38);
        int32_t y, mo, d, hr;
        reader.GetDate(y, mo, d, hr);
        date[0] = FullYear(y);
        date[1] = mo;
        date[2] = d;
        date[3] = hr;
    }
}

// Puts the current row of each inflow file into the runoff arrays and moves the file on by one
// row. It has to be called exactly once per step, as each row's date must equal the step's date.
void RoutingSubbasin::ReadExternalInflows(double** runoffArrays, long year, long month, long day, long hour)
{
    for (int k = 1; k <= zlCount; ++k) {
        if (inflowModus[k] != 4) continue;
        TimeSeriesTable& reader = *inflowReaders[k];
        const std::string& file = inflowFile[k];
        const int number = inflowNumbers[k];
        // The end of the file is an error only if a step still needs a row. Reaching it after the
        // last step's row does no harm, since the state is tested at the start of a call.
        if (reader.State() == TimeSeriesTable::EndOfData)
            Fatal("FATAL: error reading from " + file + " (or from its buffer) for inflow " + std::to_string(number) +
                      "\nreached end of file!",
                  39);
        if (reader.State() == TimeSeriesTable::ReadError)
            Fatal("FATAL: error reading from " + file + " for inflow " + std::to_string(number) +
                      " at the row of " + DateText(year, month, day, hour) +
                      " (wrong formatting or number of columns): " + reader.Fault(),
                  201);
        int32_t y, mo, d, hr;
        reader.GetDate(y, mo, d, hr);
        const long read = FullYear(y);
        if (read != year || mo != month || d != day || hr != hour)
            Fatal("FATAL: error comparing dates in " + file + ":\n     read: " + DateText(read, mo, d, hr) +
                      ",\nshould be: " + DateText(year, month, day, hour) + ".\n",
                  36);
        // The slot follows from the inflow's number, not from its position k: with 10 subbasins,
        // inflow 3 fills slot 13.
        const int s = subbasinCount + number;
        const int c0 = inflowColumn[k] - 5;
        const double Q = Present(reader.GetValue(c0));
        // An inflow adds water: a value below 0 (not the missing mark) would take it away unseen.
        if (Q < 0.0)
            Fatal("FATAL: error reading from " + file + " for inflow " + std::to_string(number) + " at the row of " +
                      DateText(year, month, day, hour) + ": " +
                      OutOfRangeText("the discharge", Q, ValueRange::NonNegative()) + ", -9999 for missing",
                  201);
        for (int t = 1; t <= tracerCount; ++t) runoffArrays[t][s] = Present(reader.GetValue(c0 + t));
        // The discharge is spread over the area of the inflow's own channel, whose index is the
        // reverse of the one in SetInflow. Tracer values are stored without conversion.
        runoffArrays[0][s] = CubicMetersToMillimeters(Q, channels[olCount + sumCount + k].par.AE, dt);
        // Moving on comes last, so a fault in the next row is reported in the step that uses that
        // row.
        reader.NextRow();
    }
}

// The abstraction elements come behind the inflows in the channel numbering. Each call reads on
// from where the stream stands, so the calls must follow the order of the "AL" entries in the
// description.
void RoutingSubbasin::SetAblaufModus(std::FILE*, int i, std::istream& description, long year, long month, long day,
                                     long hour)
{
    const int k = i - olCount - sumCount - zlCount;
    // The next "AL" from the stream's position, then its number.
    double number = 0.0;
    std::string token;
    if (!SkipPastText(description, "AL") || !ReadNumberWord(description, number, token, "=", true))
        Fatal("FATAL: the number of abstraction element " + std::to_string(k) + " of routing subbasin " +
                  std::to_string(tgCode) + " cannot be read: \"" + token + "\"",
              44);
    abstractionNumbers[k] = static_cast<int>(number);
    abstractions[k] = std::make_unique<Abstraction>();
    Abstraction& element = *abstractions[k];
    // Init must precede ReadParameters, which needs the log for its messages and the area and time
    // step for its conversions.
    element.Init(log, tracers, tracerCount, tgCode, inputDirectory, tgArea, areaFactor, dt, outputDirectory);
    element.ReadParameters(number, description, year, month, day, hour);
}

void RoutingSubbasin::ReadAbstractionRules(std::FILE* controlFile)
{
    // Every element from 1 to alCount must have been set up by SetAblaufModus before, because its
    // modus decides whether a section is read.
    for (int k = 1; k <= alCount; ++k) abstractions[k]->ReadRules(controlFile);
}

void RoutingSubbasin::FlushOutputBuffers()
{
    // Empty slots are passed over, so this also works while elements or reservoirs are not yet
    // built. The flag 1 asks for the buffered rows to be written.
    for (int k = 1; k <= alCount; ++k)
        if (abstractions[k]) abstractions[k]->FlushToDisk(1);
    for (int k = 1; k <= spCount; ++k)
        if (reservoirs[k]) reservoirs[k]->FlushToDisk(1);
}
