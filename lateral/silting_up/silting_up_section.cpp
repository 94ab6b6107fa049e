// Reading of the section "[SiltingUpModel]": statistics and grid lines, the subbasin code list
// with the minimum rain pauses, the storage read code, the parameters of method 2 and the
// block "SiltingUpExpressions" of method 3.
#include "lateral/silting_up/silting_up_section.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/integer_reading.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "framework/zone_record.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr const char* GroupHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND "
    "the last subbasin code have\nto be specified with all their parameters like this:\n(if the "
    "smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n"
    "0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the \nparameters "
    "of subbasin 1 will be assigned!";
constexpr const char* ErrorHead = "FATAL: \n-----------------error------------\n";
constexpr const char* Keyword = "SiltingUpExpressions";
// Length of Keyword without its terminating null. strncmp compares just this many characters, and
// line + KeywordLength is the text behind the keyword, so both constants must change together.
constexpr std::size_t KeywordLength = 20;
// Counts the terminating null. The width in "%1200s" of the method line relies on it as well, so
// that a name always fits its buffer.
constexpr int LineSize = 1201;  // at most 1200 characters per read

// An empty text counts as white space too.
bool OnlyWhiteSpace(const std::string& text)
{
    return text.find_first_not_of(" \n\t\r") == std::string::npos;
}

// The method line: a lone integer (followed by white space or the line end) is the method;
// anything else holds the name and code of the disposition statistics.
void ReadMethodAndDispositionStatistics(ModelObject& reader, SiltingUpSection& s)
{
    const char* prompt = "name of the statistics for silting disposition SDISP ";
    char line[LineSize] = {};
    if (!std::fgets(line, LineSize, reader.ControlFile)) line[0] = '\0';
    int method = 0, consumed = 0;
    char name[LineSize] = {};
    int code = 0;
    const char* end = line;
    // "2" or "2 " is taken as the method, while "2abc.txt 1" goes to the other branch because a
    // letter follows the digits. The cast is needed because isspace is undefined for negative char
    // values.
    if (ParseInt(line, method, &end) && (*end == '\0' || std::isspace(static_cast<unsigned char>(*end)))) {
        s.method = static_cast<int>(reader.CheckSectionValue("the silting-up method", method, ValueRange::OneOf({1, 2, 3})));
        reader.ReadParameterPair(reader.ControlFile, "%s%d", name, &code, prompt, reader.lineBuffer1);
    } else {
        s.method = 1;
        double value = 0.0;
        // %n stores how many characters the name took and does not add to the result of sscanf, so
        // 1 means success. The code is then scanned from that position in the same line.
        if (std::sscanf(line, "%1200s%n", name, &consumed) != 1 || reader.ScanReals(line + consumed, {&value}, prompt) != 1)
            reader.ControlFileError(prompt, reader.ModuleName.c_str());
        // The code was scanned as a real. It is checked against the int range before the cast,
        // since converting a double outside that range is undefined.
        code = static_cast<int>(reader.CheckSectionValue(prompt, value, ValueRange::Count(INT_MIN, INT_MAX)));
    }
    s.statFileSDISP = name;
    s.statCodeSDISP = code;
}

// Returns 0 for a code outside the table. Zone indexes start at 1, so callers take 0 as "no such
// zone".
int ZoneIndex(const ModelObject& reader, int code)
{
    return code >= 0 && code <= reader.maxZoneCode ? reader.zoneIndexOfCode[code] : 0;
}

// Fills givenCodes so that ReadMinimumRainPauses knows which zones have a value of their own. With
// zone codes 1, 2, 3, 4 the list "1 3 4" gives 1, -1, 3, 4: zone 2 was skipped and takes over the
// value of zone 1.
void ReadCodeList(ModelObject& reader, SiltingUpSection& s)
{
    const int n = reader.zoneCount;
    // One element more than there are zones, because zone indexes run from 1 to n.
    s.givenCodes.assign(static_cast<std::size_t>(n) + 1, 0);
    s.minRainPause.assign(static_cast<std::size_t>(n) + 1, 0.0);
    const int firstCode = static_cast<int>(reader.zoneTable[1].zoneCode);
    const int maxCode = reader.maxZoneCode;
    int previous = firstCode;
    // Used in the error text only: the last code that was read, or 0 if the very first one fails.
    int lastRead = 0;
    for (;;) {
        // A code read in part ("2,5", "7x") is refused with its text.
        long code = 0;
        if (!reader.ScanInteger(reader.ControlFile, code, "the subbasin codes", LONG_MIN, LONG_MAX) ||
            code < INT_MIN || code > INT_MAX)
            reader.Fatal(std::string(ErrorHead) + "error reading code[" + std::to_string(lastRead) + "] for " +
                             reader.ModuleName + GroupHelp,
                         10);
        const int c = static_cast<int>(code);
        lastRead = c;
        // Must come before the index is used, since the code selects the element of givenCodes
        // that is written.
        if (c > maxCode || c <= 0 || ZoneIndex(reader, c) == 0)
            reader.Fatal(std::string(ErrorHead) + "error! there is no code " + std::to_string(c) + " (from " +
                             reader.ControlFileName + ") for a subbasin in " + reader.ModuleName + GroupHelp,
                         10);
        const int index = ZoneIndex(reader, c);
        const int previousIndex = ZoneIndex(reader, previous);
        s.givenCodes[index] = c;
        if (index > previousIndex + 1) {
            // True if the first zone was named or the list has already moved past it. Only the
            // zones strictly between the two codes are then marked as inheriting.
            if (previous > firstCode || (previous == firstCode && s.givenCodes[1] >= 1)) {
                for (int i = previousIndex + 1; i < index; ++i) s.givenCodes[i] = -1;
            } else {
                // The list began above the first zone: its first value holds from zone 1 on.
                s.givenCodes[previousIndex] = firstCode;
                // The upper bound includes the code just read, which overwrites its entry from
                // above. With zone codes 1 to 4 the list "3 4" gives 1, -1, -1, 4, so two codes
                // still ask for exactly two values and the first one covers zones 1 to 3.
                for (int i = previousIndex + 1; i <= index; ++i) s.givenCodes[i] = -1;
            }
        }
        previous = c;
        // The list has neither a count nor an end mark; the largest zone code closes it.
        if (c >= maxCode) break;
    }
}

// Goes through the zones in rising order, so an inherited value is already set when it is copied.
// For givenCodes 1, -1, 3, 4 and the values 2, 5, 1 the pauses become 2, 2, 5, 1.
void ReadMinimumRainPauses(ModelObject& reader, SiltingUpSection& s)
{
    for (int i = 1; i <= reader.zoneCount; ++i) {
        if (s.givenCodes[i] < 1) {
            s.minRainPause[i] = s.minRainPause[i - 1];
            continue;
        }
        const std::string key = "RainPause[" + std::to_string(s.givenCodes[i]) + "]";
        if (!reader.ScanReal(reader.ControlFile, s.minRainPause[i], key.c_str()))
            reader.Fatal(std::string(ErrorHead) + "error reading RainPause[" + std::to_string(s.givenCodes[i]) +
                             "] for " + reader.ModuleName + " (minimum rainpause)" + GroupHelp,
                         10);
        // Copied values skip this check because they passed it where they were read.
        reader.CheckSectionValue(key.c_str(), s.minRainPause[i], DocumentedKeyRange("[SiltingUpModel]", "RainPause"));
    }
}

void SkipRestOfLine(ModelObject& reader)
{
    char line[LineSize];
    if (!std::fgets(line, LineSize, reader.ControlFile)) line[0] = '\0';
}

// A statement is complete only at its ';', and text behind the last one is not appended. White
// space is dropped inside statements too: "X = 1; Y = 2;" gives "X=1" and "Y=2".
void AppendStatements(const std::string& body, std::vector<std::string>& expressions)
{
    std::string statement;
    for (const char c : body) {
        if (c == ';') {
            expressions.push_back(statement);
            statement.clear();
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            statement += c;
        }
    }
}

// Skips lines until one begins with the keyword, then collects text up to the closing bracket,
// which may lie several lines further down. A blank line before the keyword ends the search with
// code 402.
void ReadExpressionBlock(ModelObject& reader, SiltingUpSection& s)
{
    FILE* file = reader.ControlFile;
    const std::string where = " in control file \"" + reader.ControlFileName + "\"";
    s.expressions.clear();
    char line[LineSize] = {};
    bool haveLine = std::fgets(line, LineSize, file) != nullptr;
    for (;;) {
        bool taken = false;
        if (haveLine && std::strncmp(line, Keyword, KeywordLength) == 0) {
            std::string block = line;
            std::string rest = line + KeywordLength;
            // The opening bracket may stand on a later line as long as nothing but white space
            // lies between it and the keyword.
            while (block.find('{') == std::string::npos && !std::feof(file) && OnlyWhiteSpace(rest)) {
                if (!std::fgets(line, LineSize, file)) line[0] = '\0';
                block += line;
                rest = line;
            }
            if (std::feof(file) || block.find('{') == std::string::npos)
                reader.Fatal("FATAL: error looking for opening bracket \"{\" after \"SiltingUpExpressions\"" + where,
                             400);
            while (block.find('}') == std::string::npos && !std::feof(file)) {
                if (!std::fgets(line, LineSize, file)) line[0] = '\0';
                block += line;
            }
            // fgets also sets the end-of-file flag when the last line has no line end, so the line
            // with the closing bracket must be terminated by one.
            if (std::feof(file))
                reader.Fatal("FATAL: error looking for closing bracket \"}\" after \"SiltingUpExpressions\"" + where,
                             401);
            const std::size_t open = block.find('{');
            // For "SiltingUpExpressions{X=1;}" open is 20 and close is 25, which leaves the 4
            // characters "X=1;" as the body.
            const std::size_t close = block.find('}', open + 1);
            const std::string body =
                block.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            // A block without any ';' holds no statement and does not count as found; the search
            // goes on with the following line.
            if (body.find(';') != std::string::npos) {
                AppendStatements(body, s.expressions);
                taken = true;
            }
        }
        if (taken) return;
        const char* newline = std::strchr(line, '\n');
        if (!haveLine || std::feof(file) || !newline || newline == line)
            reader.Fatal("FATAL: no SiltingUpExpressios found (at least X, Y and Z must be initialized)" + where,
                         402);
        haveLine = std::fgets(line, LineSize, file) != nullptr;
    }
}

}  // namespace

// The values are recognised by their position, not by a key, so the order of these calls is the
// file format: moving one shifts every value behind it.
void ReadSiltingUpSection(ModelObject& reader, SiltingUpSection& s)
{
    FILE* file = reader.ControlFile;
    char* rest = reader.lineBuffer1;
    ReadMethodAndDispositionStatistics(reader, s);
    char name[LineSize] = {};
    reader.ReadParameterPair(file, "%s%d", name, &s.statCodeQDSU,
                             "name of the statistics for direct runoff from silting up model (QDSU) ", rest);
    s.statFileQDSU = name;
    // Same order as the elements of gridFileNames and gridWriteCodes.
    static const char* const gridNames[5] = {"silting-up-disposition-grid", "RAINPAUSE-grid", "EKIN-grid",
                                             "TSBB-grid", "QDSU-grid"};
    for (int g = 0; g < 5; ++g) {
        const std::string namePrompt = std::string("name of the ") + gridNames[g] + ", ";
        const std::string codePrompt = std::string("Writegrid for ") + gridNames[g] + ", ";
        reader.ReadParameter(file, "%s", name, namePrompt.c_str(), rest);
        s.gridFileNames[g] = name;
        s.gridWriteCodes[g] = static_cast<int>(reader.ReadInteger(file, codePrompt.c_str(), rest));
    }
    ReadCodeList(reader, s);
    // Drops whatever follows the largest code on its line; it would otherwise be read as the first
    // rain pause.
    SkipRestOfLine(reader);
    ReadMinimumRainPauses(reader, s);
    SkipRestOfLine(reader);
    s.storageReadCode = static_cast<int>(
        reader.ReadCode(file, "read control parameter for storage grids for ", rest, ValueRange::OneOf({0, 1})));
    // Method 1 reads nothing further and keeps the default parameters.
    if (s.method == 2) {
        silting_up::Parameters& p = s.parameters;
        // targets, prompts and keys share one index and must stay in the same order.
        double* targets[8] = {&p.A, &p.B, &p.C, &p.D, &p.E, &p.F, &p.G, &p.H};
        static const char* const prompts[8] = {
            "parameter A for method 2 (I_0) ", "parameter B for method 2 (I_inf) ",
            "parameter C for method 2 (I_inf) ", "parameter D for method 2 (I_inf) ",
            "parameter E for method 2 (C_v) ", "parameter F for method 2 (C_v) ",
            "parameter G for method 2 (C_v) ", "parameter H for method 2 (C_v) "};
        // I_0 = A, I_inf = B ... and C_v = E ... stay at 0 or above with A, B and E, and so does
        // the infiltration capacity between them; the others are exponents.
        static const char* const keys[8] = {"A", "B", nullptr, nullptr, "E", nullptr, nullptr, nullptr};
        // The counter hides the reference p of the same name; targets already holds the addresses,
        // so the values still reach s.parameters.
        for (int p = 0; p < 8; ++p)
            *targets[p] = reader.ReadReal(file, prompts[p], rest,
                                          keys[p] ? DocumentedKeyRange("[SiltingUpModel]", keys[p]) : ValueRange::Finite());
    } else if (s.method == 3) {
        ReadExpressionBlock(reader, s);
    }
}
