// The routing module as a whole: construction from its section and routing descriptions, the
// hand-overs of start-up, and the release of the subbasins, lakes and reservoirs.
#include "routing/routing_module.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"
#include "framework/riverflow_table.h"
#include "framework/statistic_registry.h"
#include "setup/grid_value_ranges.h"

namespace {

// The buffer of ReadLine holds two characters more, for the line feed and the terminator, so a
// line of exactly 1200 characters still counts as complete and one of 1201 does not.
constexpr int LineLength = 1200;             // characters of a control-file line
constexpr size_t DescriptionLength = 12000;  // characters of a joined description
constexpr int ObservedFileError = 203;

// Reads one line of at most LineLength characters with its line feed; false at the end.
bool ReadLine(std::FILE* file, std::string& line, bool& complete)
{
    char buffer[LineLength + 2];
    if (!std::fgets(buffer, sizeof buffer, file)) return false;
    line = buffer;
    // Without a line feed the buffer was too short for the line, and the next call returns the
    // rest of that same line as if it were a new one. Callers must test complete before they trust
    // a line.
    complete = !line.empty() && line.back() == '\n';
    if (complete) line.pop_back();
    // The end-of-file mark is set here when fgets ran into the end while looking for a line feed,
    // so a last line without one is whole and not cut.
    if (!complete && std::feof(file)) complete = true;  // the file's last line
    return true;
}

// Leaves tg out: CountKeywords keeps it at 0, and both passes count the "TG" lines themselves.
void AddCounts(RoutingKeywordCounts& sum, const RoutingKeywordCounts& c)
{
    sum.ol += c.ol;
    sum.sumtrib += c.sumtrib;
    sum.ampersands += c.ampersands;
    sum.zl += c.zl;
    sum.al += c.al;
    sum.sp += c.sp;
}

// Compares without tg for the same reason; SecondPass checks that count separately.
bool SameCounts(const RoutingKeywordCounts& a, const RoutingKeywordCounts& b)
{
    return a.ol == b.ol && a.sumtrib == b.sumtrib && a.ampersands == b.ampersands && a.zl == b.zl &&
           a.al == b.al && a.sp == b.sp;
}

}  // namespace

// Failures come back through errorCode and not as exceptions. On return the module is either fully
// built or inactive, and processes other than rank 0 end up inactive without reading the section.
RoutingModule::RoutingModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                             int registryCapacity, const std::string& sectionName,
                             const SubModelSettings& settings, int tracerCount, TracerInfo* tracers,
                             int storageReadCode)
    : SubModel(errorCode, log, sectionName, settings, 0, true)
{
    if (ModuleName.empty()) ModuleName = sectionName;
    if (errorCode != 0) return;
    // Keeps the activity as the section gave it, because active is set to 0 below on other
    // processes and after a failure.
    sectionActivity = active;
    m = tracerCount;
    if (mpiRank != 0) {
        // Other processes only take part in the lake-cell exchange.
        lakeExchange = active;
        if (active != 0) CloseControlFile();
        active = 0;
        return;
    }
    lakeExchange = 1;
    if (active == 0) return;
    startDate[0] = settings.startYear;
    startDate[1] = settings.startMonth;
    startDate[2] = settings.startDay;
    startDate[3] = settings.startHour;
    this->tracers = tracers;
    // KelvoError and its codes stay inside this call, so the constructor itself returns normally.
    // That matters for clean-up: the destructor runs only for an object whose constructor has
    // returned, and it is what gives back the lake precipitation grid.
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity, storageReadCode); });
    if (errorCode != 0) {
        active = 0;
        // This also drops the empty element 0. The loops over the subbasins run from 1 while below
        // size(), so they do nothing on an empty vector.
        subbasins.clear();
    }
}

RoutingModule::~RoutingModule()
{
    // A module that failed before its release keeps no grid in the grid memory.
    if (precOnLakes) {
        // The entry was registered with this matrix, so it leaves the grid memory before the
        // matrix itself is freed.
        ReleaseGrid(precOnLakesEntry);
        free_matrix(precOnLakes, 1, nrows, 1, ncols, nrows);
    }
}

// The order is binding. The first pass only counts, which gives the number of inflows that parsing
// needs; the second pass builds the subbasins; the checks then run on the complete routing; and
// only after them are rules read, reservoirs registered and tables written. Any step may throw,
// and the constructor turns that into an error code.
void RoutingModule::Construct(StatisticRegistry* statisticRegistry, int registryCapacity,
                              int storageReadCode)
{
    if (log) *log << "file abfluss, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    n = zoneCount;
    // Provisional: SetUpStatistics sets it back to 0 when the observed discharges can't be opened.
    substitution = active == 2 ? 1 : 0;
    readStates = storageReadCode;
    registry = statisticRegistry;

    // Row 0 holds the rel value of each zone and row 1 stays at 1.0. Subbasins and statistic
    // receive pointers to these rows, so the vectors must not be resized after this point.
    abfrelData.assign(2, std::vector<double>(n + 1, 1.0));
    for (int k = 0; k <= n; ++k) abfrelData[0][k] = zoneTable[k].rel;
    abfrel = {abfrelData[0].data(), abfrelData[1].data()};
    // Three arrays used from index 1, with 0 for none. Row 0 lists the tributaries in the order
    // they are routed, row 1 gives for each subbasin the index of the routing subbasin it flows
    // into, and row 2 gives the number of the description in which it is the routing subbasin
    // itself.
    routingTargetData = {std::vector<int>(2 * n + 1, 0), std::vector<int>(n + 1, 0), std::vector<int>(n + 1, 0)};
    routingTarget = {routingTargetData[0].data(), routingTargetData[1].data(), routingTargetData[2].data()};
    observedColumns.assign(n + 1, 0);

    ReadSectionValues();
    // The first pass reads to the line after the descriptions and the lake section is read in
    // between, so the second pass needs this position to come back to.
    const long descriptionStart = std::ftell(ControlFile);
    FirstPass();

    // One row for each t from 0 to m. The row pointers are taken once the data have their final
    // size; resizing the data later would leave them dangling.
    maxirrigData.assign(m + 1, std::vector<double>(n + 1, 0.0));
    maxirrigFromReservoirsData.assign(m + 1, std::vector<double>(n + 1, 0.0));
    for (int t = 0; t <= m; ++t) {
        maxirrig.push_back(maxirrigData[t].data());
        maxirrigFromReservoirs.push_back(maxirrigFromReservoirsData[t].data());
    }
    irrigationServed.assign(n + 1, 0);
    irrigationOwed.assign(n + 1, 0.0);

    // Entry 0 means that no place is free. Asking before the matrix is allocated leaves nothing to
    // give back when this fails.
    precOnLakesEntry = FirstFreeEntry();
    if (precOnLakesEntry == 0) Fatal("FATAL: no more free grids in memory, (max. 1000)!", 12);
    precOnLakes = matrix(1, nrows, 1, ncols, nrows);
    RegisterGrid(precOnLakesEntry, "PrecOnLakes", precOnLakes, nullptr, 0, "PrecOnLakes", 0, 1, nrows);
    ReadLakeModelSection("[lake_model]");

    if (std::fseek(ControlFile, descriptionStart, SEEK_SET) != 0)
        Fatal("FATAL: error searching the second time for routing descriptions\nthe first run was ok., but not "
              "the second",
              38);
    // The two routing checks read routingTarget, which the second pass fills. The check for
    // repeated numbers must come before the loops below, which enter reservoirs in maps shared by
    // all subbasins.
    SecondPass();
    CheckRoutingTree();
    CheckEverySubbasinRouted();
    RefuseElementNumbersGivenTwice();

    // Separate loops on purpose: the reservoirs of all subbasins are registered before the first
    // outflow is initialised or the first abstraction rule is read. Merged into one loop, an early
    // subbasin would work with maps that lack the entries of later ones.
    for (size_t d = 1; d < subbasins.size(); ++d) {
        RoutingSubbasin& s = *subbasins[d];
        s.ReadReservoirRules(ControlFile);
        s.RegisterReservoirs(reservoirMap);
        s.RegisterOutletReservoir(connectionMap);
    }
    for (size_t d = 1; d < subbasins.size(); ++d) {
        subbasins[d]->InitReservoirOutflow();
        subbasins[d]->ReadAbstractionRules(ControlFile);
    }
    for (size_t d = 1; d < subbasins.size(); ++d) {
        RoutingSubbasin& s = *subbasins[d];
        s.CheckSubbasinAreas();
        s.WriteWQTables();
        // All subbasins get the same pointers, so they share one set of irrigation arrays owned by
        // the module.
        s.SetIrrigationArrays(maxirrig.data(), maxirrigFromReservoirs.data(), irrigationServed.data(),
                              irrigationOwed.data());
    }
    // Reads [output_interval] from the control file and therefore has to run before the file is
    // closed.
    SetUpStatistics(statisticRegistry, registryCapacity);
    CloseControlFile();
    int tracerError = 0;
    InitTracers(tracerError, m, tracers, statisticRegistry, registryCapacity);
    // Turns the returned code into an exception, so this failure takes the same way out through
    // CodeOfFailure as those reported by Fatal.
    if (tracerError != 0) throw KelvoError(tracerError);
}

// Reads the values in the fixed order of the section and must consume exactly the lines before the
// first routing description, because Construct takes the file position right after this call as
// the start of the descriptions.
void RoutingModule::ReadSectionValues()
{
    char* rest = lineBuffer1;
    double values[3] = {0.0, 0.0, 0.0};
    const char* keys[3] = {"the minimum specific discharge", "the maximum specific discharge",
                           "the number of intervals of the tables"};
    long parts = 0;
    if (!ScanReal(ControlFile, values[0], keys[0]) || !ScanReal(ControlFile, values[1], keys[1]) ||
        !ScanReal(ControlFile, values[2], keys[2]) ||
        !ScanInteger(ControlFile, parts, "the number of time sub-intervals"))
        Fatal("FATAL: values for min/max specific discharge and/or discharge and time interval splitting   \nnot "
              "found in control file",
              17);
    // The four numbers are read one by one, which leaves the remainder of their line unread; it is
    // taken here so that the next parameter starts on its own line.
    if (!std::fgets(rest, LineLength, ControlFile)) rest[0] = '\0';
    qmin = values[0];
    qmax = values[1];
    wqIntervals = values[2];
    subIntervals = static_cast<int>(parts);
    CheckSectionValue("the minimum specific discharge", qmin, ValueRange::Positive());
    CheckSectionValue("the maximum specific discharge", qmax, ValueRange::Positive());
    // Comes after both values were found positive, so a wrong sign is reported as such and not as
    // a wrong order.
    CheckOrdered(log, SectionPlace(SectionName()), "the minimum specific discharge", qmin,
                 "the maximum specific discharge", qmax, false, ControlFileErrorCode);
    // Every channel keeps a table of this many intervals, and every step is routed in this
    // many sub-intervals.
    CheckSectionValue("the number of intervals of the tables", wqIntervals, ValueRange::Within(1.0, MaxTableIntervals));
    CheckSectionValue("the number of time sub-intervals", subIntervals, ValueRange::Count(1, MaxSubIntervals));

    // One character longer than the width 1200 in the formats below, for the terminator. The width
    // and LineLength must be changed together.
    char name[LineLength + 1] = {};
    ReadParameterPair(ControlFile, "%1200s%d", name, &statisticCode, "name of the Qstatfiles for ", rest);
    statisticFileName = name;
    ReadParameter(ControlFile, "%1200s", name, "name of spec.discharge files for ", rest);
    observedFileName = name;
    const long descriptors = ReadCode(ControlFile, "number column descriptors for", rest,
                                      DocumentedKeyRange("[routing_model]", "number column descriptors"));
    for (long i = 0; i < descriptors; ++i) {
        long code = 0, column = 0;
        if (!ScanInteger(ControlFile, code, "subbasin code of a column descriptor"))
            Fatal("FATAL: error reading a subbasin index for column indexing in routing model", 17);
        if (!ScanInteger(ControlFile, column, "column of a column descriptor"))
            Fatal("FATAL: error reading a column number for column indexing in routing model", 17);
        // The range is tested first because the code then serves as an index into zoneIndexOfCode,
        // where an entry below 1 marks a code without a subbasin.
        if (code < 0 || code > maxZoneCode || zoneIndexOfCode[code] < 1)
            Fatal("FATAL: the column descriptor " + std::to_string(i + 1) + " of [" + ModuleName +
                      "] names the code " + std::to_string(code) + ", which is no subbasin",
                  41);
        // Column 0 stands for no observations; there is no column before the first.
        if (column < 0 || column > INT_MAX)
            Fatal("FATAL: the column descriptor " + std::to_string(i + 1) + " of [" + ModuleName + "] names column " +
                      std::to_string(column) + " for subbasin " + std::to_string(code) +
                      " (0 for none, else a value column of " + observedFileName + ")",
                  ControlFileErrorCode);
        // Stored by subbasin index, not by code. A second descriptor for the same subbasin
        // replaces the first, and a subbasin without a descriptor keeps 0.
        observedColumns[zoneIndexOfCode[code]] = static_cast<int>(column);
    }
    // The descriptors are read number by number, so the end of the last line is still waiting;
    // with no descriptors there is no such remainder, and reading here would swallow the next
    // parameter.
    if (descriptors > 0 && !std::fgets(rest, LineLength, ControlFile)) rest[0] = '\0';
    rSquareOffset = static_cast<int>(
        ReadInteger(ControlFile, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ", rest, INT_MIN, INT_MAX));
}

// A column beyond the values of the observed file would compare a subbasin with nothing and
// report it as fitting perfectly; such a descriptor is refused.
void RoutingModule::CheckObservedColumns()
{
    // Needs the observed file to be open, since it asks for its column count. The loop runs over
    // codes and not indices so that the message can name the code. With 5 value columns, column 5
    // passes and column 6 is refused; 0 passes as no observation.
    for (int code = 0; code <= maxZoneCode; ++code) {
        const int k = zoneIndexOfCode[code];
        if (k < 1 || observedColumns[k] <= observed->ColumnCount()) continue;
        Fatal("FATAL: the column descriptor of subbasin " + std::to_string(code) + " in [" + ModuleName +
                  "] names column " + std::to_string(observedColumns[k]) + ", but " + observedFileName + " has " +
                  std::to_string(observed->ColumnCount()) + " value columns",
              ObservedFileError);
    }
}

// Counts keywords line by line without interpreting them and stops at the first line that holds
// none. The totals size the arrays of SetUpStatistics and are the measure against which SecondPass
// compares what it has built.
void RoutingModule::FirstPass()
{
    totals = RoutingKeywordCounts{};
    const char* eof = "FATAL: error reading a routing description from control file! (eof reached).";
    std::string line;
    bool complete = true;
    for (;;) {
        // The rest of a line too long is refused by the second pass.
        const bool continued = !complete;
        if (!ReadLine(ControlFile, line, complete)) Fatal(eof, 38);
        if (!HoldsRoutingKeyword(line)) {
            if (continued) break;
            // Without "end" the descriptions run on into whatever follows them.
            std::istringstream words(line);
            std::string first;
            words >> first;
            // A blank line between descriptions also lands here: it holds no keyword, first stays
            // empty, and reading fails with 38.
            if (first != "end")
                Fatal("FATAL: error in control file, [" + ModuleName + "]: the routing descriptions end with \"" +
                          first + "\" where \"end\" must stand",
                      38);
            break;
        }
        // Counts lines and not matches: a line with "TG" twice is still one description.
        if (line.find("TG") != std::string::npos) ++totals.tg;
        AddCounts(totals, CountKeywords(line));
    }
    const auto entry = [&](const char* text, int value) { *log << text << value << "[end-entry]"; };
    entry("number inbetween areas (routings)    : ", totals.tg);
    // A "SUMTRIB" channel brings its first subbasin and one more for each "&", yet it is a single
    // channel. Four "OL" and one "SUMTRIB" with two "&" give 4 + 2 + 1 = 7 tributaries here, but 4
    // + 1 = 5 routing channels below.
    entry("number tributaries  total      (OL)  : ", totals.ol + totals.ampersands + totals.sumtrib);
    entry(" - flowing into another at the end   : ", totals.ol);
    entry(" - flowing into another at the start : ", totals.ampersands + totals.sumtrib);
    entry("so the total of routingchannels is   : ", totals.ol + totals.sumtrib);
    entry("number of inflows              (ZL)  : ", totals.zl);
    entry("number of abstractions         (AL)  : ", totals.al);
    entry("number reservoirs              (SP)  : ", totals.sp);
    totalInflows = totals.zl;
    totalAbstractions = totals.al;
}

// Goes through the same lines again, joins those of each description and builds one subbasin from
// each text, in file order.
void RoutingModule::SecondPass()
{
    std::string current;
    bool complete = false;
    if (!ReadLine(ControlFile, current, complete))
        Fatal("FATAL: rerror reading routing description \n2nd run, (1st run: o.k.)", 38);
    if (!complete) Fatal("FATAL: string is too long (max. " + std::to_string(LineLength) + " chars):\n" + current, 40);
    subbasins.clear();
    // An empty element 0 makes subbasins[d] the subbasin of description d, counted from 1. Loops
    // over the vector must start at 1, since this element is null.
    subbasins.emplace_back();
    RoutingKeywordCounts described;
    int d = 0;
    while (current.find("TG") != std::string::npos) {
        ++d;
        *log << "reading routing description " << d << "[end-entry]";
        // Moves current on to the line after the description, which is what brings the loop to its
        // end.
        const std::string text = CollectDescription(current);
        BuildRoutingSubbasin(text, d);
        AddCounts(described, CountKeywords(text));
    }
    described.tg = d;
    // Each description was already compared with its own lines, so this compares the two passes as
    // a whole, including the number of descriptions.
    if (!SameCounts(described, totals) || described.tg != totals.tg)
        Fatal("FATAL: the keywords of the routing descriptions of [" + ModuleName +
                  "] differ when their lines are joined: a keyword is formed across two lines",
              41);
}

// The description that begins with the current line; current becomes the line after it.
std::string RoutingModule::CollectDescription(std::string& current)
{
    std::string text;
    std::string line = current;
    bool complete = true;
    // The subbasin of this description is not in the vector yet, and element 0 is the empty one,
    // so the size is its number: with two built, the size is 3 and this is the third.
    const int d = static_cast<int>(subbasins.size());
    RoutingKeywordCounts lineCounts;
    for (bool first = true;; first = false) {
        // The first line holds "TG" itself and is taken without the test, otherwise the loop would
        // end before collecting anything.
        if (!first && (line.find("TG") != std::string::npos || !HoldsRoutingKeyword(line))) break;
        AddCounts(lineCounts, CountKeywords(line));
        // Lines are joined with nothing between them, since the line feed was removed. A line
        // ending in "O" followed by one starting with "L" would thus create an "OL" that stands in
        // neither; the comparison of counts below catches this.
        text += line;
        if (text.size() > DescriptionLength)
            Fatal("FATAL: routing description " + std::to_string(d) + " is longer than " +
                      std::to_string(DescriptionLength) + " characters",
                  40);
        // A description ends only when a line after it has been read, so the file must go on after
        // the last one, if only with the closing "end".
        if (!ReadLine(ControlFile, line, complete))
            Fatal("FATAL: unexpected end of control file reached reading routing descriptions", 38);
        if (!complete) Fatal("FATAL: string is too long (max. " + std::to_string(LineLength) + " chars):\n" + line, 40);
    }
    if (!SameCounts(lineCounts, CountKeywords(text)))
        Fatal("FATAL: the keywords of routing description " + std::to_string(d) +
                  " differ when its lines are joined: a keyword is formed across two lines",
              41);
    current = line;
    return text;
}

// Turns one text into a subbasin in three steps: parse it, create the object with the counts it
// needs, then fill in the elements and enter the tributaries in routingTarget. A failure throws
// and ends the construction of the module.
void RoutingModule::BuildRoutingSubbasin(const std::string& text, int d)
{
    DescriptionContext context;
    context.log = log;
    context.zoneIndexOfCode = zoneIndexOfCode;
    context.maxCode = maxZoneCode;
    context.zoneCount = n;
    context.totalInflows = totalInflows;
    context.sectionName = ModuleName;
    context.descriptionNumber = d;
    const RoutingDescription description = ParseDescription(text, context);
    const int T = zoneIndexOfCode[description.tgCode];
    // A subbasin may be the routing subbasin of one description only; a second entry would
    // overwrite the number by which CheckRoutingTree finds the first.
    if (routingTarget[2][T] != 0)
        Fatal("FATAL: subbasin " + std::to_string(description.tgCode) + " is the routing subbasin of descriptions " +
                  std::to_string(routingTarget[2][T]) + " and " + std::to_string(d),
              41);

    RoutingSubbasinSetup setup;
    setup.log = log;
    setup.controlFileName = ControlFileName;
    // A std::string can't be made from a null pointer, so a directory not given becomes an empty
    // string.
    setup.inputDirectory = InitialStateDirectory ? InitialStateDirectory : "";
    setup.outputDirectory = DefaultOutputDirectory ? DefaultOutputDirectory : "";
    setup.subbasinCount = n;
    setup.dt = timeInterval;
    setup.nsub = subIntervals;
    setup.tgArea = description.tgArea;
    setup.areaFactor = description.areaFactor;
    setup.tgCode = description.tgCode;
    setup.olCount = static_cast<int>(description.tributaries.size());
    setup.sumCount = static_cast<int>(description.sumTributaries.size());
    // Counts the further subbasins only, without the first code of each channel: two "SUMTRIB"
    // channels with 2 and 3 further codes give 5.
    int members = 0;
    for (const DescriptionChannel& c : description.sumTributaries) members += static_cast<int>(c.members.size());
    setup.memberCount = members;
    setup.zlCount = static_cast<int>(description.inflows.size());
    setup.alCount = description.counts.al;
    setup.spCount = description.counts.sp;
    setup.abfrel = abfrel.data();
    setup.zoneIndexOfCode = zoneIndexOfCode;
    setup.tracerCount = m;
    setup.tracers = tracers;
    setup.readStates = readStates;
    setup.lakeFlag = lakeActivity;
    setup.raster.ncols = ncols;
    setup.raster.nrows = nrows;
    setup.raster.cellsize = cellsize;
    setup.raster.nodata = nodata;
    setup.raster.rowColumnRanges = rowColumnRanges;
    setup.raster.zoneIndexOfCode = zoneIndexOfCode;
    setup.raster.maxZoneCode = maxZoneCode;
    int errorCode = 0;
    auto object = std::make_unique<RoutingSubbasin>(errorCode, setup);
    // Thrown before the object joins the vector, so a subbasin that failed to build is destroyed
    // here and keeps no description number.
    if (errorCode != 0) throw KelvoError(errorCode);
    RoutingSubbasin& s = *object;
    // Ownership moves to the vector but the object stays where it is, so the reference s remains
    // valid.
    subbasins.push_back(std::move(object));
    routingTarget[2][T] = d;

    // One running number across all kinds, in the order "OL", "SUMTRIB", "ZL", "AL", "SP". Two
    // "OL" and one of each other kind get 1 and 2, 3, 4, 5, 6. Changing the order of the loops
    // below would renumber the elements.
    int i = 0;
    // Each description starts at slot 1 again and skips what earlier ones filled: with three
    // tributaries entered, the next goes to slot 4.
    int position = 1;
    const auto append = [&](int code) {
        const int index = zoneIndexOfCode[code];
        // The outflow of a subbasin can go to one place only; named twice, its water would be
        // routed twice. This also keeps the list within its slots, as each subbasin enters it at
        // most once.
        if (routingTarget[1][index] != 0)
            Fatal("FATAL: subbasin " + std::to_string(code) + " is named as a tributary twice (routing description " +
                      std::to_string(d) + ")",
                  41);
        while (position <= 2 * n && routingTarget[0][position] != 0) ++position;
        routingTarget[0][position] = index;
        routingTarget[1][index] = T;
    };
    for (const DescriptionChannel& c : description.tributaries) {
        s.BuildWQTable(++i, c.code, c.members, substitution, c.values, qmin, qmax, wqIntervals);
        append(c.code);
    }
    for (const DescriptionChannel& c : description.sumTributaries) {
        s.BuildWQTable(++i, c.code, c.members, substitution, c.values, qmin, qmax, wqIntervals);
        append(c.code);
        // The further subbasins share the channel of the first code, but each needs its own entry,
        // or the check for unrouted subbasins would report it.
        for (int code : c.members) append(code);
    }
    for (const DescriptionChannel& c : description.inflows) {
        // The number is raised here and used again for the table below, because both calls concern
        // the same channel. The constant is passed on for modus 1 and replaced by 0 otherwise.
        s.SetInflow(++i, c.code, c.modus, c.fileName, c.startRow, c.modus == 1 ? c.constant : 0.0, c.startColumn,
                    startDate[0], startDate[1], startDate[2], startDate[3]);
        s.BuildWQTable(i, c.code, c.members, substitution, c.values, qmin, qmax, wqIntervals);
    }
    // The calls share one stream, so each goes on reading the text where the one before stopped.
    std::istringstream stream(text);
    for (int k = 1; k <= description.counts.al; ++k)
        s.SetAblaufModus(ControlFile, ++i, stream, startDate[0], startDate[1], startDate[2], startDate[3]);
    // The reservoirs are searched from the start of the text again. The error state must be
    // cleared first, because seekg does nothing on a stream that has failed.
    stream.clear();
    stream.seekg(0);
    for (int k = 1; k <= description.counts.sp; ++k) s.SetSpeicherParams(++i, stream, *this);
}

// Every description routes its tributaries after their own descriptions: the descriptions form
// a tree routed in order, without cycles.
void RoutingModule::CheckRoutingTree() const
{
    for (int index = 1; index <= n; ++index) {
        const int downstream = routingTarget[1][index];
        // Nothing to order for a subbasin that flows into no other, nor for one without a
        // description of its own, whose runoff needs no earlier routing.
        if (downstream == 0 || routingTarget[2][index] == 0) continue;
        const int own = routingTarget[2][index];
        const int taking = routingTarget[2][downstream];
        // Description 3 may take the outflow of description 2 but not that of 5. As the numbers
        // rise along the flow, no path can lead back to its start, so this one comparison also
        // rules out cycles.
        if (own > taking)
            Fatal("FATAL: routing description " + std::to_string(taking) + " (TG " +
                      std::to_string(subbasins[taking]->tgCode) + ") takes the routed outflow of subbasin " +
                      std::to_string(subbasins[own]->tgCode) + ", whose description " + std::to_string(own) +
                      " comes later; descriptions must follow the flow (and form no cycle)",
                  41);
    }
}

// Pairs each output file name with a label of its element, in the order of the descriptions.
// Elements that are null or have no file name are left out.
std::vector<NamedOutput> RoutingModule::ElementOutputFiles() const
{
    std::vector<NamedOutput> files;
    for (std::size_t d = 1; d < subbasins.size(); ++d) {
        const RoutingSubbasin& s = *subbasins[d];
        for (int k = 1; k <= s.alCount; ++k)
            if (s.abstractions[k] && !s.abstractions[k]->outputFileName.empty())
                files.push_back({s.abstractions[k]->outputFileName,
                                 "abstraction " + std::to_string(s.abstractions[k]->abstractionNumber)});
        for (int k = 1; k <= s.spCount; ++k)
            if (s.reservoirs[k] && !s.reservoirs[k]->outputFileName.empty())
                files.push_back({s.reservoirs[k]->outputFileName,
                                 "reservoir " + std::to_string(s.reservoirs[k]->reservoirNumber)});
    }
    return files;
}

// The number of an inflow, an abstraction or a reservoir names what belongs to it alone: the
// slot of the inflow's water, the rule section and the connection of an abstraction, the rule
// section, the lake and the map entry of a reservoir. Two elements of a kind with one number
// would share these (the second reservoir's lake water counted twice), so each number stands
// once in all descriptions. Two internal abstractions of one number are left to the connection of
// internal inflows, which refuses them with its own message (300 or 303).
void RoutingModule::RefuseElementNumbersGivenTwice() const
{
    // Looks in description e for an abstraction with this number other than the k-th of
    // description d itself, and tells whether both are internal. Without that exclusion, two in
    // one description could be compared with themselves.
    const auto bothInternal = [this](std::size_t d, int k, std::size_t e, int number) {
        const RoutingSubbasin& earlier = *subbasins[e];
        for (int a = 1; a <= earlier.alCount; ++a)
            if (earlier.abstractionNumbers[a] == number && !(e == d && a == k))
                return earlier.abstractions[a]->Internal() && subbasins[d]->abstractions[k]->Internal();
        return false;
    };
    struct Kind {
        const char* name;
        const char* keyword;
        // A pointer to member, so that one loop serves the three number lists of a subbasin.
        std::vector<int> RoutingSubbasin::*numbers;
        int code;
    };
    static const Kind Kinds[] = {{"inflow", "ZL", &RoutingSubbasin::inflowNumbers, 42},
                                 {"abstraction", "AL", &RoutingSubbasin::abstractionNumbers, 300},
                                 {"reservoir", "SP", &RoutingSubbasin::reservoirNumbers, 35}};
    for (const Kind& kind : Kinds) {
        // New for each kind: an inflow and a reservoir may both have the number 3.
        std::map<int, std::size_t> described;  // number -> its description
        for (std::size_t d = 1; d < subbasins.size(); ++d) {
            const std::vector<int>& numbers = (*subbasins[d]).*kind.numbers;
            for (std::size_t k = 1; k < numbers.size(); ++k) {
                // emplace leaves an existing entry as it is, so earlier points to the description
                // that used the number first.
                const auto [earlier, isNew] = described.emplace(numbers[k], d);
                if (isNew) continue;
                if (kind.numbers == &RoutingSubbasin::abstractionNumbers &&
                    bothInternal(d, static_cast<int>(k), earlier->second, numbers[k]))
                    continue;
                const std::string element =
                    std::string(kind.name) + " " + kind.keyword + " " + std::to_string(numbers[k]);
                const std::string own =
                    std::to_string(d) + " (TG " + std::to_string(subbasins[d]->tgCode) + ")";
                const std::string where =
                    earlier->second == d
                        ? "twice in routing description " + own
                        : "in routing descriptions " + std::to_string(earlier->second) + " (TG " +
                              std::to_string(subbasins[earlier->second]->tgCode) + ") and " + own;
                Fatal("FATAL: [" + ModuleName + "]: " + element + " stands " + where + ": every " +
                          kind.name + " needs a number of its own",
                      kind.code);
            }
        }
    }
}

// The runoff of a subbasin reaches an outlet only when a description routes it (as its own
// subbasin or as a tributary); any other subbasin's runoff would leave the balance unseen.
void RoutingModule::CheckEverySubbasinRouted() const
{
    // Gathers all such subbasins before failing, so that one run names them all.
    std::string unrouted;
    int count = 0;
    for (int index = 1; index <= n; ++index) {
        if (routingTarget[2][index] != 0 || routingTarget[1][index] != 0) continue;
        if (count++ > 0) unrouted += ", ";
        unrouted += std::to_string(static_cast<long>(zoneTable[index].zoneCode));
    }
    if (count > 0)
        Fatal("FATAL: " + std::to_string(count) + " subbasin(s) of the zone grid routed by no description of [" +
                  ModuleName + "] (neither TG nor tributary), their runoff would be lost: " + unrouted,
              42);
}

void RoutingModule::SetUpStatistics(StatisticRegistry* statisticRegistry, int registryCapacity)
{
    // Entries 0 to n are copied, and the statistic is given this copy instead of the zone table
    // itself.
    statisticZones.assign(zoneTable, zoneTable + n + 1);
    int errorCode = 0;
    statistic = std::make_unique<DischargeStatistic>(errorCode, log, statisticRegistry, registryCapacity, nullptr, 0, 0,
                                                     statisticZones.data(), abfrel[0], n, statisticCode, 5,
                                                     statisticFileName.c_str(), DefaultOutputDirectory, outputListCount,
                                                     outputListCodes);
    if (errorCode != 0) throw KelvoError(errorCode);

    FindSection("[output_interval]", true);
    for (int skip = 0; skip < 2; ++skip)
        if (!std::fgets(lineBuffer2, LineLength, ControlFile))
            ControlFileError("discharge unit (third line of [output_interval])", ModuleName.c_str());
    // Another value would write the discharges in mm under a title of an unknown measure.
    dischargeUnit = static_cast<int>(
        ReadCode(ControlFile, "discharge unit of [output_interval] for ", lineBuffer2, ValueRange::OneOf({0, 1})));
    const char* title = dischargeUnit == 0   ? "routed discharge [mm per subbasin] "
                        : dischargeUnit == 1 ? "routed discharge [ m3 per sec ] "
                                             : "routed discharge (unknown measure)";
    observedRegistryIndex = statistic->WriteHeader(title, ModuleName.c_str(), statisticRegistry, registryCapacity);

    const size_t rows = static_cast<size_t>(m) + 1;
    // Room for the subbasins and for the inflows and abstractions of all descriptions, which is
    // why the totals of the first pass are needed here.
    const size_t width = static_cast<size_t>(n + totalInflows + totalAbstractions + 3);
    inputData.assign(rows, std::vector<double>(width, 0.0));
    inputRows.clear();
    for (auto& row : inputData) inputRows.push_back(row.data());
    const int S = subIntervals;
    // One flat list of rows, with interval s of tracer row t at t * (S + 1) + s: for S = 4, t = 2
    // and s = 3 that is 13. The pointer tables below lead into it and stay valid only while it
    // keeps its size.
    subIntervalData.assign(rows * (S + 1), std::vector<double>(width, 0.0));
    subIntervalRows.assign(rows, std::vector<double*>(S + 1, nullptr));
    subIntervals_.assign(rows, nullptr);
    channelRows.assign(rows, std::vector<double*>(width, nullptr));
    channels.assign(rows, nullptr);
    for (size_t t = 0; t < rows; ++t) {
        for (int s = 0; s <= S; ++s) subIntervalRows[t][s] = subIntervalData[t * (S + 1) + s].data();
        subIntervals_[t] = subIntervalRows[t].data();
        channels[t] = channelRows[t].data();
    }
    simulated.assign(n + 1, 0.0);

    observed = std::make_unique<ObservedDischarge>(log, n, rSquareOffset);
    // An observed file that can't be opened is no error: the model runs on, but without values
    // there is nothing to substitute. The columns can be checked only when the file is open.
    if (!observed->Open(observedFileName, startDate[0], startDate[1], startDate[2], startDate[3]))
        substitution = 0;
    else
        CheckObservedColumns();
    // The subbasins were built before the observed file was tried, so they get the final setting
    // here.
    for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->substitution = substitution;
}
