// The forms of text that the line readers of the program's inputs cannot take, recognised from
// the first bytes of a file.
#include "framework/text_form.h"

#include <cstddef>

#include "framework/memory_handling.h"

namespace {

// Bytes looked at: enough for the first lines of every input.
constexpr std::size_t Sample = 4096;

const char* const SaveAsText = ": save it as UTF-8 or ASCII";

std::string Unicode(const char* form, const char* order, bool mark)
{
    return std::string("is ") + form + " text (" + order + (mark ? ", with" : ", without") +
           " a byte order mark)" + SaveAsText;
}

// The form named by a byte order mark of UTF-16 or UTF-32, or empty.
std::string MarkedForm(const unsigned char* b, std::size_t n)
{
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
        return Unicode("UTF-32", "little-endian", true);
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
        return Unicode("UTF-32", "big-endian", true);
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return Unicode("UTF-16", "little-endian", true);
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return Unicode("UTF-16", "big-endian", true);
    return {};
}

// Text without a mark whose characters are 2 or 4 bytes wide: NUL bytes, which no text of the
// inputs holds, at the places of the high bytes.
std::string UnmarkedForm(const unsigned char* b, std::size_t n)
{
    std::size_t nulAt[4] = {};
    std::size_t nuls = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] == 0) {
            ++nulAt[i % 4];
            ++nuls;
        }
    if (nuls == 0) return {};
    const std::size_t even = nulAt[0] + nulAt[2], odd = nulAt[1] + nulAt[3];
    if (nulAt[1] > 0 && nulAt[2] > 0 && (nulAt[0] == 0) != (nulAt[3] == 0))
        return Unicode("UTF-32", nulAt[0] == 0 ? "little-endian" : "big-endian", false);
    if (odd == 0 || even == 0) return Unicode("UTF-16", odd == 0 ? "big-endian" : "little-endian", false);
    return std::string("holds NUL bytes (no text file)") + SaveAsText;
}

// Lines ended by a carriage return alone: the first line end of the sample is one.
std::string LineEndForm(const unsigned char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] == '\n') return {};
        if (b[i] == '\r') {
            if (i + 1 == n || b[i + 1] == '\n') return {};
            return "has CR-only line ends (a carriage return without a line feed ends line 1): save it with "
                   "LF or CR "
                   "LF line ends";
        }
    }
    return {};
}

}  // namespace

std::string TextFormProblem(std::FILE* file)
{
    if (!file) return {};
    const long at = std::ftell(file);
    unsigned char bytes[Sample];
    const std::size_t n = std::fread(bytes, 1, Sample, file);
    std::clearerr(file);
    std::fseek(file, at, SEEK_SET);
    std::string problem = MarkedForm(bytes, n);
    if (problem.empty()) problem = UnmarkedForm(bytes, n);
    if (problem.empty()) problem = LineEndForm(bytes, n);
    return problem;
}

void RefuseUnreadableText(const MemoryHandling& owner, std::FILE* file, const std::string& what, int code)
{
    const std::string problem = TextFormProblem(file);
    if (!problem.empty()) owner.Fatal("FATAL: " + what + " " + problem, code);
}
