#include "setup/tables/value_list_reader.h"

#include <cctype>
#include <cmath>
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
        const char* token = position;
        while (std::isspace(static_cast<unsigned char>(*token))) ++token;
        if (!*token) throw ValueListError(std::string("too few values for key ") + key);
        if (after == position || !std::isfinite(value) || (*after && !std::isspace(static_cast<unsigned char>(*after))))
            throw ValueListError("value " + std::to_string(i) + " of key " + key + " is no number: " +
                                 std::string(token, std::strcspn(token, " \t\r\n")));
        values[i] = value;
        position = after;
    }
    values[0] = values[count];
}

double KeyNumber(const std::string& text, const char* key)
{
    const char* start = text.c_str();
    char* after = nullptr;
    const double value = std::strtod(start, &after);
    const char* rest = after;
    while (std::isspace(static_cast<unsigned char>(*rest))) ++rest;
    if (after == start || *rest || !std::isfinite(value))
        throw ValueListError(std::string("the value of key ") + key + " is no number: " + text);
    return value;
}
