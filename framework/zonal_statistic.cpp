/*
 * Averages grid values by zone over one or more steps and appends the results to a text file.
 * WriteHeader creates the file; after that a step is one Reset, the adding of its cells and one
 * CompleteStep. On process 0 CompleteStep merges the earlier steps of an interval from the carry
 * arrays and turns the last one into a buffered line, which WriteBuffer writes out when the buffer
 * is full. Finish writes what is left and frees the memory. Columns, lines and values are counted
 * from 1, and zone 0 stays out of the total.
 */
#include "framework/zonal_statistic.h"

#include <algorithm>
#include <new>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/output_names.h"
#include "framework/signal_handling.h"
#include "framework/statistic_registry.h"

namespace {

constexpr int ZoneIndexError = 103;  // a caller handed a zone index the table does not have
constexpr int OutputListError = 97;  // a code of [output_list] that is no zone
constexpr int StatisticCodeError = 17;  // a statistics code outside the documented kinds, two statistics of one file

// Mean of a zone: sx / RelCellSum; nodata for a zone without a valid cell or without cell weight.
double ZoneMean(const ZoneRecord& zone)
{
    if (zone.n > 0.0 && zone.RelCellSum != 0.0) return zone.sx / zone.RelCellSum;
    return ZonalStatistic::Nodata;
}

}  // namespace

ZonalStatistic::ZonalStatistic(int& errorCode, DiagnosticsLog* log, StatisticRegistry*, int,
                               double** weightGrid, int rowBound, int columnBound,
                               ZoneRecord* zones, int zoneCount, int statisticCode, int precision,
                               const char* fileName, const char* directory, int listedCount,
                               const int* outputList)
    : log(log)
{
    errorCode = 0;
    int mpiStarted = 0;
    MPI_Initialized(&mpiStarted);
    if (mpiStarted) {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    }
    if (statisticCode <= 1000) {
        // Up to 1000 no file is written; a code other than 0 (9, 1000) may mean one.
        if (statisticCode != 0 && log && rank == 0)
            *log << "WARNING: statistics code " << statisticCode << " of " << (fileName ? fileName : "")
                 << " writes no file (0 or up to 1000: none; a file: kind 1 to 6 times 1000 plus the steps per line)"
                 << "[end-entry]";
        ready = 1;
        return;
    }

    this->zones = zones;
    this->zoneCount = std::max(zoneCount, 0);
    this->weightGrid = weightGrid;
    this->rowBound = rowBound;
    this->columnBound = columnBound;
    this->precision = precision;
    // A code of 1024 gives kind 1 and 24 steps per line.
    kind = statisticCode / 1000;
    callsPerLine = statisticCode % 1000;
    if (kind > 6 || callsPerLine == 0) {
        // 7001 or 2000 would write a file of no documented kind or no line at all.
        if (log)
            *log << "FATAL: error in control file: statistics code " << statisticCode << " of "
                 << (fileName ? fileName : "") << " is out of range (up to 1000: no file; above: kind c div 1000 "
                 << "of 1 to 6, c mod 1000 steps per line of 1 to 999)" << "[end-entry]";
        errorCode = StatisticCodeError;
        return;
    }
    this->listedCount = outputList ? std::clamp(listedCount, 0, this->zoneCount) : 0;

    this->fileName = fileName ? fileName : "";
    // rfind with position 0 tests only the start of the name. The directory is joined as it
    // stands, so it has to bring its own trailing separator.
    if (directory && this->fileName.rfind('/', 0) != 0 && this->fileName.rfind('~', 0) != 0)
        this->fileName = directory + this->fileName;

    try {
        listedZones.assign(static_cast<std::size_t>(this->listedCount) + 1, 0);
        // Entry j is searched from zone j on, which is enough for a list in the order of the zone
        // table without repeats, since its jth code cannot stand earlier. outputList is read from
        // index 1.
        for (int j = 1; j <= this->listedCount; ++j) {
            const int code = outputList[j];
            for (int z = j; z <= this->zoneCount && listedZones[j] == 0; ++z)
                if (zones[z].zoneCode == static_cast<double>(code)) listedZones[j] = z;
            if (listedZones[j] == 0) {
                // A fatal entry, so that the cause reaches the diagnostics file; the code of
                // the output list's other failure, not that of a memory shortage.
                if (log)
                    *log << "FATAL: \n\n ------ error ------\n\n there is a code in the output list "
                            "which no zone exists for ("
                         << code << ")" << "[end-entry]";
                errorCode = OutputListError;
                return;
            }
        }

        if (kind == 1 || kind == 3)
            valueCount = 2;
        else if (kind == 2 || kind == 4)
            valueCount = this->zoneCount + 1;
        else
            valueCount = this->listedCount + 1;
        // A line takes 8 bytes per value and 32 for its date: 10 zones of kind 2 give 11 values
        // and 120 bytes. One line is kept however wide it is.
        lineCapacity = std::max(1L, BufferBytes / (valueCount * 8 + 32));
        // One slot more than the values, because slot 0 of a line stays unused; one line more than
        // lineCapacity is allocated below for the same reason.
        lineWidth = static_cast<unsigned long>(valueCount) + 1;
        // Left unset: a line's date and values are stored before it is written.
        lineDates.reset(new LineDate[lineCapacity + 1]);
        lineValues.reset(new double[(lineCapacity + 1) * lineWidth]);
        lastValues.assign(lineWidth, 0.0);
        accumulator.assign(lineWidth, 0.0);
        columnWeights.assign(lineWidth, 0.0);
        columnCodes.assign(lineWidth, 0);
        caption.assign(CaptionSize + 1, '\0');

        sums = ZoneSums(zones, this->zoneCount);
        sums.Reset();

        if (callsPerLine > 1) {
            carryN.assign(static_cast<std::size_t>(this->zoneCount) + 1, 0.0);
            carrySx.assign(carryN.size(), 0.0);
            carryRelCellSum.assign(carryN.size(), 0.0);
        }
    } catch (const std::bad_alloc&) {
        LogOutOfMemory();
        errorCode = 1;
        return;
    }
    ready = 1;
}

void ZonalStatistic::LogOutOfMemory() const
{
    if (log) *log << "FATAL: no free memory in zonalstatistik::zonalstatistik " << "[end-entry]";
}

// Buffered lines are not written here and the claim on the file is not given up; both are the work
// of Finish, which has to run before.
ZonalStatistic::~ZonalStatistic()
{
    LeaveRegistry(registryIndex, lastValues.data());
    if (file) std::fclose(file);
}

void ZonalStatistic::Fail(const std::string& message, int code) const
{
    // AddValue may fail on a thread of a row loop.
#pragma omp critical(zonal_statistic_log)
    if (log) *log << message << "[end-entry]";
    // Thrown outside the critical block, as an exception may not leave an OpenMP structured block.
    throw KelvoError(code);
}

void ZonalStatistic::OpenFile(const char* mode)
{
    file = std::fopen(fileName.c_str(), mode);
    if (!file) Fail("FATAL: error opening \n" + fileName, 15);
}

void ZonalStatistic::CloseFile()
{
    if (!file) return;
    const int result = std::fclose(file);
    // Cleared before the result is judged: after fclose the pointer is dead even on failure, and
    // since Fail throws, the destructor would otherwise close it a second time. A failed close can
    // mean that buffered text never reached the disk.
    file = nullptr;
    if (result != 0) Fail("FATAL: cannot close " + fileName, 16);
}

int ZonalStatistic::ZoneColumnCount() const
{
    if (kind == 2 || kind == 4) return zoneCount;
    if (kind == 5 || kind == 6) return listedCount;
    return 0;
}

int ZonalStatistic::ZoneIndexOfColumn(int column) const
{
    return (kind == 5 || kind == 6) ? listedZones[column] : column;
}

// The step through long long keeps negative codes defined: -1 becomes the largest 64-bit value,
// while converting a negative double straight to an unsigned type is undefined behaviour.
std::uint64_t ZonalStatistic::ColumnCode(double zoneCode)
{
    return static_cast<std::uint64_t>(static_cast<long long>(zoneCode));
}

void ZonalStatistic::FailZoneIndex(int row, int column, int zoneIndex) const
{
    Fail("FATAL: zonal statistic " + fileName + ": zone index " + std::to_string(zoneIndex) + " of cell (" +
             std::to_string(row) + ", " + std::to_string(column) + ") lies outside 0 to " + std::to_string(zoneCount),
         ZoneIndexError);
}

void ZonalStatistic::FailRow(int row) const
{
    Fail("FATAL: zonal statistic " + fileName + ": row " + std::to_string(row) +
             " lies outside the rows of the loop that adds them",
         ZoneIndexError);
}

// Begins a step. CompleteStep recognises a finished interval by the number of these calls, so
// there must be exactly one per step.
void ZonalStatistic::Reset()
{
    if (!Active()) return;
    ++resetCounter;
    sums.Reset();
}

// Kinds 1, 2 and 5 carry the weights along with the sums and so yield the mean over the steps; the
// others divide the summed sx by the weight of the latest step and yield a sum. For a zone of
// weight 0.5 with sx 1 and then 1.5, kind 2 gives 2.5 / 1.0 = 2.5 and kind 4 gives 2.5 / 0.5 = 5.
void ZonalStatistic::AddCarryInto(int firstZone)
{
    const bool carryAll = kind == 1 || kind == 2 || kind == 5;
    for (int z = firstZone; z <= zoneCount; ++z) {
        zones[z].sx += carrySx[z];
        if (carryAll) {
            zones[z].n += carryN[z];
            zones[z].RelCellSum += carryRelCellSum[z];
        }
    }
}

// Overwrites instead of adding, because the zones already contain the carry by now; adding would
// count earlier steps twice.
void ZonalStatistic::CopyIntoCarry()
{
    for (int z = 0; z <= zoneCount; ++z) {
        carryN[z] = zones[z].n;
        carrySx[z] = zones[z].sx;
        carryRelCellSum[z] = zones[z].RelCellSum;
    }
}

void ZonalStatistic::ZeroCarry()
{
    std::fill(carryN.begin(), carryN.end(), 0.0);
    std::fill(carrySx.begin(), carrySx.end(), 0.0);
    std::fill(carryRelCellSum.begin(), carryRelCellSum.end(), 0.0);
}

void ZonalStatistic::BeginLine(long year, long month, long day, long hour)
{
    ++lineCount;
    valueIndex = 0;
    lineDates[lineCount] = LineDate{year, month, day, hour};
    lastYear = year;
    lastMonth = month;
    lastDay = day;
    lastHour = hour;
}

void ZonalStatistic::StoreValue(double value)
{
    ++valueIndex;
    lineValues[lineCount * lineWidth + valueIndex] = value;
    lastValues[valueIndex] = value;
}

void ZonalStatistic::EndLine()
{
    resetCounter = 0;
    // Written as soon as the last line slot is taken, or the next BeginLine would store past the
    // end of lineDates.
    if (lineCount >= lineCapacity) WriteBuffer();
}

// With reduceFlag above 0 the sums of the processes are first brought together on process 0, which
// alone carries, averages and buffers. The carry has to be added before the means are formed.
void ZonalStatistic::CompleteStep(long year, long month, long day, long hour, int reduceFlag)
{
    if (!Active()) return;
    if (reduceFlag > 0) sums.SumOnProcessZero();
    if (rank != 0) return;

    const bool carrying = callsPerLine > 1;
    if (carrying) AddCarryInto(0);
    const bool completing = resetCounter == callsPerLine;
    if (completing) BeginLine(year, month, day, hour);

    // The total weighs each zone by its RelCellSum: sx 1 over 0.25 (mean 4) and sx 1.5 over 0.75
    // (mean 2) give 2.5 / 1.0 = 2.5, not the 3 of averaging the two means.
    double sxTotal = 0.0, relCellTotal = 0.0;
    for (int z = 1; z <= zoneCount; ++z) {
        sxTotal += zones[z].sx;
        relCellTotal += zones[z].RelCellSum;
    }
    if (completing) {
        // The listed columns follow the listed-zone table, so that every line matches the
        // header's columns.
        const int columns = ZoneColumnCount();
        for (int k = 1; k <= columns; ++k) StoreValue(ZoneMean(zones[ZoneIndexOfColumn(k)]));
    }
    const double total = relCellTotal > 0.0 ? sxTotal / relCellTotal : Nodata;

    if (carrying) CopyIntoCarry();
    if (completing) {
        StoreValue(total);
        // Comes after the copy above, or the finished interval would run on into the next line.
        if (carrying) ZeroCarry();
        EndLine();
    }
}

void ZonalStatistic::WriteBuffer()
{
    if (!Active() || lineCount == 0) return;
    IgnoreCtrlC();
    if (log) log->FileOnly() << "write " << fileName;
    OpenFile("a+");
    for (unsigned long line = 1; line <= lineCount; ++line) {
        const LineDate& date = lineDates[line];
        std::fprintf(file, "%2ld\t%2ld\t%2ld\t%2ld", date.year, date.month, date.day, date.hour);
        const double* values = &lineValues[line * lineWidth];
        // valueIndex is the count of the newest line and serves for all buffered lines, since each
        // gets its zone columns and the total.
        for (unsigned long v = 1; v <= valueIndex; ++v) {
            // Up to 98, precision is the number of decimals; from 99 on six significant digits are
            // printed, so 1234.5678 gives 1234.57.
            if (precision <= 98)
                std::fprintf(file, "\t%.*f", precision, values[v]);
            else
                std::fprintf(file, "\t%.6g", values[v]);
        }
        std::fputc('\n', file);
    }
    CloseFile();
    if (log)
        *log << "(" << (valueIndex * 8 + 32) * lineCount << " of " << BufferBytes
             << " buffer-bytes)" << "[end-entry]";
    InstallCtrlCHandler();
    lineCount = 0;
    valueIndex = 0;
}

// Hands out raw pointers into the vectors of this object, which must therefore not be resized or
// freed while the slot is in use.
StatisticRegistryEntry ZonalStatistic::SimulatedEntry()
{
    return {lastYear,
            lastMonth,
            lastDay,
            lastHour,
            valueCount,
            lastValues.data(),
            accumulator.data(),
            columnWeights.data(),
            caption.data(),
            columnCodes.data()};
}

void ZonalStatistic::WriteCaption(const char* name, const char* moduleName)
{
    const char* shownName = name ? name : "";
    const char* shownModule = moduleName ? moduleName : "";
    std::fprintf(file, "%s_submodel:%s\n", shownName, shownModule);
    std::snprintf(caption.data(), caption.size(), "%s_submodel:%s", shownName, shownModule);
}

void ZonalStatistic::ClaimFile(StatisticRegistry* registry, const char* name, const char* moduleName)
{
    if (!registry) return;
    const std::string caption = std::string(name ? name : "") + "_submodel:" + (moduleName ? moduleName : "");
    const std::string file = output_names::ComparableFileName(fileName);
    const std::string earlier = registry->ClaimFile(file, caption);
    if (!earlier.empty())
        Fail("FATAL: error in control file: the statistics " + earlier + " and " + caption + " are both written to " +
                 fileName + ": one would overwrite the other",
             StatisticCodeError);
    fileClaimedIn = registry;
    claimedFile = file;
}

int ZonalStatistic::WriteHeader(const char* name, const char* moduleName,
                                StatisticRegistry* registry, int capacity)
{
    if (!Active() || rank != 0) return -1;
    // Has to precede OpenFile: mode "wt" empties the file, and a clash found later would already
    // have cost the other statistic its output.
    ClaimFile(registry, name, moduleName);
    IgnoreCtrlC();
    OpenFile("wt");

    int index = -1;
    if (registry) {
        index = registry->FirstFree(capacity);
        if (index >= 0) {
            (*registry)[index] = SimulatedEntry();
            this->registry = registry;
            registryIndex = index;
        }
    }

    const int columns = ZoneColumnCount();
    std::fputs("YY\tMM\tDD\tHH", file);
    for (int k = 1; k <= columns; ++k) {
        const double code = zones[ZoneIndexOfColumn(k)].zoneCode;
        std::fprintf(file, "\t\"%.0lf\"", code);
        lastValues[k] = 0.0;
        accumulator[k] = 0.0;
        columnCodes[k] = ColumnCode(code);
    }
    std::fputs("\ttot_average\n", file);

    WriteCaption(name, moduleName);

    std::fputs("--\t--\t--\t--", file);
    for (int k = 1; k <= columns; ++k) {
        const double rel = zones[ZoneIndexOfColumn(k)].rel;
        std::fprintf(file, "\t%.7lf", rel);
        columnWeights[k] = rel;
    }
    std::fputs("\t1.0000\n", file);
    const int total = columns + 1;
    columnWeights[total] = 1.0;
    lastValues[total] = 0.0;
    accumulator[total] = 0.0;
    columnCodes[total] = 0;

    CloseFile();
    InstallCtrlCHandler();
    return index;
}

// The slot is cleared only while it still points at the values of this object, as it may have
// passed to another statistic. Setting index to -1 makes a second call do nothing.
void ZonalStatistic::LeaveRegistry(int& index, const double* values)
{
    if (registry && index >= 0 && (*registry)[index].lastValues == values) registry->Clear(index);
    index = -1;
}

void ZonalStatistic::Finish()
{
    if (Active() && lineCount > 0) WriteBuffer();
    // Must come before the vectors are freed, as the address of lastValues identifies the slot.
    LeaveRegistry(registryIndex, lastValues.data());
    if (fileClaimedIn) fileClaimedIn->ReleaseFile(claimedFile);
    fileClaimedIn = nullptr;
    lineDates.reset();
    lineValues.reset();
    std::vector<double>().swap(lastValues);
    std::vector<double>().swap(accumulator);
    std::vector<double>().swap(columnWeights);
    std::vector<char>().swap(caption);
    std::vector<std::uint64_t>().swap(columnCodes);
    std::vector<int>().swap(listedZones);
    std::vector<double>().swap(carryN);
    std::vector<double>().swap(carrySx);
    std::vector<double>().swap(carryRelCellSum);
    lineCount = 0;
    valueIndex = 0;
    kind = -1;
}
