// The control-file preprocessor: rank 0 collects the symbols defined with "$set", then
// writes the control file next to itself under its name with ".$$$" appended, with every
// symbol replaced by its value, comments and the joiner "//" removed and the definition
// lines left out. Every process reads only that copy.
#include "setup/preprocessor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "framework/diagnostics_log.h"
#include "framework/text_form.h"
#include "framework/text_helpers.h"
#include "framework/grid_files.h"
#include "setup/model_settings.h"

namespace {

constexpr int ControlFileErrorCode = 17;
constexpr int OpenError = 28;
constexpr int CloseError = 11;

const std::string Rule = "-----------------------------------------------------------";

using FileHandle = FilePointer;

bool IsWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Characters of a processed line without the blank put in front and without its line end.
std::size_t ContentLength(const std::string& line)
{
    std::size_t length = line.empty() ? 0 : line.size() - 1;
    if (!line.empty() && line.back() == '\n' && length > 0) --length;
    return length;
}

// Reads one line, however long, with its line end (a last line may have none) into line, a
// blank put in front. False at the end of the file.
bool ReadLine(FILE* file, std::string& line)
{
    line.assign(1, ' ');
    int c = 0;
    while ((c = std::getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return line.size() > 1;
}

// The line as it stands in the file, for messages.
std::string Shown(const std::string& line)
{
    std::string shown = line.empty() ? line : line.substr(1);
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    return shown;
}

// The framed entry of a control-file line that cannot be preprocessed.
std::string LineMessage(const std::string& what, long lineNumber, const std::string& line)
{
    return "FATAL: \n" + Rule + "\npossible error in control file!\n" + what + " at line " +
           std::to_string(lineNumber) + ":\n" + Shown(line) + "\n\n" + Rule + "\n";
}

// A comment runs from the first "#" to the end of the line; the line end takes the place of
// the character before the "#" (the blank put in front of every line, for a whole-line
// comment).
void CutComment(std::string& line)
{
    const std::size_t hash = line.find('#');
    if (hash == std::string::npos) return;
    line.erase(hash - 1);
    line += '\n';
}

// True when a value stands directly before the first "#" of the line: cutting the comment
// takes its last character.
bool ValueTouchesComment(const std::string& line)
{
    const std::size_t hash = line.find('#');
    return hash != std::string::npos && hash > 1 && !IsWhiteSpace(line[hash - 1]);
}


// The symbol token that starts at the "$" at position dollar: up to white space, and cut at
// "//" and at ";".
std::string SymbolToken(const std::string& line, std::size_t dollar)
{
    std::size_t end = dollar + 1;
    while (end < line.size() && !IsWhiteSpace(line[end])) ++end;
    std::string token = line.substr(dollar, end - dollar);
    token = token.substr(0, token.find("//"));
    return token.substr(0, token.find(';'));
}

// True when the value of symbol index names that very symbol again.
bool RefersToItself(const SymbolTable& symbols, std::size_t index, std::size_t count)
{
    const std::string& value = symbols.values[index];
    for (std::size_t dollar = value.find('$'); dollar != std::string::npos;
         dollar = value.find('$', dollar + 1))
        if (symbols.Find(SymbolToken(value, dollar), count) == index) return true;
    return false;
}

void DeleteJoiners(std::string& line)
{
    for (std::size_t joiner = line.find("//"); joiner != std::string::npos; joiner = line.find("//", joiner))
        line.erase(joiner, 2);
}

// Values that are numbers, also infinities and not-a-numbers, are not compared with others.
bool IsNumericValue(const std::string& value)
{
    for (const char* special : {"inf", "nan", "INF", "NAN", "Inf", "Nan"})
        if (value.find(special) != std::string::npos) return true;
    char* end = nullptr;
    std::strtod(value.c_str(), &end);
    return end != value.c_str() && *end == '\0';
}

// The first n blank-separated words of text.
std::vector<std::string> Words(const std::string& text, std::size_t n)
{
    std::vector<std::string> words;
    std::size_t position = 0;
    while (words.size() < n) {
        while (position < text.size() && IsWhiteSpace(text[position])) ++position;
        if (position == text.size()) break;
        const std::size_t start = position;
        while (position < text.size() && !IsWhiteSpace(text[position])) ++position;
        words.push_back(text.substr(start, position - start));
    }
    return words;
}

// The section header that a processed line starts with ("[name]" as its first word), empty
// for other lines.
std::string SectionHeader(const std::string& line)
{
    const std::vector<std::string> words = Words(line, 1);
    if (words.empty() || words[0].size() < 2 || words[0].front() != '[' || words[0].back() != ']') return {};
    return words[0];
}

}  // namespace

std::string PreprocessedName(const std::string& controlFileName) { return controlFileName + ".$$$"; }

std::string ControlFileDirectory(const std::string& controlFileName)
{
    const std::size_t slash = controlFileName.rfind('/');
    if (slash == std::string::npos) return "./";
    std::string folder;
    for (std::size_t i = 0; i <= slash; ++i)
        if (controlFileName[i] != '/' || folder.empty() || folder.back() != '/') folder += controlFileName[i];
    return folder;
}

std::size_t SymbolTable::Find(const std::string& name, std::size_t count) const
{
    for (std::size_t i = 1; i <= count && i < names.size(); ++i)
        if (names[i] == name) return i;
    return !names[0].empty() && names[0] == name ? 0 : None;
}

void ModelSettings::FreeCompileBuffers() { compileBuffers.reset(); }

std::string& ModelSettings::ReplaceSymbols(std::string& line, long lineNumber, const SymbolTable& symbols,
                                           std::size_t count)
{
    CutComment(line);
    if (line.find("$set") != std::string::npos) return line;
    // Values hold no symbols of their own, so every replacement uses up one "$" of the line;
    // more replacements than a line has characters mean symbols that expand without end.
    std::size_t replacements = 0;
    for (std::size_t dollar = line.find('$'); dollar != std::string::npos; dollar = line.find('$')) {
        const std::size_t index = symbols.Find(SymbolToken(line, dollar), count);
        if (index == SymbolTable::None) Fatal(LineMessage("undefined symbol", lineNumber, line), ControlFileErrorCode);
        if (RefersToItself(symbols, index, count))
            Fatal(LineMessage("symbol " + symbols.names[index] + " refers to itself", lineNumber, line),
                  ControlFileErrorCode);
        if (++replacements > MaxControlLineLength)
            Fatal(LineMessage("symbols expand without end", lineNumber, line), ControlFileErrorCode);
        line.replace(dollar, symbols.names[index].size(), symbols.values[index]);
        if (ContentLength(line) >= MaxControlLineLength)
            Fatal(LineMessage("line longer than " + std::to_string(MaxControlLineLength) +
                                  " characters after substitution",
                              lineNumber, line),
                  ControlFileErrorCode);
    }
    DeleteJoiners(line);
    return line;
}

void ModelSettings::DefineSymbol(long lineNumber)
{
    SymbolTable& symbols = compileBuffers->symbols;
    const std::string& line = compileBuffers->line;
    const std::vector<std::string> words = Words(line, 5);
    if (words.size() < 4)
        Fatal(LineMessage("incomplete symbol definition (expected: $set name = value)", lineNumber, line),
              ControlFileErrorCode);
    // The value is the fourth word: a second word (not a comment) would be dropped unseen.
    if (words.size() == 5 && words[4][0] != '#')
        Fatal(LineMessage("the value of symbol " + words[1] + " is more than one word (" + words[3] + " " +
                              words[4] + "): a value holds no blank",
                          lineNumber, line),
              ControlFileErrorCode);
    if (symbols.Count() >= SymbolTable::Capacity)
        Fatal(LineMessage("more than " + std::to_string(SymbolTable::Capacity) + " symbols", lineNumber,
                          line),
              ControlFileErrorCode);
    const std::string& name = words[1];
    // A name defined twice keeps both definitions; the first one is used.
    const std::size_t earlier = symbols.Find(name, symbols.Count());
    if (earlier != SymbolTable::None && earlier != 0 && log)
        *log << "WARNING: control file line " << lineNumber << ": symbol " << name << " was defined before, at line "
             << symbols.lines[earlier] << "; the definition at line " << symbols.lines[earlier] << " acts"
             << "[end-entry]";
    if (name.size() > SymbolTable::MaxTextLength)
        Fatal(LineMessage("symbol name longer than " + std::to_string(SymbolTable::MaxTextLength) +
                              " characters",
                          lineNumber, line),
              ControlFileErrorCode);

    // The value is expanded with the symbols defined before it; the new symbol takes part
    // only so that a value naming its own symbol is refused.
    symbols.names.push_back(name);
    symbols.values.push_back(words[3]);
    symbols.lines.push_back(lineNumber);
    std::string value = " " + words[3];
    ReplaceSymbols(value, lineNumber, symbols, symbols.Count());
    value.erase(0, 1);
    value.erase(std::min(value.find('\n'), value.size()));
    if (value.empty())
        Fatal(LineMessage("symbol " + name + " without a value", lineNumber, line), ControlFileErrorCode);
    if (value.size() > SymbolTable::MaxTextLength)
        Fatal(LineMessage("value of symbol " + name + " longer than " +
                              std::to_string(SymbolTable::MaxTextLength) + " characters",
                          lineNumber, line),
              ControlFileErrorCode);
    symbols.values.back() = value;

    if (IsNumericValue(value) || !log) return;
    for (std::size_t i = 1; i < symbols.Count(); ++i) {
        if (symbols.values[i] != value) continue;
        *log << "INFO: \n------------------------ WARNING --------------------------"
             << "\npossible error in control file!\n"
             << "content of symbol " << symbols.names[i] << " is the same as symbol " << name
             << ", \n (which is: " << value << ").\n"
             << "this may lead to collusions!"
             << "\n" << Rule << "\n"
             << "[end-entry]";
    }
}

void ModelSettings::CollectSymbols(FILE* input, const std::string& inputName)
{
    std::string& line = compileBuffers->line;
    std::string withoutComment;
    for (long lineNumber = 1; ReadLine(input, line); ++lineNumber) {
        // A comment is removed before the line is read: its text does not count.
        withoutComment = line;
        CutComment(withoutComment);
        if (ContentLength(withoutComment) >= MaxControlLineLength)
            Fatal(LineMessage("line longer than " + std::to_string(MaxControlLineLength) + " characters",
                              lineNumber, line),
                  ControlFileErrorCode);
        if (line[1] == '#' || line.find("$set") == std::string::npos) continue;
        DefineSymbol(lineNumber);
    }
    if (std::ferror(input)) ReadError(inputName.c_str(), 1);
}

void ModelSettings::WritePreprocessed(FILE* input, const std::string& inputName, FILE* output,
                                      const std::string& outputName)
{
    const SymbolTable& symbols = compileBuffers->symbols;
    std::string& line = compileBuffers->line;
    std::map<std::string, long> sectionLines;  // the line of each section header's first use
    for (long lineNumber = 1; ReadLine(input, line); ++lineNumber) {
        if (ValueTouchesComment(line) && log)
            *log << "WARNING: control file line " << lineNumber << ": the value directly before \"#\" loses its "
                 << "last character (leave a blank before the \"#\"): " << Shown(line) << "[end-entry]";
        ReplaceSymbols(line, lineNumber, symbols, symbols.Count());
        const std::string header = SectionHeader(line);
        if (!header.empty() && !sectionLines.emplace(header, lineNumber).second && log)
            *log << "WARNING: control file: section " << header << " stands at line " << sectionLines[header]
                 << " and again at line " << lineNumber << "; the one at line " << sectionLines[header]
                 << " acts" << "[end-entry]";
        // Lines that still begin with "$" are symbol definitions.
        if (line.size() > 1 && line[1] == '$') continue;
        const std::size_t length = line.size() - 1;
        if (std::fwrite(line.data() + 1, 1, length, output) != length)
            WriteError(outputName.c_str(), static_cast<int>(lineNumber));
    }
    if (std::ferror(input)) ReadError(inputName.c_str(), 2);
}

void ModelSettings::CompileSymbols(const std::string& controlFileName, std::string& preprocessedName)
{
    // The work state goes on every way out.
    struct Release {
        ModelSettings& object;
        ~Release() { object.FreeCompileBuffers(); }
    } release{*this};
    compileBuffers = std::make_unique<CompileBuffers>();
    compileBuffers->symbols.names[0] = ControlFileDirectorySymbol;
    compileBuffers->symbols.values[0] = ControlFileDirectory(controlFileName);

    if (log) *log << "compiling symbols in control file " << controlFileName << "[end-entry]";
    const std::string outputName = PreprocessedName(controlFileName);
    if (outputName.size() > MaxControlLineLength)
        Fatal("FATAL: file name too long: " + outputName, ControlFileErrorCode);
    // A folder opens as a file on some systems and fails only at its first read.
    std::error_code ignored;
    if (std::filesystem::is_directory(controlFileName, ignored))
        Fatal("FATAL: error opening " + controlFileName + ": a folder, not a file", OpenError);
    FileHandle input(std::fopen(controlFileName.c_str(), "r"));
    if (!input) Fatal("FATAL: error opening " + controlFileName, OpenError);
    RefuseUnreadableText(*this, input.get(), "the control file " + controlFileName, ControlFileErrorCode);

    SkipByteOrderMark(input.get());
    CollectSymbols(input.get(), controlFileName);
    if (std::fseek(input.get(), 0, SEEK_SET) != 0)
        Fatal("FATAL: error rewinding " + controlFileName, OpenError);
    SkipByteOrderMark(input.get());
    FileHandle output(std::fopen(outputName.c_str(), "w"));
    if (!output) Fatal("FATAL: error opening " + outputName, OpenError);
    WritePreprocessed(input.get(), controlFileName, output.get(), outputName);

    if (std::fclose(input.release()) != 0) Fatal("FATAL: error closing " + controlFileName, CloseError);
    if (std::fclose(output.release()) != 0) Fatal("FATAL: error closing " + outputName, CloseError);
    preprocessedName = outputName;
    ControlFileName = outputName;
}
