#include "framework/integer_reading.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

bool ParseInteger(const char* text, long& value, const char** end, long lowest, long highest)
{
    if (!text) return false;
    char* after = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &after, 10);
    if (after == text || errno == ERANGE || parsed < lowest || parsed > highest) return false;
    value = parsed;
    if (end) *end = after;
    return true;
}

bool ParseInt(const char* text, int& value, const char** end)
{
    long parsed = 0;
    if (!ParseInteger(text, parsed, end, INT_MIN, INT_MAX)) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ReadIntegerText(std::FILE* file, std::string& text)
{
    text.clear();
    if (!file) return false;
    int c = std::fgetc(file);
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    if (c == '+' || c == '-') {
        text += static_cast<char>(c);
        c = std::fgetc(file);
    }
    bool any = false, tooLong = false;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(file)) {
        any = true;
        if (text.size() < MaxIntegerText)
            text += static_cast<char>(c);
        else
            tooLong = true;
    }
    if (c != EOF) std::ungetc(c, file);
    if (tooLong) text += "...";
    return any;
}

bool ReadInt(std::FILE* file, int& value)
{
    std::string text;
    return ReadIntegerText(file, text) && ParseInt(text.c_str(), value);
}

int ScanInts(const char* text, const char* pattern, std::initializer_list<int*> values)
{
    int read = 0;
    auto target = values.begin();
    const char* p = pattern;
    const char* t = text;
    while (t && p && *p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            while (std::isspace(static_cast<unsigned char>(*t))) ++t;
            ++p;
        } else if (std::strncmp(p, "%d", 2) == 0) {
            if (target == values.end() || !ParseInt(t, **target, &t)) break;
            ++target;
            ++read;
            p += 2;
        } else {
            if (*t != *p) break;
            ++t;
            ++p;
        }
    }
    return read;
}

std::string UnreadNumberTail(std::FILE* file, long start, bool whole, char next)
{
    const int c = std::fgetc(file);
    if (c == EOF) return "";
    std::ungetc(c, file);
    if (std::isspace(c) || (next != '\0' && c == next)) return "";
    char token[MaxIntegerText + 1] = {};
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0 || std::fscanf(file, "%1200s", token) != 1) return "?";
    if (whole) {
        const char* point = std::strchr(token, '.');
        if (point && point > token && std::isdigit(static_cast<unsigned char>(point[-1])) &&
            std::strspn(point + 1, "0") == std::strlen(point + 1))
            return "";
    }
    return token;
}
