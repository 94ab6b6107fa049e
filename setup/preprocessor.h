#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Longest line of a control file, its line end included, before and after substitution.
constexpr std::size_t MaxControlLineLength = 1200;

// Name of the preprocessed copy of a control file: the name with ".$$$" appended.
std::string PreprocessedName(const std::string& controlFileName);

// The symbol that every control file has without defining it: the folder of the control file
// as the command line names it, ending in "/" ("./" for a file named without a folder), so
// that a control file can name its files relative to itself, whatever folder the program runs
// in. A file that defines a symbol of this name with "$set" keeps its own.
constexpr const char* ControlFileDirectorySymbol = "$ControlFileDirectory";

// The folder part of a control-file name, ending in "/", with runs of "/" made one (the
// preprocessor deletes "//").
std::string ControlFileDirectory(const std::string& controlFileName);

// The symbols a control file defines with "$set", in the order of their definition, from
// entry 1 on; entry 0 holds the predefined symbol, which comes after all of them.
// A name is written with its leading "$".
struct SymbolTable {
    static constexpr std::size_t Capacity = 1999;       // symbols one file may define
    static constexpr std::size_t MaxTextLength = 299;   // characters of a name or a value
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    std::vector<std::string> names{std::string()};
    std::vector<std::string> values{std::string()};
    std::vector<long> lines{0};  // the control-file line of each definition

    std::size_t Count() const { return names.size() - 1; }
    // Index of the first of symbols 1..count named name, else 0 for the predefined symbol of
    // that name, else None.
    std::size_t Find(const std::string& name, std::size_t count) const;
};

// Work state of one preprocessing run, released by ModelSettings::FreeCompileBuffers.
struct CompileBuffers {
    SymbolTable symbols;
    std::string line;  // the line being processed, with a blank put in front of it
};
