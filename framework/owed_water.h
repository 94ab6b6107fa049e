#pragma once
// Water a store owes (taken beyond what it held, to be taken from what it receives next),
// kept in a section of the storage content file: a line with the label, then the values.
#include <cstdio>
#include <string>

#include "framework/value_range.h"

class MemoryHandling;

// Writes owed[1..n] after the line "<label><n>)"; ten values a line, a blank line after them.
// Nothing at all while nothing is owed, so that a store that owes nothing has no such line;
// with always the line is written whatever the values (a reader then tells an older file).
void WriteOwedWater(std::FILE* file, const std::string& label, const double* owed, int n,
                    bool always = false);

// Reads what WriteOwedWater wrote, from the current position up to the end of the file or the
// next section (a line beginning with '['). A section without the label (a file written before
// the water owed was kept, or by a run that owes nothing) leaves owed at 0. A missing or
// unreadable value ends through reporter with "FATAL: error reading <what> in file <name>
// (position p)" and code 71, p the subbasin; a negative or infinite one with the range entry
// of the value readers and 71 (the range given: a tracer's concentration is any finite number).
// Whether the label was found.
bool ReadOwedWater(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                   const std::string& label, const char* what, double* owed, int n,
                   const ValueRange& range = ValueRange::NonNegative());
