#pragma once
#include <cstddef>
#include <string>

#include "setup/nearest_key.h"

// Key lookup in the text of a soil block. A key stands as a key only where it is neither
// preceded nor followed by a letter, digit or "_" and is followed by optional white space
// and "=": "ksat" is never found inside "ksat_topmodel".

// Every key a soil block may hold: the keys the block reader reads (under any method or
// option) and "method", which names the block's syntax. FindBlockKey refuses to look up any
// other key, so this table and the reader cannot drift apart.
KnownKeys SoilBlockKeys();

// Offset just after the "=" of the key; std::string::npos when the key is absent. A key that
// stands twice in the block throws ValueListError.
std::size_t FindBlockKey(const std::string& text, const char* key);

bool HasBlockKey(const std::string& text, const char* key);

// The value text that begins at valueStart: up to the next ";" or "}" (or the end).
std::string BlockValueText(const std::string& text, std::size_t valueStart);

// Outcome of reading the next item of a value text.
enum class ValueItem { Read, Exhausted, Unreadable };

// Reads the next white-space separated number at position and moves position past it.
// Exhausted when only white space is left; Unreadable when the item is not one finite number
// (a number followed by anything but white space included).
ValueItem NextNumber(const char*& position, double& value);
// The same for a base-10 integer.
ValueItem NextInteger(const char*& position, long& value);
