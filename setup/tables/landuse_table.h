#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "setup/tables/landuse_entry.h"

class ModelObject;

// The land-use table: element 0 is a header whose code is the number of entries and whose
// balance days are the table-wide ones; elements 1..count are the land uses in the order of
// the control file.
using LanduseTable = std::vector<LanduseEntry>;

// Reads the section "[landuse_table]" of the reader's open control file: the number of
// entries, then one entry per line or per block. The table is stored in table before the
// first entry is read, so that a failure leaves it, partly filled, with its owner. Returns
// the number of entries. Failures write their FATAL entries to the reader's log and throw
// KelvoError: 17 for a missing section or a wrong number of entries, 29 for a wrong entry.
int ReadLanduseTable(ModelObject& reader, int ModelVariant, LanduseTable& table);

// Reading the lines of a table section, shared by the land-use tables.

// The longest line of a table entry, in characters without its line end.
constexpr std::size_t MaxTableLineLength = 1199;

enum class TableLine { Read, EndOfFile, TooLong };

// Reads the next line with its line end (none at the end of the file) into line.
TableLine ReadTableLine(FILE* file, std::string& line);

// Reads the number of entries that follows a section header and skips the rest of its line.
// A number that is missing, negative or larger than the rest of the file could hold fails
// with code 17.
int ReadEntryCount(ModelObject& reader, const char* section);

enum class BlockEnd { Closed, EndOfSection, TooLong };

// Appends lines to text until it holds a "}". Stops early at the end of the file or at a
// line that opens the next section (its first character other than a blank is "[").
BlockEnd CollectBlock(FILE* file, std::string& text);
