#include "framework/zonal_statistic.h"

#include <algorithm>
#include <new>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/output_names.h"
#include "framework/signal_handling.h"
#include "framework/statistic_registry.h"

void SumZoneRecords(void* input, void* inputOutput, int* count, MPI_Datatype*)
{
    const ZoneRecord* in = static_cast<const ZoneRecord*>(input);
    ZoneRecord* inOut = static_cast<ZoneRecord*>(inputOutput);
    for (int i = 0; i < *count; ++i) {
        inOut[i].n += in[i].n;
        inOut[i].sx += in[i].sx;
        inOut[i].RelCellSum += in[i].RelCellSum;
    }
}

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
        MPI_Comm_size(MPI_COMM_WORLD, &processCount);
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
    if (directory && this->fileName.rfind('/', 0) != 0 && this->fileName.rfind('~', 0) != 0)
        this->fileName = directory + this->fileName;

    try {
        listedZones.assign(static_cast<std::size_t>(this->listedCount) + 1, 0);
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
        lineCapacity = std::max(1L, BufferBytes / (valueCount * 8 + 32));
        lineWidth = static_cast<unsigned long>(valueCount) + 1;
        lineDates.assign(lineCapacity + 1, LineDate{0, 0, 0, 0});
        lineValues.assign((lineCapacity + 1) * lineWidth, 0.0);
        lastValues.assign(lineWidth, 0.0);
        accumulator.assign(lineWidth, 0.0);
        columnWeights.assign(lineWidth, 0.0);
        columnCodes.assign(lineWidth, 0);
        caption.assign(CaptionSize + 1, '\0');

        ZeroZoneSums();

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

void ZonalStatistic::ZeroZoneSums()
{
    for (int z = 0; z <= zoneCount; ++z) zones[z].n = zones[z].sx = zones[z].RelCellSum = 0.0;
}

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

void ZonalStatistic::Reset()
{
    if (!Active()) return;
    ++resetCounter;
    ZeroZoneSums();
    contributions.clear();
}

void ZonalStatistic::EndRows()
{
    if (rowSums.Collecting() && processCount > 1) rowSums.AppendLoop(contributions);
    rowSums.FoldInto(zones);
}

// Sums of floating-point numbers depend on the order of the additions: process 0 gathers what
// every process added and adds it again in the order one process adds all cells. The
// decomposition deals the cells out in raster order from the highest rank down, so the
// processes follow each other from the highest rank to rank 0. A statistic whose owner writes
// the zone records itself (on process 0, or each process its own part) added nothing through
// AddValue: its records are summed over the processes.
void ZonalStatistic::GatherToProcessZero()
{
    if (processCount == 1) return;
    // Per process: the number of contributions and whether any of them is more than a marker.
    const bool added = std::any_of(contributions.begin(), contributions.end(), [](const ZoneContribution& c) {
        return c.kind != ZoneContribution::RowsBegin && c.kind != ZoneContribution::RowsEnd;
    });
    const int own[2] = {static_cast<int>(contributions.size()), added ? 1 : 0};
    std::vector<int> all(2 * static_cast<std::size_t>(processCount), 0);
    MPI_Allgather(own, 2, MPI_INT, all.data(), 2, MPI_INT, MPI_COMM_WORLD);
    gatheredCounts.assign(static_cast<std::size_t>(processCount), 0);
    gatheredOffsets.assign(static_cast<std::size_t>(processCount), 0);
    bool anyAdded = false;
    for (int p = 0; p < processCount; ++p) {
        gatheredCounts[p] = all[2 * p];
        if (p > 0) gatheredOffsets[p] = gatheredOffsets[p - 1] + gatheredCounts[p - 1];
        anyAdded = anyAdded || all[2 * p + 1] != 0;
    }
    if (!anyAdded) {
        contributions.clear();
        SumOverProcesses();
        return;
    }
    const int total = gatheredOffsets.back() + gatheredCounts.back();
    MPI_Datatype contributionType;
    MPI_Type_contiguous(static_cast<int>(sizeof(ZoneContribution)), MPI_BYTE, &contributionType);
    MPI_Type_commit(&contributionType);
    if (rank == 0) gathered.resize(static_cast<std::size_t>(total));
    MPI_Gatherv(contributions.data(), own[0], contributionType, gathered.data(), gatheredCounts.data(),
                gatheredOffsets.data(), contributionType, 0, MPI_COMM_WORLD);
    MPI_Type_free(&contributionType);
    contributions.clear();
    if (rank != 0) return;
    std::vector<ZoneRowSums::Part> parts;
    for (int p = processCount - 1; p >= 0; --p) {
        const ZoneContribution* begin = gathered.data() + gatheredOffsets[p];
        parts.push_back({begin, begin + gatheredCounts[p]});
    }
    ZeroZoneSums();
    ZoneRowSums::AddInRasterOrder(parts, zones);
}

void ZonalStatistic::SumOverProcesses()
{
    MPI_Datatype recordType;
    MPI_Type_contiguous(5, MPI_DOUBLE, &recordType);
    MPI_Type_commit(&recordType);
    MPI_Op sum;
    MPI_Op_create(SumZoneRecords, 1, &sum);
    if (rank == 0)
        MPI_Reduce(MPI_IN_PLACE, zones, zoneCount + 1, recordType, sum, 0, MPI_COMM_WORLD);
    else
        MPI_Reduce(zones, nullptr, zoneCount + 1, recordType, sum, 0, MPI_COMM_WORLD);
    MPI_Op_free(&sum);
    MPI_Type_free(&recordType);
}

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
    if (lineCount >= lineCapacity) WriteBuffer();
}

void ZonalStatistic::CompleteStep(long year, long month, long day, long hour, int reduceFlag)
{
    if (!Active()) return;
    if (reduceFlag > 0) GatherToProcessZero();
    if (rank != 0) return;

    const bool carrying = callsPerLine > 1;
    if (carrying) AddCarryInto(0);
    const bool completing = resetCounter == callsPerLine;
    if (completing) BeginLine(year, month, day, hour);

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
        for (unsigned long v = 1; v <= valueIndex; ++v) {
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

void ZonalStatistic::LeaveRegistry(int& index, const double* values)
{
    if (registry && index >= 0 && (*registry)[index].lastValues == values) registry->Clear(index);
    index = -1;
}

void ZonalStatistic::Finish()
{
    if (Active() && lineCount > 0) WriteBuffer();
    LeaveRegistry(registryIndex, lastValues.data());
    if (fileClaimedIn) fileClaimedIn->ReleaseFile(claimedFile);
    fileClaimedIn = nullptr;
    std::vector<LineDate>().swap(lineDates);
    std::vector<double>().swap(lineValues);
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
