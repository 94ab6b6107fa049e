/*
 * Cuts number lists and single numbers out of entry text, reporting a missing or malformed value
 * by an exception that names the key.
 */
#include "setup/tables/value_list_reader.h"

#include <cstring>
#include <string>

#include "framework/integer_reading.h"

void ReadKeyValues(const char* entryText, const char* key, double* values, int count)
{
    const char* start = std::strstr(entryText, key);
    if (!start) throw ValueListError(std::string("key ") + key + " not found");
    const char* equals = std::strchr(start, '=');
    const char* semicolon = std::strchr(start, ';');
    if (!equals) throw ValueListError(std::string("no \"=\" after key ") + key);
    // A ";" ahead of the "=" does not end the list, which then runs to the end of the text.
    const char* end = semicolon && semicolon > equals ? semicolon : entryText + std::strlen(entryText);
    const std::string list(equals + 1, end);
    const char* position = list.c_str();
    // Filling starts at element 1, so values needs room for count + 1 numbers; those read before a
    // failure stay written.
    for (int i = 1; i <= count; ++i) {
        const std::string token = TokenAt(position);
        if (token.empty()) throw ValueListError(std::string("too few values for key ") + key);
        if (!ParseNumber(position, values[i], &position))
            throw ValueListError("value " + std::to_string(i) + " of key " + key + " is no number: " + token);
    }
    values[0] = values[count];
}

double KeyNumber(const std::string& text, const char* key)
{
    double value = 0.0;
    const char* after = nullptr;
    if (!ParseNumber(text.c_str(), value, &after) || !TokenAt(after).empty())
        throw ValueListError(std::string("the value of key ") + key + " is no number: " + text);
    return value;
}
