// Control-file reading primitives of every model object.
//
// A section is found by its header, the first blank-delimited word of a line; its values
// follow one per line, each read by one scanf conversion, and the rest of the line is
// comment. A "%s" or "%[" conversion without a width is read with a width of 1200, so its
// target must hold at least 1201 characters; it can never be overrun. The rest of a line
// goes into a line buffer of at least 1200 characters.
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

long modelobject::ReadInteger(FILE* file, const char* what, char* lineBuffer, long lowest, long highest)
{
    // The sign and digits that "%d" would take; what follows them is comment.
    char digits[LineBufferSize + 1] = {};
    if (!file || std::fscanf(file, " %1200[-+0123456789]", digits) != 1) UnreadValueError(file, what);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(digits, &end, 10);
    if (end == digits) UnreadValueError(file, what);
    if (errno == ERANGE || value < lowest || value > highest)
        Fatal("FATAL: error in control file, " + (currentSection.empty() ? ModuleName : currentSection) + ": " +
                  std::string(digits, static_cast<std::size_t>(end - digits)) +
                  " is out of range for " + TextOrEmpty(what) + " (" + std::to_string(lowest) + " to " +
                  std::to_string(highest) + ")",
              17);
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
