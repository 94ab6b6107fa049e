/*
 * Reads a file line by line into one growing buffer and splits lines into tokens without copying
 * them. RecordLines counts bytes and lines as it goes, so a reader can close the file and reopen
 * it later at the same place. LineTokens and the tokens it yields point into the caller's text, so
 * tokens taken from Line() hold only until the next NextLine, which may overwrite or move the
 * buffer.
 */
#include "meteo/stations/record_lines.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "framework/integer_reading.h"

RecordLines::~RecordLines()
{
    if (file) std::fclose(file);
    std::free(buffer);
}

bool RecordLines::Open(const std::string& path, long at, long linesBefore)
{
    if (file) Close();
    file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    if (at > 0 && std::fseek(file, at, SEEK_SET) != 0) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    position = at;
    lineNumber = linesBefore;
    return true;
}

bool RecordLines::NextLine()
{
    if (!file) return false;
    const ssize_t length = getline(&buffer, &capacity, file);
    if (length < 0) return false;
    // The raw length counts, line end included: "1 2\r\n" moves the offset by 5 although its text
    // keeps 3 characters.
    position += static_cast<long>(length);
    ++lineNumber;
    std::size_t end = static_cast<std::size_t>(length);
    while (end > 0 && (buffer[end - 1] == '\n' || buffer[end - 1] == '\r')) --end;
    buffer[end] = '\0';
    return true;
}

bool RecordLines::SkipLines(int count)
{
    for (int i = 0; i < count; ++i)
        if (!NextLine()) return false;
    return true;
}

bool RecordLines::Close()
{
    std::FILE* open = file;
    // Cleared before closing, so that the destructor does not close the file again even when
    // fclose fails.
    file = nullptr;
    return !open || std::fclose(open) == 0;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool LineTokens::Next(const char*& token, std::size_t& length)
{
    while (*cursor && IsBlank(*cursor)) ++cursor;
    if (!*cursor) return false;
    token = cursor;
    while (*cursor && !IsBlank(*cursor)) ++cursor;
    length = static_cast<std::size_t>(cursor - token);
    return true;
}

int LineTokens::NextNumber(double& value, const char*& token, std::size_t& length)
{
    while (*cursor && IsBlank(*cursor)) ++cursor;
    if (!*cursor) return 0;
    token = cursor;
    const char* end = nullptr;
    if (ParseNumber(cursor, value, &end)) {
        cursor = end;
        length = static_cast<std::size_t>(end - token);
        return 1;
    }
    while (*cursor && !IsBlank(*cursor)) ++cursor;
    length = static_cast<std::size_t>(cursor - token);
    return -1;
}

bool LineTokens::AtEnd()
{
    while (*cursor && IsBlank(*cursor)) ++cursor;
    return *cursor == '\0';
}

// The conversions stop at the white space or line end after the token, never inside it.
bool TokenAsInteger(const char* token, std::size_t length, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(token, &end, 10);
    // "12.5" is refused because the conversion stops after 12; errno catches values beyond the
    // range of long.
    return end == token + length && length > 0 && errno == 0;
}

bool TokenAsNumber(const char* token, std::size_t length, double& value)
{
    const char* end = nullptr;
    return ParseNumber(token, value, &end) && end == token + length;
}
