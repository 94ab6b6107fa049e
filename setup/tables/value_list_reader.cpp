#include "setup/tables/value_list_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>

void ReadKeyValues(const char* entryText, const char* key, double* values, int count)
{
    const char* start = std::strstr(entryText, key);
    if (!start) throw ValueListError(std::string("key ") + key + " not found");
    const char* equals = std::strchr(start, '=');
    const char* semicolon = std::strchr(start, ';');
    if (!equals) throw ValueListError(std::string("no \"=\" after key ") + key);
    const char* end = semicolon && semicolon > equals ? semicolon : entryText + std::strlen(entryText);
    const std::string list(equals + 1, end);
    const char* position = list.c_str();
    for (int i = 1; i <= count; ++i) {
        char* after = nullptr;
        const double value = std::strtod(position, &after);
        if (after == position) throw ValueListError(std::string("too few values for key ") + key);
        values[i] = value;
        position = after;
    }
    values[0] = values[count];
}
