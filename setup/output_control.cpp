// Readers of the run-wide sections of the preprocessed control file: output control, output
// list, coordinates, meteorological variables, model time, the radiation-correction section
// and the sub-step count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "setup/day_of_year.h"
#include "setup/grid_value_ranges.h"
#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/value_range.h"
#include "framework/text_helpers.h"
#include "setup/model_settings.h"
#include "setup/nearest_key.h"

namespace {

constexpr int ControlFileErrorCode = 17;
constexpr int OpenError = 28;
constexpr int CloseError = 11;
constexpr int OutputListOrderError = 97;
constexpr std::size_t MaxDirectoryLength = 1200;
constexpr std::size_t MaxMeteoNameLength = 200;

// A control file opened by one reader and installed as the object's ControlFile while the
// reader works; the handle that was installed before comes back afterwards.
class ReaderFile {
public:
    ReaderFile(ModelObject& object, const std::string& name)
        : object(object), name(name), previous(object.ControlFile)
    {
        file = std::fopen(name.c_str(), "r");
        if (!file) object.Fatal("FATAL: Error opening " + name, OpenError);
        object.ControlFile = file;
    }
    ~ReaderFile()
    {
        if (file) std::fclose(file);
        object.ControlFile = previous;
    }
    ReaderFile(const ReaderFile&) = delete;
    ReaderFile& operator=(const ReaderFile&) = delete;

    void Close()
    {
        FILE* closing = file;
        file = nullptr;
        object.ControlFile = previous;
        if (std::fclose(closing) != 0) object.Fatal("FATAL: error closing " + name, CloseError);
    }

private:
    ModelObject& object;
    std::string name;
    FILE* previous;
    FILE* file = nullptr;
};


// Positional values that may be missing: a value that cannot be read leaves target alone;
// an integer outside the range of an int fails with 17 naming what it is.
void ReadOptionalValue(ModelObject& reader, FILE* file, int& target, const char* what)
{
    long value = 0;
    if (reader.ScanInteger(file, value, what)) target = static_cast<int>(value);
    SkipRestOfLine(file);
}

void ReadOptionalValue(ModelObject& reader, FILE* file, double& target, const char* what)
{
    double value = 0.0;
    if (reader.ScanReal(file, value, what)) target = value;
    SkipRestOfLine(file);
}

// Reads the next line without its line end; false at the end of the file.
bool ReadTextLine(FILE* file, std::string& line)
{
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    return any;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The first blank-separated word of text, empty when it has none.
std::string FirstWord(const std::string& text)
{
    const auto begin = std::find_if_not(text.begin(), text.end(), IsSpace);
    return std::string(begin, std::find_if(begin, text.end(), IsSpace));
}

// The text without the blanks, tabs and line end around it: a value read whole.
std::string Trimmed(const std::string& text)
{
    const auto begin = std::find_if_not(text.begin(), text.end(), IsSpace);
    const auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), IsSpace).base();
    return std::string(begin, end);
}

// An integer switch, the whole of text: 0 (and no word) is off, any other whole number on.
// A value that is no whole number ("yes", "1,5", "1x", "1 0") fails with 17 naming key and
// value: as a switch it would be off, or its second word dropped, without a word.
char SwitchValue(ModelObject& reader, const char* key, const std::string& text)
{
    const std::string word = Trimmed(text);
    if (word.empty()) return 0;
    long value = 0;
    const char* end = nullptr;
    const bool whole = ParseInteger(word.c_str(), value, &end, LONG_MIN, LONG_MAX) &&
                       (*end == '\0' || IsZeroFraction(end));
    if (!whole)
        RefuseValue(reader.log, SectionPlace("[output_interval]"), key, word, "a whole number", ControlFileErrorCode);
    return value != 0 ? 1 : 0;
}

// A directory key's value as a folder: "out" is meant as "out/", not as the start of every name.
std::string AsFolder(const std::string& word)
{
    return word.empty() || word.back() == '/' ? word : word + "/";
}

// The first line of file, up to the next section header, that holds one of keys; empty when
// none does.
template <std::size_t N>
std::string KeyLineBeforeNextSection(FILE* file, const char* const (&keys)[N])
{
    std::string line;
    while (ReadTextLine(file, line)) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (!line.empty() && line[0] == '[') break;
        for (const char* key : keys)
            if (line.find(key) != std::string::npos) return line;
    }
    return "";
}

// Years below 1000 are years of the twentieth century written short.
long FullYear(long year) { return year < 1000 ? year + 1900 : year; }

std::string DateText(long year, long month, long day, long hour)
{
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " " +
           std::to_string(hour) + "h";
}

}  // namespace

void ModelSettings::ReadOutputControl(const std::string& controlFileName, OutputControl& values)
{
    ReaderFile file(*this, controlFileName);
    values = OutputControl{};
    ReadOutputInterval(values);
    ReadOutputList(values);
    ReadCoordinates(values);
    ReadMeteoNames(values);
    file.Close();
}

void ModelSettings::ReadOutputInterval(OutputControl& values)
{
    FindSection("[output_interval]", true);
    values.progressInterval = static_cast<int>(ReadInteger(ControlFile, "output control", lineBuffer1));
    if (!DocumentedKeyRange("[output_interval]", "output control").Admits(values.progressInterval))
        Fatal("FATAL: error in control file, [output_interval]: invalid value " +
                  std::to_string(values.progressInterval) +
                  " for the output control (hours between step lines, at least 1)",
              ControlFileErrorCode);
    values.radiusWarning = 0;
    ReadOptionalValue(*this, ControlFile, values.radiusWarning, "the radius warning switch");
    if (values.radiusWarning != 0) values.radiusWarning = 1;
    int unused = 0;
    ReadOptionalValue(*this, ControlFile, unused, "the third value");
    ReadOptionalValue(*this, ControlFile, values.min_to_int_end, "min_to_int_end");
    values.min_to_int_end = std::max(values.min_to_int_end, 0.0);
    ReadOutputKeyLines();
}

// The key lines after the four values run up to an empty line or the end of the file. In a
// line, the first of the keys found decides; its value is the text after the first "=".
void ModelSettings::ReadOutputKeyLines()
{
    WriteAsciiGrids = WriteDoubleGrids = WriteNetcdfGrids = 0;
    SetDirectory(initialStateDirectory, InitialStateDirectory, std::string());
    SetDirectory(defaultOutputDirectory, DefaultOutputDirectory, std::string());
    static const char* const Keys[] = {"WriteAsciiGrids", "WriteDoubleGrids", "WriteNetcdfGrids",
                                       "InitialStateDirectory", "DefaultOutputDirectory"};
    std::string given[std::size(Keys)];  // the line that last gave each key
    std::string line;
    while (ReadTextLine(ControlFile, line)) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.find_first_not_of("\r") == std::string::npos) {
            // A blank line ends the key lines: a key line after it would be ignored without a word.
            const std::string later = KeyLineBeforeNextSection(ControlFile, Keys);
            if (!later.empty())
                Fatal("FATAL: error in control file, [output_interval]: the key line \"" + later +
                          "\" stands after a blank line, which ends the key lines",
                      ControlFileErrorCode);
            break;
        }
        const std::size_t equals = line.find('=');
        const std::string value = equals == std::string::npos ? line : line.substr(equals + 1);
        const auto key = std::find_if(std::begin(Keys), std::end(Keys),
                                      [&](const char* k) { return line.find(k) != std::string::npos; });
        if (key == std::end(Keys)) {
            WarnUnknownKey(log, "[output_interval]", FirstWord(line.substr(0, line.find('='))), line, Keys);
            continue;
        }
        std::string& earlier = given[key - std::begin(Keys)];
        if (!earlier.empty() && log)
            *log << "WARNING: [output_interval]: key " << *key << " is given twice, in the lines \"" << earlier
                 << "\" and \"" << line << "\"; the later one acts" << "[end-entry]";
        earlier = line;
        // A folder is the whole value ("out put/"): a name may hold blanks. Without "=", as ever,
        // the first word of the line.
        const std::string folder = equals == std::string::npos ? FirstWord(value) : Trimmed(value);
        switch (key - std::begin(Keys)) {
        case 0: WriteAsciiGrids = SwitchValue(*this, *key, value); break;
        case 1: WriteDoubleGrids = SwitchValue(*this, *key, value); break;
        case 2: WriteNetcdfGrids = SwitchValue(*this, *key, value); break;
        case 3:
            SetDirectory(initialStateDirectory, InitialStateDirectory, folder);
            break;
        case 4:
            SetDirectory(defaultOutputDirectory, DefaultOutputDirectory, folder);
            break;
        default: break;
        }
    }
}

// Keeps value as the directory, as a folder; an empty value leaves none.
void ModelSettings::SetDirectory(std::optional<std::string>& directory, const char*& baseDirectory,
                                 const std::string& value)
{
    const std::string word = AsFolder(value);
    if (word.size() > MaxDirectoryLength)
        Fatal("FATAL: error in control file, [output_interval]: directory longer than " +
                  std::to_string(MaxDirectoryLength) + " characters: " + word,
              ControlFileErrorCode);
    if (word.empty()) {
        directory.reset();
        baseDirectory = nullptr;
        return;
    }
    directory = word;
    baseDirectory = directory->c_str();
}

void ModelSettings::ReadOutputList(OutputControl& values)
{
    FindSection("[output_list]", true);
    const int count = static_cast<int>(ReadInteger(ControlFile, "number of subbasins in output list", lineBuffer1));
    values.outputListCount = std::max(count, 0);
    if (count < 1) return;
    std::vector<int> codes(1, 0);
    for (int i = 1; i <= count; ++i) {
        const int code = static_cast<int>(ReadInteger(ControlFile, "codes in output-list", lineBuffer1));
        if (i > 1 && code <= codes.back())
            Fatal("FATAL: \nError in control file: order of subbasin codes in output_list!\n"
                  "if output should be written for a specified set of subbasins,\n"
                  "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
                  "than the codes has to be arranged in ascendend order\n.look in [output_list]\n",
                  OutputListOrderError);
        codes.push_back(code);
    }
    values.outputListCodes = std::shared_ptr<int[]>(new int[codes.size()]);
    std::copy(codes.begin(), codes.end(), values.outputListCodes.get());
}

void ModelSettings::ReadCoordinates(OutputControl& values)
{
    FindSection("[coordinates]", true);
    // Clocks differ from the data's time by less than a day.
    double* const targets[] = {&values.latitude, &values.longitude, &values.referenceMeridian, &values.timeShift};
    const char* const keys[] = {"geographic latitude", "geographic longitude", "reference meridian",
                                "time shift of data time to lokal time"};
    for (int i = 0; i < 4; ++i)
        *targets[i] = ReadReal(ControlFile, keys[i], lineBuffer1, DocumentedKeyRange("[coordinates]", keys[i]));
}

void ModelSettings::ReadMeteoNames(OutputControl& values)
{
    FindSection("[meteo_data_count]", true);
    values.meteoCount = static_cast<int>(ReadInteger(ControlFile, "number of meteorological variables", lineBuffer1));
    if (values.meteoCount < 0)
        Fatal("FATAL: error in control file, [meteo_data_count]: invalid value " +
                  std::to_string(values.meteoCount) + " for the number of meteorological variables",
              ControlFileErrorCode);
    FindSection("[meteo_names]", true);
    values.meteoNames.assign(1, std::string());
    char name[MaxControlLineLength + 1] = {};
    for (int i = 1; i <= values.meteoCount; ++i) {
        ReadParameter(ControlFile, "%s", name, "names of meteorological variables", lineBuffer1);
        // The next section's head read as a name: the count is larger than the list.
        if (name[0] == '[')
            Fatal("FATAL: error in control file, [meteo_names]: " + std::to_string(i - 1) +
                      " names where [meteo_data_count] gives " + std::to_string(values.meteoCount) +
                      " (read the section head " + name + " as name " + std::to_string(i) + ")",
                  ControlFileErrorCode);
        if (std::strlen(name) > MaxMeteoNameLength)
            Fatal("FATAL: error in control file, [meteo_names]: name longer than " +
                      std::to_string(MaxMeteoNameLength) + " characters: " + name,
                  ControlFileErrorCode);
        // Each name is one interpolator with its own section and result grid.
        if (std::find(values.meteoNames.begin(), values.meteoNames.end(), name) != values.meteoNames.end())
            Fatal("FATAL: error in control file, [meteo_names]: " + std::string(name) +
                      " is given twice (name " + std::to_string(i) + ")",
                  ControlFileErrorCode);
        values.meteoNames.emplace_back(name);
    }
}

void ModelSettings::ReadModelTime()
{
    FindSection("[model_time]", true);
    startHour = ReadInteger(ControlFile, "starting hour in ", lineBuffer1);
    startDay = ReadInteger(ControlFile, "starting day in ", lineBuffer1);
    startMonth = ReadInteger(ControlFile, "starting month in ", lineBuffer1);
    startYear = ReadInteger(ControlFile, "starting year in ", lineBuffer1);
    endHour = ReadInteger(ControlFile, "end hour in ", lineBuffer1);
    endDay = ReadInteger(ControlFile, "and day in ", lineBuffer1);
    endMonth = ReadInteger(ControlFile, "end month in ", lineBuffer1);
    endYear = ReadInteger(ControlFile, "end year in ", lineBuffer1);

    // The date key orders dates only for hours 0..24.
    for (const long h : {startHour, endHour})
        if (h < 0 || h > 24)
            Fatal("FATAL: error in control file, [model_time]: invalid hour " + std::to_string(h) +
                      " (0 to 24)",
                  ControlFileErrorCode);
    startYear = FullYear(startYear);
    endYear = FullYear(endYear);
    // A day that the calendar does not have (30 February, 31 September, month 13) would
    // silently move the run; it is refused.
    CheckModelDate("start", startYear, startMonth, startDay);
    CheckModelDate("end", endYear, endMonth, endDay);
    if (DateKey(startYear, startMonth, startDay, startHour) > DateKey(endYear, endMonth, endDay, endHour))
        Fatal("FATAL: error in control file, [model_time]: the start " + DateText(startYear, startMonth, startDay, startHour) +
                  " lies after the end " + DateText(endYear, endMonth, endDay, endHour),
              ControlFileErrorCode);
    SetEndDate(endYear, endMonth, endDay, endHour);
}

void ModelSettings::CheckModelDate(const char* which, long year, long month, long day)
{
    if (month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(month, year)) return;
    Fatal("FATAL: error in control file, [model_time]: the " + std::string(which) + " date " +
              std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) +
              " does not exist (months 1 to 12, days 1 to the length of the month)",
          ControlFileErrorCode);
}

void ModelSettings::ReadRadiationCorrection() { FindSection("[radiation_correction]", true); }

int ModelSettings::ReadSubstepCount()
{
    ReaderFile file(*this, ControlFileName);
    subStepCount = 1;
    if (FindSection("[soil_surface_groundwater_substeps]", false))
        subStepCount = static_cast<int>(ReadInteger(
            ControlFile, "sub step counter from [soil_surface_groundwater_substeps] not found", lineBuffer1));
    // Every step runs this many sub-steps of soil, surface routing and groundwater.
    if (subStepCount != 1) CheckSectionValue("the sub step count", subStepCount, ValueRange::Count(1, MaxSubSteps));
    file.Close();
    return subStepCount;
}
