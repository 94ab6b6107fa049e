// Reading of the soil model's sections: [unsatzon_model] with its subbasin table,
// [heat_transfer], [unsatzon_tuning], [permafrost], [LayeredSnowModel] and
// [LayeredSnowProperties].
#include "soil/soil_config.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "framework/control_file.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/integer_reading.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"
#include "setup/tables/soil_block_keys.h"
#include "setup/tables/soil_entry.h"
#include "framework/text_helpers.h"

namespace {

// The range of key of [unsatzon_model] in the table of documented ranges.
const ValueRange& Documented(const char* key) { return DocumentedKeyRange("[unsatzon_model]", key); }

// Characters in a text buffer, the terminating null included, so a name or a piece of a tuning
// line has at most 1200.
constexpr int NameSize = 1201;
constexpr int SubbasinTableError = 10;
// Failure code for a refused line or value of [unsatzon_tuning].
constexpr int ControlFileFault = 17;

// Storage constants below this many hours are taken as 0.001 hours (0.06 minutes).
constexpr double ShortestStorageHours = 0.001;

// Appended to the fatal messages of ReadSubbasinTable. The sample in it is laid out like the table
// itself: the line of codes first, then one line per parameter with one column for each listed
// code.
const char* const GroupExplanation =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND "
    "the last subbasin code have\nto be specified with all their parameters like this:\n(if the "
    "smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n"
    "0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the \nparameters "
    "of subbasin 1 will be assigned!";

const char* const ErrorHead = "FATAL: \n-----------------error------------\n";

// Discards what is left of the current line, its line end included, so that the next read starts
// on a new line. The end of the file ends it too.
void SkipLine(FILE* file)
{
    // An int and not a char, so that EOF stays distinct from every byte value.
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
}

// Reads a file name and its integer code with one call. The name goes through a local buffer
// because "%s" needs a char array, and is then copied into the string of the result.
NamedCode ReadNamePair(ModelObject& reader, const char* prompt)
{
    // Zeroed, so that the name is an empty string if nothing is stored in it.
    char name[NameSize] = {};
    NamedCode n;
    reader.ReadParameterPair(reader.ControlFile, "%s%d", name, &n.code, prompt, reader.lineBuffer1);
    n.name = name;
    return n;
}

// Indexed by SoilStatisticLine: ReadSoilSection uses the same i for the prompt and for
// p.statistics, so a new line must take the same place in both. An entry left out at the end would
// compile and leave a null prompt.
const char* const StatisticPrompts[SoilStatisticCount] = {
    "name of the QDRAINstatfiles in ", "name of the GWSTANDstatfiles in ",
    "name of the GWNstatfiles in ",    "name of the SB_1_statfiles in ",
    "name of the SB_2_statfiles in ",  "name of the ROOTstatfiles in ",
    "name of the INFEXstatfiles in ",  "name of the PONDstatfiles in ",
    "name of the QDstatfiles in ",     "name of the QIstatfiles in ",
    "name of the QBstatfiles in ",     "name of the Qgstatfiles in ",
    "name of the GWINstatfiles in ",   "name of the GWEXstatfiles in ",
    "name of the MACROstatfiles in ",  "name of the INFILTstatfiles in "};

// Indexed by SoilOutputLine; column 0 is the prompt for the name and column 1 that for the write
// code. The labels differ from the enumerators in places: row 0, "SB05", fills OutSB1, and row 1,
// "SB1_", fills OutSB2.
const char* const GridPrompts[SoilOutputCount][2] = {
    {"name of the SB05-Grids in ", "Writegrid SB05-Grid in   "},
    {"name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   "},
    {"name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   "},
    {"name of the Theta_stacks in ", "Writecode Theta in "},
    {"name of the hh-stacks in ", "Writecode hh in "},
    {"name of the hgeo-stacks in ", "Writecode hgeo  in "},
    {"name of the q_unten-stacks in ", "Writecode qunten in "},
    {"name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   "},
    {"name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   "},
    {"name of the GWN-Grids in ", "Writegrid GWN-Grid in   "},
    {"name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   "},
    {"name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   "},
    {"name of the saturation grid in ", "Writegrid Satt-Merker in "},
    {"name of the infiltration excess grid in ", "Writegrid INFEX in "},
    {"name of the QD-Grids in ", "Writegrid QD-Grid in   "},
    {"name of the QI-Grids in ", "Writegrid QI-Grid in   "},
    {"name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   "},
    {"name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   "},
    {"name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   "},
    {"name of the POND-Grids in ", "Writegrid POND-Grid in   "},
    {"name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   "},
    {"name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   "},
    {"name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   "},
    {"name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   "}};

// Indexed by SoilPointFile, in the order in which the names stand in the control file.
const char* const PointFilePrompts[PointFileCount] = {
    "Name of the Qbottom-file in ",  "Name of the Theta-file in ",
    "Name of the hhyd-file in ",     "Name of the Otherdata file in ",
    "Name of the etr-detail file in ", "Name of the interflow file in "};

// Checks values that ReadSoilSection has already stored in p. The indexes count from 1, and the
// pair 0 0 passes as "no control point".
void CheckControlPointAndMethod(ModelObject& reader, const SoilParameters& p)
{
    const std::string head = "FATAL: in modul unsatzon_model:\n";
    // 0 is let through here because it may belong to the pair 0 0. With 50 rows, row 51 fails at
    // once with 8, while row 0 goes on to the test of the pair below.
    if (p.controlRow < 0 || p.controlRow > reader.nrows)
        reader.Fatal(head + "row index (" + std::to_string(p.controlRow) +
                         ") for output-cell must be between 1 and " + std::to_string(reader.nrows) +
                         " (Input as row col) or 0 0 ",
                     8);
    // The same bounds for the column, with its own failure code 9.
    if (p.controlColumn < 0 || p.controlColumn > reader.ncols)
        reader.Fatal(head + "column index (" + std::to_string(p.controlColumn) +
                         ") for output-cell must be between 1 and " + std::to_string(reader.ncols) +
                         " (Input as row col) ",
                     9);
    // A point with only one of its two indexes 0 would name no cell of the raster.
    if ((p.controlRow == 0) != (p.controlColumn == 0)) {
        // Exactly one index is 0 here, so if it is not the row it is the column. The input "0 12"
        // fails with 8 and names the row, "12 0" fails with 9 and names the column.
        const bool rowMissing = p.controlRow == 0;
        reader.Fatal(head + (rowMissing ? "row" : "column") + " index (0) for output-cell must be between 1 and " +
                         std::to_string(rowMissing ? reader.nrows : reader.ncols) +
                         " (Input as row col) or 0 0 ",
                     rowMissing ? 8 : 9);
    }
    // The method is read without a range, so this is where other values are refused, before
    // ReadSoilSection uses it to decide whether the lines of method 3 follow.
    if (p.method != 2 && p.method != 3)
        reader.Fatal(head + "invalid method (" + std::to_string(p.method) +
                         ")\npossible values are:\n 2 for Finite Differences with fixed timestep\n 3 for "
                         "Finite Differences with dynamically calculated timestep\n",
                     91);
}

// Converts hours to minutes with a lower limit: 2 hours give 120, while 0 and a negative value
// both give 0.06. The result is therefore above 0 for every input.
double StorageMinutes(double hours)
{
    return hours >= ShortestStorageHours ? hours * 60.0 : ShortestStorageHours * 60.0;
}

// Reciprocal of the recession constant; a constant below 0 gives 0: a base flow that does not
// fall with the depth of the groundwater (0 itself is refused by its range).
double RecessionReciprocal(double value) { return value < 0.0 ? 0.0 : 1.0 / value; }

}  // namespace

// Reads the line of codes, then six parameter lines with one column per listed code. Meanwhile
// s.code holds marks: a positive code has a column of its own, -1 is a zone skipped by the list.
// Example: zones 1 to 4 have the codes 1, 3, 5, 8 and the list is "1 5 8". Zone 2 gets -1, and a
// kelsqd line "10 20 30" gives 600, 600, 1200, 1800 minutes.
void ReadSubbasinTable(ModelObject& reader, const SubbasinZones& zones, SubbasinParameters& s)
{
    const int n = zones.count;
    // One element more than there are zones, as index 0 is unused. Its 0.0 also gives the copy
    // from v[k - 1] a defined source at k = 1.
    for (std::vector<double>* v : {&s.kelsqd, &s.kelsqi, &s.channelDensity, &s.kelsqlat, &s.maxBaseflow,
                                   &s.SnowRunoff_fraction})
        v->assign(static_cast<std::size_t>(n) + 1, 0.0);
    // 0 means that the list has not touched the zone yet.
    s.code.assign(static_cast<std::size_t>(n) + 1, 0);
    // Without zones the tables keep just the unused index 0, and nothing is read from the file.
    if (n < 1) return;
    FILE* file = reader.ControlFile;
    // Index of a code, or 0 when the code is outside 0..largestCode, has no zone, or there is no
    // index table. The bounds are tested first because the code may come straight from the file.
    auto indexOf = [&](int code) {
        return code >= 0 && code <= zones.largestCode && zones.indexOfCode ? zones.indexOfCode[code] : 0;
    };
    const int c1 = zones.firstCode, cmax = zones.largestCode;
    // prev is the code listed before, from which gaps are measured; lastRead only serves the error
    // message and stays 0 until a code has been read.
    int prev = c1, lastRead = 0;
    for (;;) {
        // A code read in part ("2,5", "7x") is refused with its text.
        long code = 0;
        // The number is scanned over the full range of long and then limited to int here, so that
        // the cast below cannot change its value.
        if (!reader.ScanInteger(file, code, "the subbasin codes", LONG_MIN, LONG_MAX) || code < INT_MIN || code > INT_MAX)
            reader.Fatal(std::string(ErrorHead) + "error reading code[" + std::to_string(lastRead) + "] for " +
                             reader.ModuleName + GroupExplanation,
                         SubbasinTableError);
        const int c = static_cast<int>(code);
        lastRead = c;
        // A code must have a zone in the grid, as its index is used to write into the tables;
        // index 0 would hit the unused element.
        if (c < 1 || c > cmax || indexOf(c) == 0) {
            // The cause is in the zone grid as often as in the list: name it first.
            if (reader.log && reader.gridMemory && reader.gridMemory[1].fileName)
                *reader.log << "FATAL: the zone grid " << *reader.gridMemory[1].fileName << " has no cell of code "
                            << c << ", which the subbasin list of [" << reader.ModuleName << "] names[end-entry]";
            reader.Fatal(std::string(ErrorHead) + "error! there is no code " + std::to_string(c) + " (from " +
                             reader.ControlFileName + ") for a subbasin in " + reader.ModuleName +
                             GroupExplanation,
                         SubbasinTableError);
        }
        const int ic = indexOf(c), ip = indexOf(prev);
        s.code[ic] = c;
        // The list has jumped over zones. Going from index 1 to index 4 marks 2 and 3 with -1, and
        // each parameter line then gives them the value of the zone before. Neighbouring indexes
        // leave no gap.
        if (ic > ip + 1) {
            if (prev < c1 || (prev == c1 && s.code[1] <= 0)) s.code[ip] = c1;
            for (int k = ip + 1; k < ic; ++k) s.code[k] = -1;
        }
        // The largest code is the regular end of the list, which is why the explanation text
        // demands that the last code be given. The end of the line plays no part in this test.
        if (c >= cmax) break;
        prev = c;
    }
    // Drops any text after the last code, so that it is not taken for the first parameter value.
    SkipLine(file);

    // A storage constant is a time (short ones give the shortest storage); the recession
    // constant is the depth over which the base flow falls by 1/e, a reciprocal that 0 has
    // not; the base flow and the snow runoff share are refused out of their range. Stored
    // tables write a value below 0 for "not given" in the storage constants and the recession
    // constant: it takes what the constants take for it, with a WARNING (belowZero).
    struct Line {
        std::vector<double>* values;
        const char* name;
        // Applied after the range check, to the value as read; null stores the value unchanged.
        double (*convert)(double);
        // Text added to the end of the message when the value cannot be read.
        const char* tail;
        // Range of the value in the units of the control file, so hours for the storage constants
        // and not the minutes that are stored.
        ValueRange range;
        const char* belowZero;  // what a value below 0 gives, or null where it is refused
    };
    // The 0.06 min stated here are ShortestStorageHours times 60; both must change together.
    const char* shortest = "the shortest storage, 0.06 min, is taken";
    // The rows stand in the order of the lines in the control file. Moving a row would read the
    // values of one parameter into the table of another.
    const Line lines[] = {
        {&s.kelsqd, "kelsqd", StorageMinutes, "", ValueRange::NonNegative(), shortest},
        {&s.kelsqi, "kelsqi", StorageMinutes, "", ValueRange::NonNegative(), shortest},
        {&s.channelDensity, "channel network density", nullptr, "", Documented("channel network density"), nullptr},
        {&s.kelsqlat, "kelsqlat", RecessionReciprocal, "", Documented("kelsqlat"),
         "its reciprocal is taken as 0: the base flow does not fall with the depth of the groundwater"},
        {&s.maxBaseflow, "QB-Red.Faktor", nullptr, "\n", Documented("QB-Red.Faktor"), nullptr},
        {&s.SnowRunoff_fraction, "SnowRunoff_fraction", nullptr, "", Documented("SnowRunoff_fraction"), nullptr}};
    for (const Line& line : lines) {
        std::vector<double>& v = *line.values;
        // Must run upwards: a zone without a column copies the zone before it, which has to be
        // final by then. In this way one value passes through a whole run of skipped zones.
        for (int k = 1; k <= n; ++k) {
            // No column belongs to this zone, so nothing is read from the file. The copied value
            // has already been converted and must not be converted again.
            if (s.code[k] <= 0) {
                v[k] = v[k - 1];
                continue;
            }
            double value = 0.0;
            if (!reader.ScanReal(file, value, (std::string(line.name) + " of subbasin " + std::to_string(s.code[k])).c_str()))
                reader.Fatal(std::string(ErrorHead) + "error reading " + line.name + "[" +
                                 std::to_string(s.code[k]) + "] for " + reader.ModuleName + GroupExplanation +
                                 line.tail,
                             SubbasinTableError);
            const std::string key = std::string(line.name) + " of subbasin " + std::to_string(s.code[k]);
            // Such a value skips the range check and is left to convert: -1 gives 0.06 minutes for
            // kelsqd and 0 for kelsqlat. Minus infinity is not excused as "not given" and goes to
            // the check.
            if (value < 0.0 && line.belowZero && std::isfinite(value)) {
                if (reader.log)
                    *reader.log << "WARNING: " << reader.SectionName() << ": " << key << ": "
                                << ValueText(value) << " is below 0; " << line.belowZero << "[end-entry]";
            } else {
                reader.CheckSectionValue(key.c_str(), value, line.range);
            }
            // For kelsqlat a value of 4 is stored as 0.25, for kelsqd a value of 4 as 240.
            v[k] = line.convert ? line.convert(value) : value;
        }
        // A table whose first listed code is that of zone 2 gives zone 1 the first column.
        if (n >= 2 && s.code[1] <= 0) v[1] = v[2];
        // Each parameter has a line of its own; the text after its last column is dropped.
        SkipLine(file);
    }
    // Replaces the marks by the real zone codes, also for zones the list skipped. It has to come
    // after the parameter lines, which still need the marks to know which zones have a column.
    for (int code = cmax; code >= 1; --code)
        if (indexOf(code) >= 1 && indexOf(code) <= n) s.code[indexOf(code)] = code;
}

// Every read takes the next entry of the control file, so the order of the statements is the
// format of the section. Entries are read even when their switch is off, as with the clay
// conductivity, since the lines after them depend on the position.
void ReadSoilSection(ModelObject& reader, const SubbasinZones& zones, SoilParameters& p)
{
    p.method = ReadInt(reader, " methode of ");
    // Reads a switch that must be one of the listed numbers, using the line buffer shared by the
    // other reads.
    const auto code = [&](const char* what, const ValueRange& range) {
        return static_cast<int>(reader.ReadCode(reader.ControlFile, what, reader.lineBuffer1, range));
    };
    p.surfaceWaterMode = code(" surface water interaction parameter of ", ValueRange::OneOf({0, 1, 2}));
    p.pondSwitch = code(" pond parameter of ", ValueRange::OneOf({0, 1}));
    p.drainageSwitch = code(" drainage parameter of ", ValueRange::OneOf({0, 1}));
    p.claySwitch = code(" clay parameter ", ValueRange::OneOf({0, 1}));
    p.claySat =
        reader.ReadReal(reader.ControlFile, " k_sat. for clay  ", reader.lineBuffer1, Documented("k_sat. for clay"));
    WarnUnusualConductivity(reader.log, SectionPlace(reader.SectionName()), "k_sat. for clay", p.claySat);
    // The cold start divides the layer count by it.
    p.ini_gw_level =
        reader.ReadReal(reader.ControlFile, " ini_gw_level  ", reader.lineBuffer1, Documented("ini_gw_level"));
    for (int i = 0; i < SoilStatisticCount; ++i) p.statistics[i] = ReadNamePair(reader, StatisticPrompts[i]);
    // Name and write code are read by two calls here, while the statistics above take both with
    // one.
    for (int i = 0; i < SoilOutputCount; ++i) {
        p.grids[i].name = ReadName(reader, GridPrompts[i][0]);
        p.grids[i].code = ReadInt(reader, GridPrompts[i][1]);
    }
    reader.ReadParameterPair(reader.ControlFile, "%d%d", &p.controlRow, &p.controlColumn,
                             "control_row/column for control point in ", reader.lineBuffer1);
    for (int i = 0; i < PointFileCount; ++i) p.pointFiles[i] = ReadName(reader, PointFilePrompts[i]);
    // Placed after the point has been read and before the method decides about the last lines.
    CheckControlPointAndMethod(reader, p);
    ReadSubbasinTable(reader, zones, p.subbasins);
    p.storageReadCode = ReadInt(reader, "read control parameter for storage grids for ");
    p.storageFileName = ReadName(reader, "name of the storage content file ");
    // These entries are read for dynamic steps only; with method 2 the members keep their initial
    // values.
    if (p.method == 3) {
        // Later loops divide by it.
        p.minDynamicStep = reader.ReadReal(reader.ControlFile, "minimum dynamic time step in secounds ",
                                           reader.lineBuffer1, Documented("minimum dynamic time step in secounds"));
        p.substepsStatistic = ReadNamePair(reader, "name of the SUBSTEPSstatfiles in ");
        p.substepsGrid.name = ReadName(reader, "name of SUBSTEPS-Grids for ");
        p.substepsGrid.code = ReadInt(reader, "Writegrid SUBSTEPS-Grid in   ");
    }
}

void ReadHeatTransferSection(ModelObject& reader, HeatTransferParameters& h)
{
    h.heatSwitch = ReadInt(reader, "");
    // Switched off, the rest of the section stays unread and h keeps its initial values, which
    // CompleteForHeatTransfer can still draw on.
    if (h.heatSwitch <= 0) return;
    h.method = ReadInt(reader, " method of heat transfer modelling ");
    // This value and the next are read only to move past them; neither is stored.
    ReadInt(reader, "");
    ReadInt(reader, "");
    // The base temperature lies within the mean temperatures of the Earth's surface and its
    // lapse rate is one of K per m (-0.0065, not -6.5 per km); the material constants are
    // above 0; the heat steps bound the loops of the heat transfer and are divided by. The
    // factor of the freezing curves and dTModSEForStat have no documented range.
    double* const targets[] = {&h.dTModLowBoundBase, &h.dTModLapseRate, &h.dTModCDrySoil, &h.dTModRhoDrySoil,
                               &h.dTModLamDrySoil, &h.dTModKmin, &h.dTModLamWat, &h.dTModLamIce,
                               &h.dTModCWater, &h.dTModCIce20, &h.dTModCIce0, &h.dTModLatHeat,
                               &h.dTModRhoWater, &h.dTModFactor, &h.dTModSEForStat, &h.dTModShortestStep,
                               &h.dTModLongestStep, &h.dTModNFactorFreezing, &h.dTModNFactorThawing};
    // Runs parallel to targets, 19 entries each, in the order of the lines in the file. The loop
    // is bounded by this array, so a new key needs its target at the same place.
    const char* const keys[] = {"dTModLowBoundBase", "dTModLapseRate", "dTModCDrySoil", "dTModRhoDrySoil",
                                "dTModLamDrySoil", "dTModKmin", "dTModLamWat", "dTModLamIce",
                                "dTModCWater", "dTModCIce20", "dTModCIce0", "dTModLatHeat",
                                "dTModRhoWater", "dTModFactor", "dTModSEForStat", "dTModShortestStep",
                                "dTModLongestStep", "dTModNFactorFreezing", "dTModNFactorThawing"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        // Recognises the two exceptions by the address of their target. They accept any finite
        // number, and no documented range is looked up for them.
        const bool documented = targets[i] != &h.dTModFactor && targets[i] != &h.dTModSEForStat;
        *targets[i] = reader.ReadReal(reader.ControlFile, (" " + std::string(keys[i]) + " ").c_str(),
                                      reader.lineBuffer1,
                                      documented ? DocumentedKeyRange("[heat_transfer]", keys[i]) : ValueRange::Finite());
    }
    WarnUnusualConductivity(reader.log, SectionPlace(reader.SectionName()), "dTModKmin", h.dTModKmin);
    // Each step can lie within its own range while the pair is in the wrong order, so the two are
    // compared once both have been read.
    CheckOrdered(reader.log, SectionPlace(reader.SectionName()), "dTModShortestStep", h.dTModShortestStep,
                 "dTModLongestStep", h.dTModLongestStep, true, ModelObject::ControlFileErrorCode);
    h.temperatureFile = ReadName(reader, "Name of the temperature-file in ");
    h.thawDepthStatistic = ReadNamePair(reader, "name of the temperstatfiles in ");
    h.temperatureStack.name = ReadName(reader, "name of the temper-stacks in ");
    h.temperatureStack.code = ReadInt(reader, "Writecode temper in ");
    h.thawDepthGrid.name = ReadName(reader, "name of the thawdepth-grid (heat-tr.mod.) in ");
    h.thawDepthGrid.code = ReadInt(reader, "Writecode thawdepth (heat-tr.mod.) in ");
}

// Keys may come in any order. A key that does not occur leaves the value in t as it was, and for a
// repeated key the last line counts.
void ReadTuningSection(ModelObject& reader, SoilTuning& t)
{
    char line[NameSize];
    // The line that ends the block has been taken from the file by then, even if it is the header
    // of the next section, so reading goes on after it.
    while (std::fgets(line, sizeof line, reader.ControlFile)) {
        const char* text = line;
        while (*text == ' ' || *text == '\t') ++text;
        // An empty line (a bare line end) or the next section ends the block; a line with
        // text continues it, whichever its line end.
        if (*text == '\n' || *text == '\r' || *text == '\0' || *text == '[') break;
        const char* key = nullptr;
        double* target = nullptr;
        // The key is searched for anywhere in the line, not just at its start. A line that
        // contains both names counts as max_error.
        if (std::strstr(text, "max_error")) {
            key = "max_error";
            target = &t.max_error;
        } else if (std::strstr(text, "max_iterations")) {
            key = "max_iterations";
            target = &t.max_iterations;
        } else {
            // Other text, such as a remark, is passed over without a message and does not end the
            // block.
            continue;
        }
        // Copy of the line without its line end, for quoting in messages.
        std::string shown(text);
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        const char* equals = std::strchr(text, '=');
        double value = 0.0;
        const std::string place = SectionPlace("[unsatzon_tuning]") + ", line \"" + shown + "\"";
        // A line that names a key must also give a value: "max_error 0.001" is refused for want of
        // the '='. The test for it comes first, so that equals + 1 is not formed from a null
        // pointer.
        if (!equals || reader.ScanReals(equals + 1, {&value}, key) != 1) RefuseValue(reader.log, place, key, "no number", "a number after '='", ControlFileFault);
        *target = CheckValue(reader.log, place, key, value, DocumentedKeyRange("[unsatzon_tuning]", key),
                             ControlFileFault);
    }
}

// Only the last of the five entries is used. The four before it are read to bring the file to the
// right position.
double ReadPermafrostSection(ModelObject& reader)
{
    ReadInt(reader, "");
    ReadDouble(reader, "");
    ReadDouble(reader, "");
    char name[NameSize] = {};
    int code = 0;
    // The name and its code are discarded, but the format still needs somewhere to put them.
    reader.ReadParameterPair(reader.ControlFile, "%s%d", name, &code, "", reader.lineBuffer1);
    const double conductivity =
        reader.ReadReal(reader.ControlFile, "reduced k_sat (in m/s)", reader.lineBuffer1,
                        DocumentedKeyRange("[permafrost]", "reduced k_sat"));
    WarnUnusualConductivity(reader.log, SectionPlace(reader.SectionName()), "reduced k_sat", conductivity);
    return conductivity;
}

void ReadLayeredSnowSection(ModelObject& reader, LayeredSnowParameters& p)
{
    p.layeredSnowSwitch = ReadInt(reader, "");
    // With the switch at 0 or below, the other entries stay unread and p keeps its initial values.
    if (p.layeredSnowSwitch <= 0) return;
    p.method = ReadInt(reader, " method of layered snow model ");
    p.maxDensity1 = ReadDouble(reader, " dLayeredSnowMaxDensity");
    // Has the same prompt as the line before, so the two densities are told apart by their order
    // alone.
    p.maxDensity2 = ReadDouble(reader, " dLayeredSnowMaxDensity");
    p.dTOffsetFreshSnow = ReadDouble(reader, " dTOffsetFreshSnow");
    p.dDrainageDensitiySnow =
        reader.ReadReal(reader.ControlFile, " dDrainageDensitiySnow", reader.lineBuffer1,
                        DocumentedKeyRange("[LayeredSnowModel]", "dDrainageDensitiySnow"));
    // Liquid water held as a share of the layer's ice.
    p.dWaterHoldingCapacity =
        reader.ReadReal(reader.ControlFile, " dWaterHoldingCapacity", reader.lineBuffer1,
                        DocumentedKeyRange("[LayeredSnowModel]", "dWaterHoldingCapacity"));
    p.dSEeffectiveness = ReadDouble(reader, " dSEeffectiveness");
    p.dSEeffectivenessSoil = ReadDouble(reader, " dSEeffectivenessSoil");
    struct Stack {
        NamedCode* target;
        const char* name;
        const char* code;
    };
    // In the order of the control file, a name followed by its code for each row. The last row is
    // a grid, the others are stacks.
    const Stack stacks[] = {
        {&p.solid, "name of the SWES-stack in ", "Writecode swes-stack in "},
        {&p.liquid, "name of the SWEL-stack in ", "Writecode swel-stack in "},
        {&p.temperature, "name of the temperSnow-stack in ", "Writecode temperSnow-stack in "},
        {&p.theta, "name of the thetaSnow-stack in ", "Writecode thetaSnow-stack in "},
        {&p.hydraulicHeads, "name of the hhydSnow-stack in ", "Writecode hhydSnow-stack in "},
        {&p.geodeticHeights, "name of the hgeoSnow-stack in ", "Writecode hgeoSnow-stack in "},
        {&p.qDown, "name of the quSnow-stack in ", "Writecode quSnow-stack in "},
        {&p.thickness, "name of the thickSnow-stack in ", "Writecode thickSnow-stack in "},
        {&p.density, "name of the densSnow-stack in ", "Writecode densSnow-stack in "},
        {&p.upperIndex, "name of the upperIndexSnow_grid in ", "Writecode upperIndexSnow_writegrid in "}};
    for (const Stack& stack : stacks) {
        stack.target->name = ReadName(reader, stack.name);
        stack.target->code = ReadInt(reader, stack.code);
    }
}

namespace {
constexpr int SnowTypeError = 30;
}  // namespace

// Collects the text of each block up to its closing brace and has the entry parse it. Element 0
// carries the count, so that types are indexed from 1; a count of 0 returns that element alone.
std::vector<SoilEntry> ReadLayeredSnowTypes(ModelObject& reader)
{
    const int count = static_cast<int>(
        reader.ReadInteger(reader.ControlFile, "number of snow types", reader.lineBuffer1, 0, MaxSoilLayers));
    std::vector<SoilEntry> table(1);
    table[0].code = count;
    std::string line;
    for (int i = 1; i <= count; ++i) {
        // The reference holds until the table grows again, that is until the next pass. The
        // reference to the previous type is likewise taken only after this growth.
        SoilEntry& entry = table.emplace_back();
        entry.code = i;
        const bool read = ReadWholeLine(reader.ControlFile, line);
        // One of the three markers on the first line is enough. A blank line where a type should
        // begin has none of them and is refused too.
        if (!read || (line.find("MultipleHorizons") == std::string::npos && line.find("method") == std::string::npos &&
                      line.find('{') == std::string::npos))
            reader.Fatal("FATAL: entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. no "
                         "very-old-style soil table entries are allowed here\n\n",
                         SnowTypeError);
        // Starts with the line already read, so a block that opens and closes on one line needs no
        // further reading.
        std::string block = line;
        while (block.find('}') == std::string::npos) {
            // Without this test a missing brace would keep the loop running at the end of the
            // file.
            if (!ReadWholeLine(reader.ControlFile, line))
                reader.Fatal("FATAL: [LayeredSnowProperties]: the control file ends inside the block of snow type " +
                                 std::to_string(i) + " before its \"}\"\n" + block,
                             SnowTypeError);
            block += line;
        }
        entry.ReadSoilBlock(reader.log, block);
        WarnUnknownBlockKeys(reader.log,
                             "[LayeredSnowProperties] snow type " + std::to_string(entry.code) + " " + entry.name, block,
                             SoilBlockKeys(), KeyMatch::WholeWord);
        const SoilEntry& previous = table[i - 1];
        // Comparing neighbours is enough to make all counts equal: 5, 5, 6 fails at type 3. Type 1
        // is left out because element 0 before it is no snow type.
        if (i > 1 && entry.LayerCount != previous.LayerCount)
            reader.Fatal(
                "FATAL: the numbers of snow layers has to be equal for all snow types\n(here: snow type " +
                    std::to_string(entry.code) + ": " + std::to_string(entry.LayerCount) +
                    " layers, but snow type " + std::to_string(previous.code) + ": " +
                    std::to_string(previous.LayerCount) + " layers)\n\n",
                SnowTypeError);
    }
    return table;
}

// A negative value stands for "not given"; values of 0 and above are kept. The entry is changed in
// place.
void CompleteForHeatTransfer(SoilEntry& s, const HeatTransferParameters& heat)
{
    // Layers count from 1. The size tests let a property array be shorter than the layer count:
    // one of size 4 covers layers 1 to 3, and layer 4 is then passed over.
    for (int i = 1; i <= s.LayerCount; ++i) {
        if (i < static_cast<int>(s.DryDensity.size()) && s.DryDensity[i] < 0.0) s.DryDensity[i] = heat.dTModRhoDrySoil;
        if (i < static_cast<int>(s.DryHeatCapacity.size()) && s.DryHeatCapacity[i] < 0.0)
            s.DryHeatCapacity[i] = heat.dTModCDrySoil;
        if (i < static_cast<int>(s.DryThermalConduct.size()) && s.DryThermalConduct[i] < 0.0)
            s.DryThermalConduct[i] = heat.dTModLamDrySoil;
    }
    if (s.KMinFrozenSoil < 0.0) s.KMinFrozenSoil = heat.dTModKmin;
    // A loop of its own after the replacements, so that the tables are built when every layer has
    // its final values.
    for (int i = 1; i <= s.LayerCount; ++i) s.BuildFreezingCurveTables(i, heat.dTModFactor);
}
