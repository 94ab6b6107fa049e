/*
 * Turns decimal text from strings and C streams into range-checked numbers and tells a complete
 * token from one read only in part. The stream readers note the position of the first character,
 * let a prefix parse take what it can, and then have UnreadNumberTail look at what follows. If the
 * token goes on, the stream is set back to that position and the whole word is read for the
 * caller's message, so these checks need a file that can seek. A value parameter is written only
 * once its number has been accepted.
 */
#include "framework/integer_reading.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool ParseInteger(const char* text, long& value, const char** end, long lowest, long highest)
{
    if (!text) return false;
    char* after = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long parsed = std::strtol(text, &after, 10);
    // On overflow strtol returns LONG_MIN or LONG_MAX, which can equal a caller's own limit, so
    // the range test alone would not be enough.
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
    // A sign without a digit after it stays consumed, because only the character after it is
    // pushed back; ReadWholeInt seeks back to recover it.
    if (c == '+' || c == '-') {
        text += static_cast<char>(c);
        c = std::fgetc(file);
    }
    bool any = false, tooLong = false;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(file)) {
        any = true;
        // Digits past the limit are still read, so the stream ends up behind the whole number
        // while text stays bounded.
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

bool ReadWholeInt(std::FILE* file, int& value, std::string& token)
{
    token.clear();
    if (!file) return false;
    // Skipping the blanks first makes start the position of the token itself, which the rereading
    // below relies on.
    std::fscanf(file, " ");
    const long start = std::ftell(file);
    int read = 0;
    if (ReadInt(file, read)) {
        // "1.0" gives 1 with an empty token; "3,5" gives the token "3,5" and leaves value alone.
        token = UnreadNumberTail(file, start, true);
        if (token.empty()) value = read;
        return token.empty();
    }
    // ReadInt may have consumed a sign or all digits of a number out of range, so the word is read
    // again from its start.
    if (start >= 0 && std::fseek(file, start, SEEK_SET) == 0) ReadWord(file, token);
    return false;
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
            // ParseInt moves t only on success. With the pattern "%d,%d", "3, 5" gives 2, since
            // ParseInt skips the blank, and "3;5" gives 1.
            if (target == values.end() || !ParseInt(t, **target, &t)) break;
            ++target;
            ++read;
            p += 2;
        } else {
            // The end of text needs no separate test: its terminator differs from any pattern
            // character and ends the loop here.
            if (*t != *p) break;
            ++t;
            ++p;
        }
    }
    return read;
}

namespace {

// True when the text a conversion consumed, from start to the file position, is wholly a
// number: glibc's "%lf" consumes "1e" and "1e+" but converts only the 1, and a hexadecimal
// "0x1A" that it converts is no decimal number. An integer conversion ("%i") keeps its own
// grammar, octal and hexadecimal among it.
bool WhollyConsumed(std::FILE* file, long start, bool whole)
{
    const long end = std::ftell(file);
    // Without usable positions, or with text longer than the limit, no check is possible and the
    // number counts as wholly consumed.
    if (start < 0 || end <= start || end - start > static_cast<long>(MaxIntegerText)) return true;
    std::string text(static_cast<std::size_t>(end - start), '\0');
    const bool read = std::fseek(file, start, SEEK_SET) == 0 && std::fread(&text[0], 1, text.size(), file) == text.size();
    // Puts the stream back where the conversion left it, so the check does not move the caller's
    // position.
    std::fseek(file, end, SEEK_SET);
    char* after = nullptr;
    if (whole)
        std::strtod(text.c_str(), &after);
    else
        DecimalStrtod(text.c_str(), &after);
    return !read || *after == '\0';
}

}  // namespace

std::string UnreadNumberTail(std::FILE* file, long start, bool whole, char next)
{
    const int c = std::fgetc(file);
    if (c != EOF) std::ungetc(c, file);
    const bool ends = c == EOF || std::isspace(c) || (next != '\0' && c == next);
    // A blank after the number is not enough: in "1e " the conversion has consumed the e, which
    // only the second test notices.
    if (ends && WhollyConsumed(file, start, whole)) return "";
    std::string token;
    // The "?" is not empty, so callers still refuse the number when its text cannot be read again.
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0 || !ReadWord(file, token)) return "?";
    if (whole) {
        const std::size_t point = token.find('.');
        if (point != std::string::npos && point > 0 && std::isdigit(static_cast<unsigned char>(token[point - 1])) &&
            IsZeroFraction(token.c_str() + point))
            return "";
    }
    return token;
}

bool IsZeroFraction(const char* text)
{
    return text && text[0] == '.' && std::strspn(text + 1, "0") == std::strlen(text + 1);
}

double DecimalStrtod(const char* text, char** end)
{
    const char* digits = text;
    while (std::isspace(static_cast<unsigned char>(*digits))) ++digits;
    if (*digits == '+' || *digits == '-') ++digits;
    // strtod would turn "0x1A" into 26. Ending after the 0 leaves "x1A" as a tail, which
    // ParseNumber refuses.
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        if (end) *end = const_cast<char*>(digits + 1);
        return 0.0;
    }
    return std::strtod(text, end);
}

bool ParseNumber(const char* text, double& value, const char** end, char next)
{
    if (!text) return false;
    char* after = nullptr;
    const double parsed = DecimalStrtod(text, &after);
    // The finite test also refuses overflow such as "1e999", which strtod returns as infinity.
    if (after == text || !std::isfinite(parsed)) return false;
    // "3,5" stops at the comma and is refused, but with next set to ',' it gives 3 and end points
    // at the comma.
    if (*after != '\0' && !std::isspace(static_cast<unsigned char>(*after)) && (next == '\0' || *after != next))
        return false;
    value = parsed;
    if (end) *end = after;
    return true;
}

std::string TokenAt(const char* text, char next)
{
    if (!text) return "";
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    std::size_t length = 0;
    while (text[length] && length < 60 && !std::isspace(static_cast<unsigned char>(text[length])) &&
           (next == '\0' || text[length] != next))
        ++length;
    return std::string(text, length);
}

bool ReadNumber(std::FILE* file, double& value, std::string& token, char next)
{
    token.clear();
    if (!file) return false;
    std::fscanf(file, " ");
    const long start = std::ftell(file);
    double read = 0.0;
    if (std::fscanf(file, "%lf", &read) == 1) {
        token = UnreadNumberTail(file, start, false, next);
        if (token.empty() && std::isfinite(read)) {
            value = read;
            return true;
        }
        // UnreadNumberTail has already read the whole token here, so the stream needs no second
        // reading.
        if (!token.empty()) return false;
    }
    // Reached by a word, by the end of the file and by a complete but non-finite number such as
    // "nan", whose token is still empty.
    if (start >= 0 && std::fseek(file, start, SEEK_SET) == 0) ReadWord(file, token);
    return false;
}

bool BeginsNumber(const std::string& text)
{
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end != text.c_str();
}

bool ReadWord(std::FILE* file, std::string& word)
{
    // The width in the format keeps fscanf within the buffer, which has one more character for the
    // terminator.
    static const std::string format = "%" + std::to_string(MaxIntegerText) + "s";
    char text[MaxIntegerText + 1] = {};
    if (!file || std::fscanf(file, format.c_str(), text) != 1) return false;
    word = text;
    return true;
}
