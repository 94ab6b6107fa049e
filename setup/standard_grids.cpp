// The sections [zone_grid], [elevation_model] and [standard_grids]: the names and settings
// of the grids that describe the catchment, read into grid-memory entries 1, 2 and 3 on.
// No grid data are read here.
#include "setup/standard_grids.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/integer_reading.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "setup/model_settings.h"

namespace {

constexpr int ControlFileErrorCode = 17;
constexpr int NoFreeGridError = 12;
constexpr int OpenError = 28;
constexpr int CloseError = 11;
constexpr std::size_t MaxIdentifierLength = 100;
constexpr std::size_t MaxUnitLength = 99;
constexpr int TokenBufferSize = 4096;  // a token is read whole, then its length is checked
constexpr int LineBufferSize = 1200;   // the rest of a grid line: at most 1199 characters
// Standard grid i lies in entry i + 2; entries up to 999 can hold grids.
constexpr int MostStandardGrids = GridMemoryTable::GridMemorySize - 4;

std::string GridText(const char* format, int number)
{
    char text[256];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// The value of a key of a grid line: the text after the first "=" that follows its first
// occurrence, as a stream; absent when the key does not occur.
class KeyValues {
public:
    KeyValues(ModelSettings& settings, std::string rest, int number)
        : settings(settings), rest(std::move(rest)), number(number)
    {
    }

    bool Has(const char* key) const { return rest.find(key) != std::string::npos; }

    // Reads the values that follow the key's "=" into targets; a key without "=" or without
    // readable values is a control-file error naming the key and the grid.
    template <typename... Targets> void Read(const char* key, Targets&... targets)
    {
        const std::size_t at = rest.find(key);
        const std::size_t equals = rest.find('=', at);
        bool read = equals != std::string::npos;
        if (read) {
            std::istringstream stream(rest.substr(equals + 1));
            read = (Take(stream, key, targets) && ...);
        }
        if (!read) Unread(key);
    }

    // A file name: the whole text after the key's "=" up to the next key of the line
    // ("statfile = elevation zones.txt statcode = 2001" names "elevation zones.txt", its words
    // one blank apart): a name may hold blanks, and a word dropped from it would name another
    // file without a word.
    void ReadName(const char* key, std::string& target)
    {
        const std::size_t equals = rest.find('=', rest.find(key));
        std::string name, word;
        std::istringstream stream(equals == std::string::npos ? std::string() : rest.substr(equals + 1));
        while (stream >> word && !IsKeyWord(word)) name += name.empty() ? word : " " + word;
        if (name.empty()) Unread(key);
        target = name;
    }

private:
    // A key without "=" or without a readable value: a control-file error naming the key and the grid.
    void Unread(const char* key)
    {
        settings.ControlFileError(("\nerror reading the value of " + std::string(key) +
                                   " for standard grid " + std::to_string(number) + " in\n")
                                      .c_str(),
                                  settings.ModuleName.c_str());
    }

    static bool Take(std::istream& stream, const char*, std::string& target)
    {
        return static_cast<bool>(stream >> target);
    }

    // A word that starts the next key ("statcode", "statcode=2001").
    static bool IsKeyWord(const std::string& word)
    {
        static const char* const Keys[] = {"fillcode", "readcode", "defaultValue", "writecode", "outname",
                                           "statfile", "statcode", "periodicity",  "persistent"};
        const std::string key = word.substr(0, word.find('='));
        return std::find(std::begin(Keys), std::end(Keys), key) != std::end(Keys);
    }

    // A number fills its word up to a ";" that may close it, an integer also written "1.0":
    // ">>" would read "1,5" or "2x" as 1 and 2. A word that begins no number counts as unread.
    template <typename Number> bool Take(std::istream& stream, const char* key, Number& target)
    {
        std::string word;
        if (!(stream >> word)) return false;
        word.erase(std::min(word.find(';'), word.size()));
        constexpr bool whole = std::is_integral<Number>::value;
        double value = 0.0;
        const bool read = ParseNumber(word.c_str(), value) &&
                          (!whole || (value == std::floor(value) && value >= INT_MIN && value <= INT_MAX));
        if (!read && !BeginsNumber(word)) return false;
        if (!read)
            RefuseValue(settings.log, SectionPlace("[standard_grids]"),
                        std::string(key) + " of standard grid " + std::to_string(number), word,
                        whole ? "a whole number" : ValueRange::Finite().Text(), ControlFileErrorCode);
        target = static_cast<Number>(value);
        return true;
    }

    ModelSettings& settings;
    std::string rest;
    int number;
};

void RequireLength(ModelSettings& settings, const std::string& text, std::size_t most, const char* what, int number)
{
    if (text.size() <= most) return;
    settings.Fatal("FATAL: the " + std::string(what) + " " + text + " of standard grid " + std::to_string(number) +
                       " is longer than " + std::to_string(most) + " characters",
                   ControlFileErrorCode);
}

// Reads the one file name of [zone_grid] or [elevation_model] into entry index.
void ReadSingleGrid(ModelSettings& settings, const char* section, int index)
{
    settings.FindSection(section, true);
    char name[MaxFileNameLength + 1] = {};
    settings.ReadParameter(settings.ControlFile, "%s", name, " Name for ", settings.lineBuffer1);
    if (std::strlen(name) == MaxFileNameLength && settings.lineBuffer1[0] != '\0' &&
        !std::isspace(static_cast<unsigned char>(settings.lineBuffer1[0])))
        settings.Fatal("FATAL: file name too long in " + std::string(section) + ": " + name + settings.lineBuffer1,
                       ControlFileErrorCode);
    GridEntry& entry = settings.gridMemory[index];
    entry.fileName = ListedGridName(settings.InitialStateDirectory, settings.DefaultOutputDirectory, name);
    entry.identifier = section;
}

// The rest of the current line, at most 1199 characters.
std::string RestOfLine(FILE* file)
{
    char rest[LineBufferSize] = {};
    if (!std::fgets(rest, LineBufferSize, file)) rest[0] = '\0';
    return rest;
}

void ReadPeriodicity(KeyValues& keys, StandardGridControl& control, ModelSettings& settings, int number)
{
    if (!keys.Has("periodicity")) return;
    keys.Read("periodicity", control.periodCount, control.periodUnit, control.periodPosition);
    RequireLength(settings, control.periodUnit, MaxUnitLength, "periodicity unit", number);
    if (!keys.Has("persistent")) return;
    int flag = 1;
    keys.Read("persistent", flag);
    // A grid that returns to its values needs the number of steps after which it does.
    if (flag == 0) keys.Read("persistent", flag, control.persistSteps);
    if ((flag != 0 && flag != 1) || (flag == 0 && control.persistSteps < 1))
        settings.ControlFileError(GridText("\nerror reading persistent (0 and a number of steps above 0, or 1) for "
                                           "standard grid %d in\n",
                                           number)
                                      .c_str(),
                                  settings.ModuleName.c_str());
    control.persistent = flag == 1;
}

// Grid line number: file name, identifier and either a fill code (old style) or keys only.
void ReadGridLine(ModelSettings& settings, int number)
{
    FILE* file = settings.ControlFile;
    const int index = number + 2;
    GridEntry& entry = settings.gridMemory[index];
    StandardGridControl& control = settings.standardGrids[static_cast<std::size_t>(index)];

    std::vector<char> nameBuffer(TokenBufferSize), identifierBuffer(TokenBufferSize);
    char* name = nameBuffer.data();
    char* identifier = identifierBuffer.data();
    long oldFillcode = 0;
    const long position = std::ftell(file);
    const bool oldStyle =
        std::fscanf(file, "%4095s%4095s", name, identifier) == 2 &&
        settings.ScanInteger(file, oldFillcode, ("the fillcode of standard grid " + std::to_string(number)).c_str());
    int fillcode = static_cast<int>(oldFillcode);
    if (!oldStyle) {
        std::fseek(file, position, SEEK_SET);
        if (std::fscanf(file, "%4095s%4095s", name, identifier) != 2)
            settings.ControlFileError(GridText("\nerror reading a grid name or identifier %d in\n", number).c_str(),
                                      settings.ModuleName.c_str());
    }
    RequireLength(settings, name, MaxFileNameLength, "file name", number);
    RequireLength(settings, identifier, MaxIdentifierLength, "identifier", number);

    KeyValues keys(settings, RestOfLine(file), number);
    if (keys.Has("fillcode"))
        keys.Read("fillcode", fillcode);
    else if (!oldStyle)
        settings.ControlFileError(GridText("\nerror reading the fillcode for standard grid %d (found neither in old "
                                           "nor in new style standard grid definition) in\n",
                                           number)
                                      .c_str(),
                                  settings.ModuleName.c_str());
    int readcode = 1;
    const std::string fileName = ListedGridName(settings.InitialStateDirectory, settings.DefaultOutputDirectory, name);
    std::string outname = fileName;
    if (keys.Has("readcode")) keys.Read("readcode", readcode);
    if (keys.Has("defaultValue")) keys.Read("defaultValue", control.defaultValue);
    if (keys.Has("writecode")) keys.Read("writecode", control.writeCode);
    if (keys.Has("outname")) keys.ReadName("outname", outname);
    if (keys.Has("statfile")) keys.ReadName("statfile", control.statfile.emplace());
    if (keys.Has("statcode")) keys.Read("statcode", control.statcode);
    RequireLength(settings, outname, MaxFileNameLength, "output name", number);
    if (control.statfile) RequireLength(settings, *control.statfile, MaxFileNameLength, "statistics file", number);
    ReadPeriodicity(keys, control, settings, number);

    entry.fileName = fileName;
    entry.identifier = identifier;
    entry.fillcode = fillcode;
    entry.readcode = readcode;
    entry.outname = outname;
    entry.outnameOwned = 0;
    control.landuse = entry.identifier == "landuse";
    control.soilTypes = entry.identifier == "soil_types";
    control.irrigationCodes = entry.identifier == "irrigation_codes";

    GridEntry& zoneEntry = settings.gridMemory[1];
    for (const char* axis : {"latitude", "longitude"}) {
        if (entry.identifier != axis) continue;
        if (settings.log) *settings.log << "found " << axis << " grid on position: " << number << "[end-entry]";
        const bool latitude = axis[1] == 'a';
        (latitude ? zoneEntry.latitudePresent : zoneEntry.longitudePresent) = true;
        (latitude ? zoneEntry.latitudeIndex : zoneEntry.longitudeIndex) = index;
    }
}

}  // namespace

namespace standard_grids {

ControlFileReading::ControlFileReading(ModelSettings& object) : settings(object), outer(object.ControlFile)
{
    settings.ControlFile = std::fopen(settings.ControlFileName.c_str(), "r");
    if (settings.ControlFile) return;
    settings.ControlFile = outer;
    settings.Fatal("FATAL: error opening " + settings.ControlFileName, OpenError);
}

ControlFileReading::~ControlFileReading()
{
    if (settings.ControlFile) std::fclose(settings.ControlFile);
    settings.ControlFile = outer;
}

void ControlFileReading::Close()
{
    std::FILE* file = settings.ControlFile;
    settings.ControlFile = nullptr;
    if (file && std::fclose(file) != 0) settings.Fatal("FATAL: error closing " + settings.ControlFileName, CloseError);
}

}  // namespace standard_grids

void ModelSettings::ReadStandardGrids()
{
    standardGrids.clear();
    standardGrids.resize(3);
    settingsGridCount = 0;
    ReadSingleGrid(*this, "[zone_grid]", 1);
    ReadSingleGrid(*this, "[elevation_model]", 2);

    FindSection("[standard_grids]", true);
    const int count = static_cast<int>(ReadInteger(ControlFile, "couner/number of grids ", lineBuffer1));
    if (count < 1) return;
    if (count > MostStandardGrids)
        Fatal("FATAL: no free grid in memory,(max. " + std::to_string(GridMemoryTable::GridMemorySize - 1) + ")!",
              NoFreeGridError);
    standardGrids.resize(static_cast<std::size_t>(count) + 3);
    for (int i = 1; i <= count; ++i) ReadGridLine(*this, i);
    settingsGridCount = count;
}
