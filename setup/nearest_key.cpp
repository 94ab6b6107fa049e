// Unknown keys of keyed sections and table blocks and the known key nearest to each.
#include "setup/nearest_key.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "framework/diagnostics_log.h"

namespace {

// Scans a block's text for the words before each "=" and compares them, case-sensitively, with a
// reader's key table, to find a known key written twice or to log unknown ones. WrittenKeys does
// the scan for both RepeatedKey and WarnUnknownBlockKeys, and keeps each word's offset so that
// LineAround can quote its line. An unknown word that KeyInside does not claim goes to
// WarnUnknownKey, which takes its suggestion from NearestKey, a search over EditDistance.
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A key word ends at white space and at the block's separators.
bool EndsKeyWord(char c)
{
    return IsSpace(c) || std::strchr(";{}=,", c) != nullptr;
}

// A word written as a key: the word before an "=", and where it begins in the text.
struct WrittenKey {
    std::string word;
    std::size_t begin;
};

// The words written as keys in text, in their order.
std::vector<WrittenKey> WrittenKeys(const std::string& text)
{
    std::vector<WrittenKey> keys;
    for (std::size_t equals = text.find('='); equals != std::string::npos; equals = text.find('=', equals + 1)) {
        std::size_t end = equals;
        while (end > 0 && IsSpace(text[end - 1])) --end;
        std::size_t begin = end;
        while (begin > 0 && !EndsKeyWord(text[begin - 1])) --begin;
        // With no word before the "=", as at the second sign of "a==1", begin equals end and
        // nothing is recorded.
        if (begin < end) keys.push_back({text.substr(begin, end - begin), begin});
    }
    return keys;
}

// The line of text around position, without its leading and trailing white space.
std::string LineAround(const std::string& text, std::size_t position)
{
    const std::size_t lineEnd = text.find_first_of("\r\n", position);
    std::size_t begin = text.find_last_of("\r\n", position);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string line = text.substr(begin, lineEnd == std::string::npos ? std::string::npos : lineEnd - begin);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    line.erase(0, first);
    line.erase(line.find_last_not_of(" \t") + 1);
    return line;
}

// The known key whose name stands inside word, or nullptr.
const char* KeyInside(const std::string& word, const KnownKeys& keys)
{
    // Table order decides when several keys fit, not the longest match.
    for (const char* key : keys)
        if (word.find(key) != std::string::npos) return key;
    return nullptr;
}

}  // namespace

bool KnownKeys::Contains(const std::string& word) const
{
    return std::any_of(begin(), end(), [&](const char* key) { return word == key; });
}

std::size_t EditDistance(const std::string& a, const std::string& b)
{
    // One row of the distance table is enough: after pass i, row[j] is the distance from the first
    // i characters of a to the first j of b. For "kye" and "key" the rows are 0 1 2 3, 1 0 1 2, 2
    // 1 1 1 and 3 2 1 2, so a swapped pair costs 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the overwrite, since the next column needs the previous row's value as
            // its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const char* NearestKey(const std::string& word, const KnownKeys& keys)
{
    // Dereferencing is valid because KnownKeys is built from an array, which has at least one
    // element.
    const char* nearest = *keys.begin();
    for (const char* key : keys)
        if (EditDistance(word, key) < EditDistance(word, nearest)) nearest = key;
    return nearest;
}

void WarnUnknownKey(DiagnosticsLog* log, const std::string& where, const std::string& word,
                    const std::string& line, const KnownKeys& keys)
{
    if (!log) return;
    *log << "WARNING: " << where << ": unknown key \"" << word << "\" in the line \"" << line
         << "\" is ignored; the nearest known key is " << NearestKey(word, keys) << "[end-entry]";
}

std::string RepeatedKey(const std::string& text, const KnownKeys& keys)
{
    const std::vector<WrittenKey> written = WrittenKeys(text);
    // The earliest second occurrence wins: with a and b known, "a=1;b=1;b=2;a=2" gives b.
    for (std::size_t i = 0; i < written.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (written[i].word == written[j].word && keys.Contains(written[i].word)) return written[i].word;
    return std::string();
}

void WarnUnknownBlockKeys(DiagnosticsLog* log, const std::string& where, const std::string& text,
                          const KnownKeys& keys, KeyMatch match)
{
    if (!log) return;
    for (const WrittenKey& key : WrittenKeys(text)) {
        if (keys.Contains(key.word)) continue;
        // White space before "=" may include line breaks, so the line is taken at the word, not at
        // the sign.
        const std::string line = LineAround(text, key.begin);
        const char* inside = match == KeyMatch::Substring ? KeyInside(key.word, keys) : nullptr;
        if (inside)
            *log << "WARNING: " << where << ": unknown key \"" << key.word << "\" in the line \"" << line
                 << "\" may be read as the known key " << inside << ", whose name it holds" << "[end-entry]";
        else
            WarnUnknownKey(log, where, key.word, line, keys);
    }
}
