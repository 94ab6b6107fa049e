// Control-file reading primitives of every model object.
//
// A section is found by its header, the first blank-delimited word of a line; its values
// follow one per line, each read by one scanf conversion, and the rest of the line is
// comment. A "%s" or "%[" conversion without a width is read with a width of 1200, so its
// target must hold at least 1201 characters; it can never be overrun. The rest of a line
// goes into a line buffer of at least 1200 characters.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/modelobject.h"

namespace {

constexpr int LineBufferSize = 1200;      // fgets size: at most 1199 characters of a line
constexpr const char* TextWidth = "1200"; // width given to unbounded text conversions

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

void modelobject::ControlFileError(const char* what, const char* where)
{
    Fatal(std::string("FATAL: error in control file, ") + TextOrEmpty(what) + "; " +
              TextOrEmpty(where) + "not found!",
          17);
}

void modelobject::WriteError(const char* fileName, int number)
{
    Fatal(std::string("FATAL: write error ") + TextOrEmpty(fileName) + " ! (" +
              std::to_string(number) + ")",
          18);
}

void modelobject::ReadError(const char* fileName, int number)
{
    Fatal(std::string("FATAL: read error ") + TextOrEmpty(fileName) + " ! (" +
              std::to_string(number) + ")",
          19);
}

int modelobject::ReadParameter(FILE* file, const char* format, void* target, const char* what,
                               char* lineBuffer)
{
    const std::string bounded = BoundedFormat(format);
    const int converted = file ? std::fscanf(file, bounded.c_str(), target) : 0;
    if (converted != 1) UnreadValueError(file, what);
    ReadRestOfLine(file, lineBuffer);
    return converted;
}

void modelobject::UnreadValueError(FILE* file, const char* what)
{
    // Show the word that could not be read, as an entry of its own.
    if (log) *log << "--> In .\n  Next line in Kelvo control file: " << "[end-entry]";
    char word[1008] = {};
    if (file && std::fscanf(file, "%1007s", word) != 1) word[0] = '\0';
    if (log) *log << word << "[end-entry]";
    ControlFileError(what, ModuleName.c_str());
}

bool modelobject::ScanInteger(FILE* file, long& value, const char* what, long lowest, long highest)
{
    // Blanks, a sign and the digits after it, as "%d" takes them; the character after them
    // stays unread. Digits beyond the buffer are read too and make the value out of range.
    if (!file) return false;
    char digits[LineBufferSize + 1] = {};
    std::size_t length = 0;
    bool tooLong = false;
    int c = std::fgetc(file);
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    if (c == '+' || c == '-') {
        digits[length++] = static_cast<char>(c);
        c = std::fgetc(file);
    }
    bool any = false;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(file)) {
        any = true;
        if (length < LineBufferSize) digits[length++] = static_cast<char>(c);
        else tooLong = true;
    }
    if (c != EOF) std::ungetc(c, file);
    if (!any) return false;
    errno = 0;
    value = std::strtol(digits, nullptr, 10);
    if (tooLong || errno == ERANGE || value < lowest || value > highest)
        Fatal("FATAL: error in control file, " + (currentSection.empty() ? ModuleName : currentSection) + ": " +
                  digits + (tooLong ? "..." : "") + " is out of range for " + TextOrEmpty(what) + " (" +
                  std::to_string(lowest) + " to " + std::to_string(highest) + ")",
              17);
    return true;
}

long modelobject::ReadInteger(FILE* file, const char* what, char* lineBuffer, long lowest, long highest)
{
    long value = 0;
    if (!ScanInteger(file, value, what, lowest, highest)) UnreadValueError(file, what);
    if (lineBuffer) ReadRestOfLine(file, lineBuffer);
    return value;
}

int modelobject::ReadParameterPair(FILE* file, const char* format, void* target1, void* target2,
                                   const char* what, char* lineBuffer)
{
    const std::string bounded = BoundedFormat(format);
    const int converted = file ? std::fscanf(file, bounded.c_str(), target1, target2) : 0;
    if (converted < 2) ControlFileError(what, ModuleName.c_str());
    ReadRestOfLine(file, lineBuffer);
    return converted;
}

bool modelobject::FindSection(const char* header, bool required)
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

void modelobject::OpenControlFile(const std::string& failureText)
{
    ControlFile = std::fopen(ControlFileName.c_str(), "r");
    if (!ControlFile) Fatal(failureText + ControlFileName, 28);
}

void modelobject::CloseControlFile(const std::string& failureText)
{
    FILE* file = ControlFile;
    ControlFile = nullptr;
    if (file && std::fclose(file) != 0) Fatal(failureText + ControlFileName, 11);
}
