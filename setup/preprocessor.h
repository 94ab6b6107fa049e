#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Longest line of a control file, its line end included, before and after substitution.
constexpr std::size_t MaxControlLineLength = 1200;

// Name of the preprocessed copy of a control file: the name with ".$$$" appended.
std::string PreprocessedName(const std::string& controlFileName);

// The symbols a control file defines with "$set", in the order of their definition;
// entry 0 is not used. A name is written with its leading "$".
struct SymbolTable {
    static constexpr std::size_t Capacity = 1999;       // symbols one file may define
    static constexpr std::size_t MaxTextLength = 299;   // characters of a name or a value

    std::vector<std::string> names{std::string()};
    std::vector<std::string> values{std::string()};

    std::size_t Count() const { return names.size() - 1; }
    // Index of the first of symbols 1..count named name, 0 when there is none.
    std::size_t Find(const std::string& name, std::size_t count) const;
};

// Work state of one preprocessing run, released by defaultini::FreeCompileBuffers.
struct CompileBuffers {
    SymbolTable symbols;
    std::string line;  // the line being processed, with a blank put in front of it
};
