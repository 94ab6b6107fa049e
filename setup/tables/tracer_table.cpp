// Reader of the tracer table in section [substance_transport].
//
// Every keyword of a tracer line is found by a plain search of the whole line, so the
// keywords may stand in any order; a line of another section read in place of a missing
// tracer line fails on its first missing keyword.
#include "setup/tables/tracer_table.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"

namespace {

constexpr int OpenError = 28;
constexpr int BadTracerLine = 56;
constexpr int CountError = 58;
constexpr int DuplicateNameError = 59;
constexpr int CloseError = 11;

constexpr double NotRadioactive = -9999.0;  // half-life of a tracer without decay
constexpr std::size_t NameLength = 3;
constexpr int LongestLine = 1200;  // characters of a tracer line, newline not counted

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads a decimal number as "%lf" does and moves position behind it; a non-finite number
// counts as unreadable.
bool ReadNumber(const char*& position, double& value)
{
    char* end = nullptr;
    const double number = DecimalStrtod(position, &end);
    if (end == position || !std::isfinite(number)) return false;
    value = number;
    position = end;
    return true;
}

// The next blank-delimited word; empty when only blanks are left.
std::string NextWord(const char* position)
{
    while (*position && IsBlank(*position)) ++position;
    const char* end = position;
    while (*end && !IsBlank(*end)) ++end;
    return std::string(position, end);
}

bool IsConcentrationMeasure(const std::string& word)
{
    return word == "mg/l" || word == "g/l" || word == "kg/kg" || word == "Kg/Kg";
}

// The keywords of one tracer line. Every failure is a "FATAL: " entry naming the tracer and
// code 56.
class TracerLine {
public:
    TracerLine(const MemoryHandling& owner, const char* text, int tracer, int tracerTotal)
        : owner(owner), text(text), tracer(std::to_string(tracer)), total(std::to_string(tracerTotal))
    {
    }

    // First up to three non-blank characters, A to Z in lower case, padded with "_".
    std::string Name() const
    {
        const char* position = text;
        while (*position && IsBlank(*position)) ++position;
        std::string name;
        for (; name.size() < NameLength && *position && !IsBlank(*position); ++position)
            name += *position >= 'A' && *position <= 'Z' ? static_cast<char>(*position - 'A' + 'a') : *position;
        name.resize(NameLength, '_');
        return name;
    }

    // 1 for word, 0 for negation (which contains word); ending closes the message for neither.
    int ReadFlag(const char* word, const char* negation, const char* ending) const
    {
        if (!Contains(word))
            Fail("FATAL: error reading parameters for tracer " + tracer + ":\n need a key word \"" + word +
                 "\" or \"" + negation + "\"\n(may be, the number of tracers (" + total + ") is wrong?" +
                 ending);
        return Contains(negation) ? 0 : 1;
    }

    // Half-life in days, written as "half_time = x d".
    double ReadHalfLife() const
    {
        const char* keyword = std::strstr(text, "half_time");
        if (!keyword)
            Fail("FATAL: error in tracer_info_table tracer " + tracer +
                 ": need a \"half_time = xxxx d\" sequence!");
        const char* equals = std::strchr(keyword, '=');
        if (!equals)
            Fail("FATAL: error reading half_time for tracer " + tracer + ": no \"half_time =\" found!");
        const char* position = equals + 1;
        double days = 0.0;
        const std::string unit = ReadMeasuredNumber("half_time", position, days) ? NextWord(position) : std::string();
        if (unit.empty()) Fail("FATAL: error reading half_time for tracer " + tracer);
        if (unit != "d")
            Fail("FATAL: error reading half_time for tracer " + tracer + ": no \"d\" for measure found!");
        if (!(days > 0.0))
            Fail("FATAL: error in half_time for tracer " + tracer + ": must be greater than 0!");
        return days;
    }

    // The number after "keyword ... ="; unreadableEnding closes the message for a bad number.
    double ReadConcentration(const char* keyword, const char* unreadableEnding) const
    {
        const char* position = ValueOf(keyword);
        double value = 0.0;
        // The number fills its word: "0,5" would be read as 0 (max_conc and half_time are
        // followed by their measure, which a tail such as ",5" is not).
        if (!ParseNumber(position, value)) {
            RefusedText(keyword, position);
            Fail("FATAL: error reading " + std::string(keyword) + " for tracer " + tracer + unreadableEnding);
        }
        return value;
    }

    // The number after "max_conc ... =", kept as written; the word after it must be a measure
    // (no word means kg/kg).
    double ReadMaxConcentration() const
    {
        const char* position = ValueOf("max_conc");
        double value = 0.0;
        if (!ReadMeasuredNumber("max_conc", position, value)) Fail("FATAL: error reading max_conc for tracer " + tracer);
        const std::string measure = NextWord(position);
        if (!measure.empty() && !IsConcentrationMeasure(measure))
            Fail("FATAL: error reading max_conc for tracer " + tracer +
                 ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: " +
                 measure);
        return value;
    }

    // The int right after "keyword =".
    int ReadCode(const char* keyword) const
    {
        const char* position = ValueAfterKey(keyword);
        long value = 0;
        const char* end = nullptr;
        if (!ParseInteger(position, value, &end) || !(*end == '\0' || IsBlank(*end))) {
            RefusedText(keyword, position);
            Fail("FATAL: error reading " + std::string(keyword) + " for tracer " + tracer + "!");
        }
        return static_cast<int>(value);
    }

    // The word right after "keyword =", at most 299 characters.
    std::string ReadText(const char* keyword) const
    {
        const std::string word = NextWord(ValueAfterKey(keyword));
        if (word.empty()) Fail("FATAL: error reading " + std::string(keyword) + " for tracer " + tracer + "!");
        if (word.size() > TracerTable::MaxTextLength)
            Fail("FATAL: error reading " + std::string(keyword) + " for tracer " + tracer + ": longer than " +
                 std::to_string(TracerTable::MaxTextLength) + " characters: " + word);
        return word;
    }

private:
    [[noreturn]] void Fail(const std::string& message) const { owner.Fatal(message, BadTracerLine); }
    // The text read for keyword, as an entry before the refusal.
    // The number at position, its measure after it with or without a blank ("3mg/l"): a
    // number that goes on ("3,5 mg/l", "3.5.1mg/l") or is not finite is named and unread.
    bool ReadMeasuredNumber(const char* keyword, const char*& position, double& value) const
    {
        const char* start = position;
        if (ReadNumber(position, value) && *position != ',' && *position != '.') return true;
        RefusedText(keyword, start);
        return false;
    }

    void RefusedText(const char* keyword, const char* position) const
    {
        if (owner.log)
            *owner.log << "FATAL: tracer " << tracer << ": " << keyword << " = " << NextWord(position)
                       << " is no number" << "[end-entry]";
    }

    bool Contains(const char* word) const { return std::strstr(text, word) != nullptr; }

    std::string NeedKeyword(const std::string& subject, const char* keyword) const
    {
        return "FATAL: error reading " + subject + " for tracer " + tracer + ":\nneed a key word \"" + keyword +
               " = xxxx\"";
    }

    // Position after the first "=" that follows the keyword, with any spacing between.
    const char* ValueOf(const char* keyword) const
    {
        const char* found = std::strstr(text, keyword);
        if (!found) Fail(NeedKeyword("parameters", keyword));
        const char* equals = std::strchr(found, '=');
        if (!equals)
            Fail("FATAL: error reading " + std::string(keyword) + " for tracer " + tracer + ": no \"" + keyword +
                 " =\" found!");
        return equals + 1;
    }

    // Position after the text keyword + " =" (exactly one blank before the "=").
    const char* ValueAfterKey(const char* keyword) const
    {
        const std::string key = std::string(keyword) + " =";
        const char* found = std::strstr(text, key.c_str());
        if (!found) Fail(NeedKeyword(keyword, keyword));
        return found + key.size();
    }

    const MemoryHandling& owner;
    const char* text;
    const std::string tracer;  // number of the tracer line, as the messages give it
    const std::string total;   // number of tracers of the section, as the messages give it
};

}  // namespace

TracerTable::TracerTable(int& errorCode, DiagnosticsLog* diagnostics,
                         const std::string& controlFileName, int& tracerCount,
                         TracerInfo*& tracers, char writeAscii, char writeDouble,
                         char writeNetcdf, const char* inputDirectory,
                         const char* outputDirectory)
    : ModelObject(diagnostics, controlFileName, writeAscii, writeDouble, writeNetcdf, inputDirectory,
                  outputDirectory)
{
    ModuleName = "tracer_ini";
    errorCode = 0;
    try {
        ReadTable();
        tracerCount = count;
        tracers = count > 0 ? table.data() : nullptr;
    } catch (const KelvoError& error) {
        CloseControlFile();
        errorCode = error.code();
    } catch (const std::exception&) {
        CloseControlFile();
        errorCode = OtherFailure;
    }
}

void TracerTable::DeleteModule()
{
    std::vector<TracerInfo>().swap(table);
    count = 0;
    ModelObject::DeleteModule();
}

void TracerTable::ReadTable()
{
    ControlFile = std::fopen(ControlFileName.c_str(), "rt");
    if (!ControlFile) Fatal("FATAL: error opening " + ControlFileName, OpenError);
    FindSection("[substance_transport]", true);
    const int tracerTotal = static_cast<int>(ReadCount());
    std::vector<TracerInfo> records = ReadTracers(tracerTotal);

    FILE* file = ControlFile;
    ControlFile = nullptr;
    if (std::fclose(file) != 0) Fatal("FATAL: error closing " + ControlFileName, CloseError);
    count = tracerTotal;
    table = std::move(records);
}

// Read as a long with "%li" (a leading 0 means octal, 0x hexadecimal), so that a number
// beyond the range of an int is refused instead of wrapping around.
long TracerTable::ReadCount()
{
    long tracerTotal = 0;
    ReadParameter(ControlFile, "%li", &tracerTotal, " number of tracers in ", lineBuffer1);
    if (tracerTotal > MaxTracers)
        Fatal("FATAL: not more than 9 tracer species are allowed at one time (they need a very lot of memory!), "
              "read here: " + std::to_string(tracerTotal),
              CountError);
    if (tracerTotal < 0)
        Fatal("FATAL: the number of tracers in [substance_transport] must not be negative, read here: " +
                  std::to_string(tracerTotal),
              CountError);
    return tracerTotal;
}

std::vector<TracerInfo> TracerTable::ReadTracers(int tracerTotal)
{
    std::vector<TracerInfo> records;
    if (tracerTotal == 0) return records;
    records.resize(static_cast<std::size_t>(tracerTotal) + 1);
    for (int i = 1; i <= tracerTotal; ++i) {
        if (log) *log << "reading parameters for tracer " << i << " ..." << "[end-entry]";
        ReadTracerLine(i);
        const TracerLine line(*this, lineBuffer2, i, tracerTotal);
        TracerInfo& record = records[i];
        record.name = line.Name();
        for (int k = 1; k < i; ++k) {
            if (records[k].name != record.name) continue;
            Fatal("FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #" + std::to_string(i) +
                      " and substance #" + std::to_string(k) +
                      " have the same\nfirst 3 chars (lowercase) in its name (" + record.name + " <-> " +
                      records[k].name + ")\n\n--------------------------------------------------\n",
                  DuplicateNameError);
        }
        record.radioactive = line.ReadFlag("radioactive", "non_radioactive", "\n");
        record.half_time = record.radioactive ? line.ReadHalfLife() : NotRadioactive;
        record.evaporating = line.ReadFlag("evaporating", "non_evaporating", "");
        record.min_conc = line.ReadConcentration("min_conc", "");
        record.max_conc = line.ReadMaxConcentration();
        record.soilini = line.ReadConcentration("soilini", "!");
        record.gwini = line.ReadConcentration("gwini", "!");
        record.statcode = line.ReadCode("statcode");
        record.gridcode = line.ReadCode("gridcode");
        record.path = line.ReadText("path");
        record.statext = line.ReadText("statext");
        record.gridext = line.ReadText("gridext");
        // Its grids and statistics files are named alike but for the extension (its first three
        // characters): with one extension the grids would be written over the statistics.
        if (record.statcode > 1000 && record.gridcode != 0 &&
            record.statext.substr(0, 3) == record.gridext.substr(0, 3))
            Fatal("FATAL: error reading parameters for tracer " + std::to_string(i) + ": statext " + record.statext +
                      " and gridext " + record.gridext +
                      " give its statistics and its grids one file name: one would overwrite the other",
                  BadTracerLine);
        if (log) *log << "done." << "[end-entry]";
    }
    return records;
}

// Reads the next line into lineBuffer2. The end of the file gives an empty line; a line
// longer than 1200 characters is refused rather than cut, as the cut would lose keywords or
// digits silently.
void TracerTable::ReadTracerLine(int tracer)
{
    static_assert(sizeof lineBuffer2 > LongestLine, "a tracer line and its terminator fit");
    char* line = lineBuffer2;
    if (!std::fgets(line, LongestLine + 1, ControlFile)) {
        line[0] = '\0';
        return;
    }
    if (std::strchr(line, '\n')) return;
    const int next = std::fgetc(ControlFile);
    if (next == EOF || next == '\n') return;
    Fatal("FATAL: error reading parameters for tracer " + std::to_string(tracer) + ": line longer than " +
              std::to_string(LongestLine) + " characters",
          BadTracerLine);
}

void TracerTable::CloseControlFile()
{
    if (!ControlFile) return;
    std::fclose(ControlFile);
    ControlFile = nullptr;
}
