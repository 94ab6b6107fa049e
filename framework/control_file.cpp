// Control-file reading primitives of every model object, and the readers of one section
// value built on them.
//
// A section is found by its header, the first blank-delimited word of a line; its values
// follow one per line, each read by one scanf conversion ("%d" by the checked integer
// reader), and the rest of the line is comment. A "%s" or "%[" conversion without a width
// is read with a width of 1200, so its target must hold at least 1201 characters; it can
// never be overrun. The rest of a line goes into a line buffer of at least 1200 characters.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/control_file.h"
#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/model_object.h"
#include "framework/value_range.h"

namespace {

constexpr int LineBufferSize = 1200;      // fgets size: at most 1199 characters of a line
constexpr const char* TextWidth = "1200"; // width given to unbounded text conversions
constexpr const char* WholeNumber = "a whole number";

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// The format with a width of 1200 put into every "%s" and "%[" that has none.
std::string BoundedFormat(const char* format)
{
    std::string bounded;
    for (const char* p = TextOrEmpty(format); *p; ++p) {
        bounded += *p;
        if (*p != '%') continue;
        if (p[1] == '%') {
            bounded += *++p;
        } else if (p[1] == 's' || p[1] == '[') {
            bounded += TextWidth;
        }
    }
    return bounded;
}

// One conversion of a scanf format with the literal text before it ("%%" stays literal);
// text after the last conversion comes as a piece without conversion.
struct FormatPiece {
    std::string literal;
    std::string conversion;
};

std::vector<FormatPiece> PiecesOf(const char* format)
{
    std::vector<FormatPiece> pieces;
    std::string literal;
    for (const char* p = TextOrEmpty(format); *p; ++p) {
        if (*p != '%') {
            literal += *p;
        } else if (p[1] == '%') {
            literal += *p++;
            literal += *p;
        } else {
            // Flags, width and length, then the conversion character; "[" runs to its "]".
            const char* end = p + 1;
            while (*end && std::strchr("*0123456789hlLjzt", *end)) ++end;
            if (*end == '[') {
                end += end[1] == '^' ? 2 : 1;
                if (*end == ']') ++end;
                while (*end && *end != ']') ++end;
            }
            if (!*end) --end;
            pieces.push_back({literal, std::string(p, end + 1)});
            literal.clear();
            p = end;
        }
    }
    if (!literal.empty()) pieces.push_back({literal, ""});
    return pieces;
}

// Reads literal text of a format: blanks match any run of blanks, other text must match.
bool MatchLiteral(FILE* file, const std::string& literal)
{
    if (literal.find_first_not_of(" \t\n\r\f\v") == std::string::npos) {
        if (!literal.empty()) std::fscanf(file, " ");
        return true;
    }
    int matched = -1;
    std::fscanf(file, (literal + "%n").c_str(), &matched);
    return matched >= 0;
}

// The token of a number that a conversion read in part, and whether it was to be whole.
struct PartialNumber {
    std::string token;
    bool whole = false;
};

// A number conversion that stores its value ("%d", "%lf", ...); text, characters and
// suppressed conversions are none.
bool IsNumberConversion(const std::string& conversion)
{
    return conversion.find('*') == std::string::npos && std::strchr("diuoxXfFeEgGaA", conversion.back());
}

bool IsIntegerConversion(const std::string& conversion) { return std::strchr("diuoxX", conversion.back()); }

// The file position of the next character that is not a blank.
long AfterBlanks(FILE* file)
{
    std::fscanf(file, " ");
    return std::ftell(file);
}

// Reads the conversions of format into targets 0..count-1 in turn and returns how many were
// read, as fscanf does, but with every "%d" read by the checked integer reader, so that a
// value beyond the int range counts as unread, and with text conversions bounded. A number
// whose token goes on after it ("-0,0065", "3,5", "12abc") ends the reading with that token
// in partial; an integer written as "1.0" is read whole.
int ScanFormat(FILE* file, const char* format, void* const* targets, int count, PartialNumber& partial)
{
    if (!file) return 0;
    int converted = 0;
    const std::vector<FormatPiece> pieces = PiecesOf(format);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const FormatPiece& piece = pieces[k];
        if (piece.conversion.empty()) {
            MatchLiteral(file, piece.literal);
            break;
        }
        if (converted == count) break;
        if (!IsNumberConversion(piece.conversion)) {
            if (std::fscanf(file, BoundedFormat((piece.literal + piece.conversion).c_str()).c_str(),
                            targets[converted]) != 1)
                break;
            ++converted;
            continue;
        }
        if (!MatchLiteral(file, piece.literal)) break;
        const long start = AfterBlanks(file);
        const bool read = piece.conversion == "%d" ? ReadInt(file, *static_cast<int*>(targets[converted]))
                                                   : std::fscanf(file, piece.conversion.c_str(), targets[converted]) == 1;
        if (!read) break;
        const char next = k + 1 < pieces.size() && !pieces[k + 1].literal.empty() ? pieces[k + 1].literal[0] : '\0';
        partial.whole = IsIntegerConversion(piece.conversion);
        partial.token = UnreadNumberTail(file, start, partial.whole, next);
        if (!partial.token.empty()) break;
        ++converted;
    }
    return converted;
}

// The first of the converted targets 0..converted-1 whose floating-point conversion ("%lf",
// "%f", "%e", "%g" and their kin) read NaN or infinity, with its value; -1 when none did.
int FirstNonFinite(const char* format, void* const* targets, int converted, double& value)
{
    int index = 0;
    for (const FormatPiece& piece : PiecesOf(format)) {
        if (piece.conversion.empty() || index == converted) break;
        const char type = piece.conversion.back();
        if (piece.conversion.find('*') != std::string::npos) continue;
        if (std::strchr("fFeEgGaA", type)) {
            const bool isDouble = piece.conversion.find('l') != std::string::npos ||
                                  piece.conversion.find('L') != std::string::npos;
            value = isDouble ? *static_cast<double*>(targets[index]) : *static_cast<float*>(targets[index]);
            if (piece.conversion.find('L') != std::string::npos)
                value = static_cast<double>(*static_cast<long double*>(targets[index]));
            if (!std::isfinite(value)) return index;
        }
        ++index;
    }
    return -1;
}

// The key of a prompt such as "scaling factor for ": without trailing blanks and a trailing
// "for", "in" or "fuer".
std::string KeyOfPrompt(const char* what)
{
    std::string key = TextOrEmpty(what);
    key.erase(0, key.find_first_not_of(' '));
    auto trim = [&key] {
        while (!key.empty() && std::strchr(" \t:", key.back())) key.pop_back();
    };
    trim();
    for (const char* tail : {" for", " in", " fuer"}) {
        const std::size_t n = std::strlen(tail);
        if (key.size() > n && key.compare(key.size() - n, n, tail) == 0) {
            key.erase(key.size() - n);
            trim();
            break;
        }
    }
    return key;
}

// Reads the rest of the current line (the comment) into buffer, or into a scratch buffer
// when the caller gives none.
void ReadRestOfLine(FILE* file, char* buffer)
{
    char scratch[LineBufferSize];
    char* target = buffer ? buffer : scratch;
    target[0] = '\0';
    if (file && !std::fgets(target, LineBufferSize, file)) target[0] = '\0';
}

}  // namespace

void ModelObject::ControlFileError(const char* what, const char* where)
{
    Fatal(std::string("FATAL: error in control file, ") + TextOrEmpty(what) + "; " +
              TextOrEmpty(where) + "not found!",
          ControlFileErrorCode);
}

void ModelObject::WriteError(const char* fileName, int number)
{
    Fatal(std::string("FATAL: write error ") + TextOrEmpty(fileName) + " ! (" +
              std::to_string(number) + ")",
          18);
}

void ModelObject::ReadError(const char* fileName, int number)
{
    Fatal(std::string("FATAL: read error ") + TextOrEmpty(fileName) + " ! (" +
              std::to_string(number) + ")",
          19);
}

int ModelObject::ReadParameter(FILE* file, const char* format, void* target, const char* what,
                               char* lineBuffer)
{
    void* const targets[1] = {target};
    PartialNumber partial;
    const int converted = ScanFormat(file, format, targets, 1, partial);
    RefusePartialNumber(partial.token, partial.whole, what);
    if (converted != 1) UnreadValueError(file, what);
    RefuseNonFinite(format, targets, converted, what);
    ReadRestOfLine(file, lineBuffer);
    return converted;
}

void ModelObject::UnreadValueError(FILE* file, const char* what)
{
    // Show the word that could not be read, as an entry of its own.
    if (log) *log << "--> In .\n  Next line in Kelvo control file: " << "[end-entry]";
    char word[1008] = {};
    if (file && std::fscanf(file, "%1007s", word) != 1) word[0] = '\0';
    if (log) *log << word << "[end-entry]";
    ControlFileError(what, ModuleName.c_str());
}

bool ModelObject::ScanInteger(FILE* file, long& value, const char* what, long lowest, long highest)
{
    std::string digits;
    const long start = file ? AfterBlanks(file) : -1;
    if (!ReadIntegerText(file, digits)) return false;
    RefusePartialNumber(UnreadNumberTail(file, start, true), true, what);
    if (!ParseInteger(digits.c_str(), value, nullptr, lowest, highest))
        RefuseValue(log, SectionPlace(SectionName()), TextOrEmpty(what), digits,
                    std::to_string(lowest) + " to " + std::to_string(highest), ControlFileErrorCode);
    return true;
}

bool ModelObject::ScanReal(FILE* file, double& value, const char* what)
{
    if (!file) return false;
    const long start = AfterBlanks(file);
    std::string token;
    if (ReadNumber(file, value, token)) return true;
    // A word that is no number stays unread for the caller, who may take the value as absent.
    if (!BeginsNumber(token)) {
        std::fseek(file, start, SEEK_SET);
        return false;
    }
    RefusePartialNumber(token, false, what);
    return false;
}

int ModelObject::ScanReals(const std::string& text, const std::vector<double*>& values, const char* what,
                           std::size_t* end)
{
    if (end) *end = 0;
    if (text.empty() || values.empty()) return 0;
    std::string copy = text;
    std::unique_ptr<FILE, int (*)(FILE*)> line(fmemopen(copy.data(), copy.size(), "r"), &std::fclose);
    if (!line) return 0;
    int read = 0;
    for (double* value : values) {
        if (!ScanReal(line.get(), *value, what)) break;
        ++read;
        if (end) *end = static_cast<std::size_t>(std::ftell(line.get()));
    }
    return read;
}

std::string ModelObject::SectionName() const { return currentSection.empty() ? ModuleName : currentSection; }

void ModelObject::RefusePartialNumber(const std::string& partial, bool whole, const char* what)
{
    if (partial.empty()) return;
    RefuseValue(log, SectionPlace(SectionName()), KeyOfPrompt(what), partial,
                whole ? WholeNumber : ValueRange::Finite().Text(), ControlFileErrorCode);
}

void ModelObject::RefuseNonFinite(const char* format, void* const* targets, int converted, const char* what)
{
    double value = 0.0;
    if (FirstNonFinite(format, targets, converted, value) >= 0)
        RefuseValue(log, SectionPlace(SectionName()), KeyOfPrompt(what), ValueText(value),
                    ValueRange::Finite().Text(), ControlFileErrorCode);
}

double ModelObject::ReadReal(FILE* file, const char* what, char* lineBuffer, const ValueRange& range)
{
    double value = 0.0;
    ReadParameter(file, "%lf", &value, what, lineBuffer);
    return CheckSectionValue(what, value, range);
}

long ModelObject::ReadCode(FILE* file, const char* what, char* lineBuffer, const ValueRange& range)
{
    const long value = ReadInteger(file, what, lineBuffer, LONG_MIN, LONG_MAX);
    CheckSectionValue(what, static_cast<double>(value), range);
    return value;
}

double ModelObject::CheckSectionValue(const char* what, double value, const ValueRange& range) const
{
    return CheckValue(log, SectionPlace(SectionName()), KeyOfPrompt(what), value, range, ControlFileErrorCode);
}

long ModelObject::ReadInteger(FILE* file, const char* what, char* lineBuffer, long lowest, long highest)
{
    long value = 0;
    if (!ScanInteger(file, value, what, lowest, highest)) UnreadValueError(file, what);
    if (lineBuffer) ReadRestOfLine(file, lineBuffer);
    return value;
}

int ModelObject::ReadParameterPair(FILE* file, const char* format, void* target1, void* target2,
                                   const char* what, char* lineBuffer)
{
    void* const targets[2] = {target1, target2};
    PartialNumber partial;
    const int converted = ScanFormat(file, format, targets, 2, partial);
    RefusePartialNumber(partial.token, partial.whole, what);
    if (converted < 2) ControlFileError(what, ModuleName.c_str());
    RefuseNonFinite(format, targets, converted, what);
    ReadRestOfLine(file, lineBuffer);
    return converted;
}

bool ModelObject::FindSection(const char* header, bool required)
{
    const char* wanted = TextOrEmpty(header);
    bool found = false;
    if (ControlFile) {
        std::rewind(ControlFile);
        char word[LineBufferSize + 1];
        char rest[LineBufferSize];
        while (std::fscanf(ControlFile, "%1200s", word) == 1) {
            ReadRestOfLine(ControlFile, rest);
            // A header on the last line, with nothing after it, counts as missing.
            if (std::feof(ControlFile)) break;
            if (std::strcmp(word, wanted) == 0) {
                found = true;
                currentSection = wanted;
                break;
            }
        }
    }
    if (!found && required) ControlFileError(wanted, "(EOF)");
    return found;
}

void ModelObject::OpenControlFile(const std::string& failureText)
{
    ControlFile = std::fopen(ControlFileName.c_str(), "r");
    if (!ControlFile) Fatal(failureText + ControlFileName, 28);
}

void ModelObject::CloseControlFile(const std::string& failureText)
{
    FILE* file = ControlFile;
    ControlFile = nullptr;
    if (file && std::fclose(file) != 0) Fatal(failureText + ControlFileName, 11);
}

std::string ReadName(ModelObject& reader, const char* what)
{
    char name[LineBufferSize + 1] = {};
    reader.ReadParameter(reader.ControlFile, "%s", name, what, reader.lineBuffer1);
    return name;
}

int ReadInt(ModelObject& reader, const char* what)
{
    return static_cast<int>(reader.ReadInteger(reader.ControlFile, what, reader.lineBuffer1));
}

double ReadDouble(ModelObject& reader, const char* what)
{
    double value = 0.0;
    reader.ReadParameter(reader.ControlFile, "%lf", &value, what, reader.lineBuffer1);
    return value;
}
