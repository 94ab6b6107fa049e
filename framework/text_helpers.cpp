// Text helpers used all over the model: the default-directory prefix of file names, the
// tokenizer of value lists, a substring search and an in-place substring cut.
#include "framework/text_helpers.h"

#include <algorithm>
#include <cstring>

#include "framework/kelvo_error.h"
#include "framework/model_object.h"

namespace {

// A name that starts with the directory already (the directory ending in "/") names the file
// from the run's folder: the control file built it from the same symbol as the directory.
bool StartsWithDirectory(const char* directory, const char* name)
{
    const std::size_t length = std::strlen(directory);
    return length > 0 && directory[length - 1] == '/' && std::strncmp(name, directory, length) == 0;
}

}  // namespace

void PrependDefaultPath(ModelObject* object, const char* directory, char* name)
{
    if (!directory || !name || name[0] == '/' || name[0] == '~' || StartsWithDirectory(directory, name)) return;
    const std::string full = std::string(directory) + name;
    if (full.size() > MaxFileNameLength) {
        if (object) object->Fatal("FATAL: file name too long: " + full, 17);
        throw KelvoError(17);
    }
    std::memcpy(name, full.c_str(), full.size() + 1);
}

std::string WithDefaultPath(ModelObject* object, const char* directory, const std::string& name)
{
    char buffer[MaxFileNameLength + 1] = {};
    std::strncpy(buffer, name.c_str(), MaxFileNameLength);
    PrependDefaultPath(object, directory, buffer);
    return buffer;
}

std::string WithoutDirectory(const char* directory, const std::string& name)
{
    if (!directory || !StartsWithDirectory(directory, name.c_str())) return name;
    return name.substr(std::strlen(directory));
}

std::string ListedGridName(const char* inputDirectory, const char* outputDirectory, const std::string& name)
{
    if (outputDirectory && StartsWithDirectory(outputDirectory, name.c_str())) return name;
    return WithoutDirectory(inputDirectory, name);
}

std::string OutputPath(ModelObject* object, const char* inputDirectory, const char* outputDirectory,
                       const std::string& name)
{
    const bool inOutput = outputDirectory && StartsWithDirectory(outputDirectory, name.c_str());
    return WithDefaultPath(object, outputDirectory, inOutput ? name : WithoutDirectory(inputDirectory, name));
}

bool SkipByteOrderMark(std::FILE* file)
{
    static const unsigned char Mark[3] = {0xEF, 0xBB, 0xBF};
    unsigned char start[3] = {};
    const long at = std::ftell(file);
    if (std::fread(start, 1, 3, file) == 3 && std::memcmp(start, Mark, 3) == 0) return true;
    std::clearerr(file);
    std::fseek(file, at, SEEK_SET);
    return false;
}

void SkipRestOfLine(std::FILE* file)
{
    int c = std::getc(file);
    while (c != EOF && c != '\n') c = std::getc(file);
}

bool ReadWholeLine(std::FILE* file, std::string& line)
{
    line.clear();
    if (!file) return false;
    int c;
    while ((c = std::getc(file)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

namespace {

// Index of the double quote that closes the quoted token opening at open, or the text's
// size when none does. A quote preceded by one backslash is escaped, by two it is not.
std::size_t ClosingQuote(const std::string& text, std::size_t open)
{
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const bool escaped = text[i - 1] == '\\' && text[i - 2] != '\\';
        if (!escaped) return i;
    }
    return text.size();
}

}  // namespace

std::size_t Tokenize(const std::string& text, const std::string& delimiters,
                     std::vector<std::string>& list, bool trailingEmpty)
{
    std::size_t position = text.find_first_not_of(delimiters);
    if (position == std::string::npos) {
        if (!trailingEmpty) return list.size();
        position = text.find_first_of(delimiters);
    }
    const bool quotesGroup = delimiters.find('"') == std::string::npos;
    while (position < text.size()) {
        std::size_t end;  // the character that ends the token, or the text's size
        if (quotesGroup && text[position] == '"') {
            end = ClosingQuote(text, position);
            list.push_back(text.substr(position, end + 1 - position));
        } else {
            end = std::min(text.find_first_of(delimiters, position), text.size());
            list.push_back(text.substr(position, end - position));
        }
        if (end >= text.size()) break;
        position = text.find_first_not_of(delimiters, end + 1);
    }
    if (trailingEmpty && !text.empty() && delimiters.find(text.back()) != std::string::npos) {
        list.emplace_back();
    }
    return list.size();
}

int StringPosition(const char* text, const char* pattern)
{
    if (!text || !pattern) return 0;
    const char* found = std::strstr(text, pattern);
    return found ? static_cast<int>(found - text) : 0;
}

char* CutSubstring(char* buffer, int position, int n)
{
    if (!buffer || position < 0 || n < 0) return buffer;
    const std::size_t first = static_cast<std::size_t>(position);
    const std::size_t end = first + static_cast<std::size_t>(n) + 1;  // one past the last kept
    const std::size_t length = strnlen(buffer, end);
    const std::size_t kept = length > first ? length - first : 0;
    std::memmove(buffer, buffer + first, kept);
    buffer[kept] = '\0';
    return buffer;
}
