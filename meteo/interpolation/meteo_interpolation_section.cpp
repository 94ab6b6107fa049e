// The variable's section of the control file: method, input files, the method's parameter
// line, result and statistics files, bounds, limits and the scenario data.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/stations/station_value_bounds.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr int SectionError = 17;
constexpr int ScenarioRowError = 48;
constexpr int InputError = 49;
constexpr int ScenarioColumns = 14;

}  // namespace

// The next line of the control file, whole (any length), without its line end.
std::string MeteoInterpolation::ControlLine()
{
    std::string line;
    if (!ControlFile) return line;
    int c = 0;
    while ((c = std::fgetc(ControlFile)) != EOF && c != '\n') line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void MeteoInterpolation::ReadControlSection()
{
    OpenControlFile("FATAL: error opening ");
    try {
        ReadSectionValues();
    } catch (...) {
        std::fclose(ControlFile);  // the failure is the section's, not the closing's
        ControlFile = nullptr;
        throw;
    }
    CloseControlFile();
}

void MeteoInterpolation::ReadSectionValues()
{
    const std::string header = "[" + ModuleName + "]";
    FindSection(header.c_str(), true);
    method = static_cast<int>(ReadInteger(ControlFile,
                                          "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 "
                                          "[BIGRES] 7 [bicubic spline] 8 [SPLINERES] 9 [ReadGrid] 10 [EDR from "
                                          "station data] 11 [IDW + EDR from station data] 12 [Thiessen combines "
                                          "with elevation gradient] for ",
                                          lineBuffer1));
    stationFileCount = method == 6 || method == 8 ? 2 : 1;
    ReadStationFileLines();
    if (method >= 9 && method <= 12) {
        ReadMethodLine();
    } else {
        char fileName[MaxFileNameLength + 1] = {};
        ReadParameter(ControlFile, "%s", fileName, "name of the regression file in ", lineBuffer1);
        regressionInputs[1].fileName = fileName;
    }
    char text[MaxFileNameLength + 1] = {};
    ReadParameter(ControlFile, "%s", text, "name of the result grid in ", lineBuffer1);
    resultFileName = text;
    writeCode = static_cast<int>(ReadInteger(ControlFile, "grid write code for result grid in ", lineBuffer1));
    ReadParameter(ControlFile, "%lf", &scalingFactor, "scaling factor for ", lineBuffer1);
    CheckLapseRates();
    std::memset(text, 0, sizeof text);
    ReadParameterPair(ControlFile, "%s%d", text, &statisticCode, "name of the statistic result file in ",
                      lineBuffer1);
    statisticFileName = text;
    // The bound separates valid values from missing ones and dates the unread files: a
    // positive number within the range of dates.
    const auto documented = [](const char* key) -> const ValueRange& {
        return DocumentedKeyRange("[<variable name>]", key);
    };
    nodataBound = ReadReal(ControlFile, "nodata value in ", lineBuffer1, documented("nodata value"));
    nodataBoundInteger = static_cast<long>(nodataBound);
    // The weight is a power of the inverse distance (0: all stations alike); the ellipse of the
    // anisotropy is an axis direction and the ratio of its axes.
    idwWeight = ReadReal(ControlFile, "idw-weight in ", lineBuffer1, documented("idw-weight"));
    idwFraction = ReadReal(ControlFile, "fraction of idw on weighted interpolation (method 3)", lineBuffer1,
                           documented("fraction of idw on weighted interpolation"));
    maxDistance = ReadReal(ControlFile, "maximum distance in ", lineBuffer1, documented("maximum distance"));
    anisotropySlope = ReadReal(ControlFile, "slope of the main axis of the anisotropy ellipse in ", lineBuffer1,
                               documented("slope of the main axis of the anisotropy ellipse"));
    anisotropyRatio = ReadReal(ControlFile, "anisotropy b/a in ", lineBuffer1, documented("anisotropy b/a"));
    ReadParameter(ControlFile, "%lf", &lowerLimit, "lower limit of results in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &lowerReplacement,
                  "lower replacement for limit-exceeding results in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &upperLimit, "upper limit of results in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &upperReplacement,
                  "upper replacement for limit-exceeding results in ", lineBuffer1);
    // A lower limit above the upper one would replace every result.
    CheckOrdered(log, SectionPlace(SectionName()), "lower limit of results", lowerLimit, "upper limit of results",
                 upperLimit, true, ControlFileErrorCode);
    SzenUse = static_cast<int>(ReadInteger(ControlFile, "SzenUse in ", lineBuffer1));
    if (SzenUse == 1) ReadScenario();
}

void MeteoInterpolation::ReadStationFileLines()
{
    for (int j = 0; j < stationFileCount; ++j) {
        StationInput& input = stations[static_cast<std::size_t>(j)];
        input.controlLine = ControlLine();
        char token[MaxFileNameLength + 2] = {};
        if (std::sscanf(input.controlLine.c_str(), "%1201s", token) != 1)
            Fatal("FATAL: error reading station data file name nr. " + std::to_string(j) +
                      " for interpolation of " + ModuleName,
                  InputError);
        if (std::strlen(token) > MaxFileNameLength)
            Fatal("FATAL: station data file name nr. " + std::to_string(j) +
                      " for interpolation of " + ModuleName + " is longer than " +
                      std::to_string(MaxFileNameLength) + " characters",
                  InputError);
        input.fileName = token;
        input.extraColumns = 0;
        const std::size_t key = input.controlLine.find("AdditionalColumns=");
        if (key != std::string::npos) {
            const char* value = input.controlLine.c_str() + key + std::strlen("AdditionalColumns=");
            // The count ends at a blank: "2,5" or "2x" is no 2.
            const char* end = nullptr;
            if (!ParseInt(value, input.extraColumns, &end) || !(*end == '\0' || std::isspace(static_cast<unsigned char>(*end))) ||
                input.extraColumns < 0)
                Fatal("FATAL: error reading the number after \"AdditionalColumns=\" of station data "
                      "file nr. " + std::to_string(j) + " for interpolation of " + ModuleName,
                      InputError);
        }
    }
}

// The parameter line of methods 9 to 12.
void MeteoInterpolation::ReadMethodLine()
{
    const std::string line = ControlLine();
    if (method == 9) {
        double index = 0.0;  // the palette index of the threshold
        if (ScanReals(line, {&f1, &x1, &index, &f2, &x2}, "GIF mapping parameters") < 5)
            Fatal("FATAL: error reading the required 5 GIF-Mapping parameters f1 "
                  "(default=8.916787e-5), x1 (0.0767528404), threshold (127), f2 (default=6.00e-006), "
                  "x2 (0.098) for interpolation of " + ModuleName,
                  InputError);
        threshold = static_cast<int>(CheckSectionValue("threshold", index, ValueRange::Count(INT_MIN, INT_MAX)));
    } else if (method == 10 || method == 11) {
        double overlapSwitch = 0.0;
        const int got = ScanReals(line, {&lowerInversion, &upperInversion, &tolerance, &overlapSwitch, &clusterRange, &upperLapseRate},
                                  "regression parameters");
        if (got < 5)
            Fatal("FATAL: error reading the required 5 or 6 regression parameters <lower inversion> "
                  "<upper inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above upper "
                  "inversion>] for interpolation of " + ModuleName,
                  InputError);
        if (got == 5) upperLapseRate = -9999.0;
        overlap = static_cast<int>(CheckSectionValue("overlap", overlapSwitch, ValueRange::Count(INT_MIN, INT_MAX)));
    } else {
        std::size_t end = 0;
        const int got = ScanReals(line, {&lapseRate, &inversionHeight, &fixedUpperLapseRate}, "lapse rate", &end);
        if (got <= 0 || got == 2)
            Fatal("FATAL: error reading the required parameter \"lapse rate\" and/or optional "
                  "parameters inversion_hight and fix upper lapse rate for interpolation of " +
                      ModuleName,
                  InputError);
        if (got == 1) inversionHeight = fixedUpperLapseRate = -9999.0;
        char fourth[MaxFileNameLength + 1] = {};
        pType = got == 3 && std::sscanf(line.c_str() + end, "%1200s", fourth) == 1 && std::strstr(fourth, "P-type") ? 1 : 0;
    }
}

void MeteoInterpolation::CheckLapseRates()
{
    // The lapse rates of method 12 move the station values (in the units of the station file,
    // which the scaling factor turns into those of the variable) over the altitudes between
    // station and cell. A lapse rate that spans the whole range of the variable within 100 m
    // was written for another unit (K per km for K per m): it would move every value out of
    // the range and leave the cells without one.
    constexpr double ShortestSpan = 100.0;  // m
    const StationValueBounds bounds = BoundsOfVariable(ModuleName, 1.0);
    const double span = bounds.upper - bounds.lower;
    if (method != 12 || bounds.upperPerHour > 0.0 || !std::isfinite(span) || scalingFactor == 0.0) return;
    const double largest = span / std::fabs(scalingFactor) / ShortestSpan;
    const ValueRange range = ValueRange::Within(-largest, largest);
    CheckSectionValue("lapse rate", lapseRate, range);
    if (fixedUpperLapseRate > -9998.0) CheckSectionValue("fixed upper lapse rate", fixedUpperLapseRate, range);
}

void MeteoInterpolation::ReadScenario()
{
    SzenMeth = static_cast<int>(ReadInteger(ControlFile, "SzenMeth in ", lineBuffer1));
    if (SzenMeth == 5 || SzenMeth == 6) {
        for (int m = 1; m <= 12; ++m) {
            char name[MaxFileNameLength + 1] = {};
            if (std::fscanf(ControlFile, "%1200s", name) != 1)
                Fatal("FATAL: error in control file: scenario grid for month " + std::to_string(m) +
                          " in " + ModuleName +
                          " not found!\nThere have to be exactly 12 filenames after the sceario "
                          "application mode\nreferring to each of the 12 months if using scenario "
                          "method 5.\nHowever, if methods 0..4 are used, NO FILENAMES are allowed "
                          "there\n (for backwards compatibility reasons)",
                      SectionError);
            scenarioGridNames[static_cast<std::size_t>(m)] = name;
            ControlLine();
        }
        return;
    }
    SzenNum = static_cast<int>(ReadInteger(ControlFile, "SzenNum in ", lineBuffer1));
    ReadScenarioRows();
}

// SzenNum rows of fourteen numbers, read as a stream; the rest of the line holding the
// fourteenth is skipped. With SzenMeth 3 the monthly percentages become factors. The monthly
// values of a scenario that multiplies are factors of at least 0 (percentages of at least
// -100): a negative one would turn precipitation negative and mirror a temperature.
void MeteoInterpolation::ReadScenarioRows()
{
    const bool additive = SzenMeth == 1 || SzenMeth == 6;
    const char* const monthlyKey = SzenMeth == 3 ? "scenario percentage" : "scenario factor";
    const ValueRange& monthlyRange = SzenMeth == 3 ? DocumentedKeyRange("[<variable name>]", "scenario percentage")
                                                   : DocumentedKeyRange("[<variable name>]", "scenario factor");
    scenarioTable.assign(1, {});
    for (int r = 1; r <= SzenNum; ++r) {
        ScenarioRow row;
        for (int c = 1; c <= ScenarioColumns; ++c) {
            const std::string place = "row " + std::to_string(r) + ", column " + std::to_string(c);
            const std::string key = "scenario " + place;
            if (!ScanReal(ControlFile, row.column[c], key.c_str()))
                Fatal("FATAL: error! scenario-data row " + std::to_string(r) + ", column " +
                          std::to_string(c) + " in " + ModuleName + ": read error!",
                      ScenarioRowError);
            if (c < 3 || additive) continue;
            CheckSectionValue((monthlyKey + (" in " + place)).c_str(), row.column[c], monthlyRange);
            if (SzenMeth == 3) row.column[c] = row.column[c] / 100.0 + 1.0;
        }
        ControlLine();
        scenarioTable.push_back(row);
    }
}
