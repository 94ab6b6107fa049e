// The record operations of the time loop: each input advanced by one record per step, the
// inputs of a variable kept on one date, the end of the data, the rewind of a SpinUp period.
#include <algorithm>
#include <string>

#include "framework/diagnostics_log.h"
#include "meteo/interpolation/meteo_interpolation.h"

namespace {

// Serves the time loop from blocks of records held in memory. ReadNextRecord fetches the next
// record of each input the method uses, refilling a block once its records are used up, and leaves
// the record's date as the current date of the object. That date, endOfData and each input's
// nextRecord are the shared state. The end test looks at the date reached so far, so the record at
// the end date is still delivered and the following call sets endOfData. Rewind puts the read
// positions back so that the same sequence can run again.
constexpr int DateMismatch = 52;
// Ends a run whose two station files (methods 6 and 8) stand on different dates; DateMismatch is
// for method 3, station file against regression file.
constexpr int StationFilesDiffer = 73;

}  // namespace

// The order is hour first, the reverse of the year-first call in SetEndToCurrentDate.
void MeteoInterpolation::GetDate(long& recordHour, long& recordDay, long& recordMonth, long& recordYear)
{
    recordHour = hour;
    recordDay = day;
    recordMonth = month;
    recordYear = year;
}

void MeteoInterpolation::DataEnded(const std::string& fileName)
{
    endOfData = 1;
    const MeteoDate last = CurrentDate();
    // Data that reach the requested end finish without a message. Rewind leaves earlyEndReported
    // set, so repeated SpinUp periods do not repeat the warning.
    if (earlyEndReported || last.Key() >= endKey) return;
    earlyEndReported = true;
    const auto date = [](long d, long m, long y, long h) {
        return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y) + " " + std::to_string(h) + " h";
    };
    if (log)
        *log << "WARNING: the data of " << ModuleName << " in " << fileName << " end with the record of "
             << date(last.day, last.month, last.year, last.hour) << ", before the requested end "
             << date(endDay, endMonth, endYear, endHour) << ": the run ends with the data" << "[end-entry]";
}

void MeteoInterpolation::ReadStationBlock(int file)
{
    StationInput& input = stations[static_cast<std::size_t>(file)];
    ::ReadStationBlock(*this, input, nodataBound);
    // A block without records is how the end of the file shows; the fetch that asked for the block
    // sees endOfData and stops.
    if (input.recordsInBlock == 0) DataEnded(input.fileName);
}

void MeteoInterpolation::ReadRegressionBlock(int file)
{
    RegressionInput& input = regressionInputs[static_cast<std::size_t>(file)];
    ::ReadRegressionBlock(*this, input);
    if (input.recordsInBlock == 0) DataEnded(input.fileName);
}

void MeteoInterpolation::FetchStationRecord(int file)
{
    StationInput& input = stations[static_cast<std::size_t>(file)];
    // fileDate still belongs to the record of the previous call, so this stops only after the end
    // date itself has been used.
    if (input.fileDate.Key() >= endKey) {
        endOfData = 1;
        return;
    }
    // Records count from 1, so nextRecord = recordsInBlock + 1 means the block is used up.
    if (input.nextRecord > input.recordsInBlock) ReadStationBlock(file);
    if (endOfData) return;
    MeteoDate date = input.blockDates[static_cast<std::size_t>(input.nextRecord)];
    // Tested on the date as read, before StationYear converts the year.
    if (date.IsEndMarker()) {
        DataEnded(input.fileName);
        return;
    }
    date.year = StationYear(date.year);
    TakeRecordDate(*this, input, date, input.blockLines[static_cast<std::size_t>(input.nextRecord)]);
    const double* values = input.BlockRecord(input.nextRecord);
    // Both arrays leave element 0 unused: with count = 3, elements 1 to 3 are copied.
    std::copy(values + 1, values + input.count + 1, input.values.begin() + 1);
    CheckStationValues(*this, input, nodataBound);
    // Taken from the values just copied and checked, so it has to follow both steps and be renewed
    // with every record.
    input.equalValues = EqualValuesFlag(input.values, input.count, nodataBound);
    ++input.nextRecord;
}

void MeteoInterpolation::FetchRegressionRecord(int file)
{
    RegressionInput& input = regressionInputs[static_cast<std::size_t>(file)];
    // With method 3 the station file decides the end.
    if (file == 1 && method != 3 && CurrentDate().Key() >= endKey) {
        endOfData = 1;
        return;
    }
    // In method 3 the station fetch runs first. If it met the end, the regression file must not
    // advance either, and the current date stays the station date, which keeps the date comparison
    // in ReadNextRecord satisfied.
    if (endOfData) return;
    if (input.nextRecord > input.recordsInBlock) {
        ReadRegressionBlock(file);
        if (endOfData) return;
    }
    MeteoDate date = input.blockDates[static_cast<std::size_t>(input.nextRecord)];
    if (date.IsEndMarker()) {
        DataEnded(input.fileName);
        return;
    }
    date.year = RegressionYear(date.year);
    // Overwrites the date set from the station file in method 3; ReadNextRecord saves that one
    // beforehand to compare the two.
    SetCurrentDate(date);
    regression[static_cast<std::size_t>(file)].SetFromRecord(input.BlockRecord(input.nextRecord));
    ++input.nextRecord;
}

void MeteoInterpolation::ReadGridListRecord()
{
    StationInput& list = stations[0];
    // As with the station files, the end is judged by the last record taken; here the list is also
    // closed, as it stays open between records.
    if (list.fileDate.Key() >= endKey) {
        endOfData = 1;
        gridList.Close(*this, list.fileName);
        return;
    }
    if (endOfData) return;
    if (!gridList.NextRecord(*this, list, gridName)) DataEnded(list.fileName);
}

void MeteoInterpolation::ReadNextRecord()
{
    if (UsesStationFiles()) {
        for (int j = 0; j < stationFileCount; ++j) {
            FetchStationRecord(j);
            // File 0 dates the step; a second file is only compared with it.
            if (j == 0) SetCurrentDate(stations[0].fileDate);
        }
        const MeteoDate current = CurrentDate();
        bool agree = true;
        // A single file agrees with itself, so this can fail only with two station files.
        for (int j = 0; j < stationFileCount; ++j) agree = agree && stations[static_cast<std::size_t>(j)].fileDate == current;
        if (!agree) {
            if (log) {
                *log << "FATAL: error reading date from stationfiles:" << "[end-entry]";
                for (int j = 0; j < stationFileCount; ++j) {
                    const StationInput& input = stations[static_cast<std::size_t>(j)];
                    *log << "file " << input.fileName << ": YYYY=" << input.fileDate.year
                         << ", MM=" << input.fileDate.month << ", DD=" << input.fileDate.day
                         << ", HH=" << input.fileDate.hour << "[end-entry]";
                }
            }
            Fatal("", StationFilesDiffer);
        }
    }
    if (UsesRegressionFile()) {
        // Must be saved before the fetch, which replaces the current date by that of the
        // regression record.
        const MeteoDate stationDate = CurrentDate();
        FetchRegressionRecord(1);
        const MeteoDate regressionDate = CurrentDate();
        if (method == 3 && regressionDate != stationDate)
            Fatal("FATAL: -----------------------------------------------------------------------------\n"
                  "error in date column of " + ModuleName + " for IDW*Regress \n\nDate from "
                  "station/regress file " + stations[0].fileName + ":\n" + std::to_string(stationDate.day) +
                      "." + std::to_string(stationDate.month) + "." + std::to_string(stationDate.year) +
                      " " + std::to_string(stationDate.hour) + " h\n\nbut date from regres file " +
                      regressionInputs[1].fileName + ":\n" + std::to_string(regressionDate.day) + "." +
                      std::to_string(regressionDate.month) + "." + std::to_string(regressionDate.year) +
                      " " + std::to_string(regressionDate.hour) +
                      " h\n\n-----------------------------------------------------------------------------\n",
                  DateMismatch);
    }
    if (method == 9) {
        ReadGridListRecord();
        SetCurrentDate(stations[0].fileDate);
    }
}

int MeteoInterpolation::IsEndOfData() { return endOfData != 0 ? 1 : 0; }

void MeteoInterpolation::SetEndToCurrentDate() { SetEndDate(year, month, day, hour); }

// Does not read anything itself: it restores positions and dates, and the next ReadNextRecord
// fetches the first record.
void MeteoInterpolation::Rewind()
{
    endOfData = 0;
    if (UsesStationFiles()) {
        for (int j = 0; j < stationFileCount; ++j) {
            StationInput& input = stations[static_cast<std::size_t>(j)];
            input.readPosition = input.rewindPosition;
            input.readLine = input.rewindLine;
            // Marks the block as used up: after a block of 100 records nextRecord becomes 101, so
            // the next fetch reads a new block from the restored position instead of going on in
            // the old one.
            input.nextRecord = input.recordsInBlock + 1;
            // Without this the fetch would still see the end date of the finished period and set
            // endOfData again at once.
            input.fileDate = startDate;
            input.sequenceStarts = true;
        }
    }
    if (UsesRegressionFile()) {
        RegressionInput& input = regressionInputs[1];
        input.readPosition = input.rewindPosition;
        input.readLine = input.rewindLine;
        input.nextRecord = input.recordsInBlock + 1;
        // The regression file alone dates method 2: its end test must see the start again.
        if (method == 2) SetCurrentDate(startDate);
    }
    if (method == 9) {
        StationInput& list = stations[0];
        list.readPosition = list.rewindPosition;
        list.readLine = list.rewindLine;
        list.fileDate = startDate;
        gridList.Close(*this, list.fileName);
    }
}

void MeteoInterpolation::GetRegressionParameters(int region, double& L1, double& L2, double* A, double* B)
{
    const bool fitted = method == 2 || method == 3 || method == 10 || method == 11;
    // regression has two elements and element 0 is not used, so region 1 is the only one accepted.
    if (!fitted || region < 1 || region >= static_cast<int>(regression.size())) {
        // Lies below -N and so counts as missing: N = 9999 gives -10000.
        const double missing = -nodataBound - 1.0;
        L1 = L2 = missing;
        for (int k = 0; k < 4; ++k) A[k] = B[k] = missing;
        return;
    }
    const RegressionParameters& p = regression[static_cast<std::size_t>(region)];
    L1 = p.L1;
    L2 = p.L2;
    for (int k = 0; k < 4; ++k) {
        A[k] = p.A[k];
        B[k] = p.B[k];
    }
}

// A region other than 1 is ignored without a message. L1 is not among the arguments and keeps its
// value.
void MeteoInterpolation::SetRegressionParameters(int region, const double* A, const double* B, double L2)
{
    if (region < 1 || region >= static_cast<int>(regression.size())) return;
    RegressionParameters& p = regression[static_cast<std::size_t>(region)];
    for (int k = 0; k < 4; ++k) {
        p.A[k] = A[k];
        p.B[k] = B[k];
    }
    p.L2 = L2;
}
