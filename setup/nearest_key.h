#pragma once
// The keys written in keyed sections and table blocks, checked against the keys their reader
// knows. A key that no reader knows is ignored, so a misspelt key would leave its default
// without a word: each is named in a WARNING with the known key nearest to it.
#include <cstddef>
#include <string>

class DiagnosticsLog;

// The keys a reader accepts in one section or block kind, held in the reader's own table.
class KnownKeys {
public:
    template <std::size_t N>
    KnownKeys(const char* const (&keys)[N]) : first(keys), count(N)
    {
    }
    const char* const* begin() const { return first; }
    const char* const* end() const { return first + count; }
    bool Contains(const std::string& word) const;

private:
    const char* const* first;
    std::size_t count;
};

// Number of single-character edits that turn a into b.
std::size_t EditDistance(const std::string& a, const std::string& b);

// The known key with the fewest edits from word (the first of equally near ones).
const char* NearestKey(const std::string& word, const KnownKeys& keys);

// "WARNING: <where>: unknown key "<word>" in the line "<line>" is ignored; the nearest known
// key is <key>" as one log entry; nothing without a log.
void WarnUnknownKey(DiagnosticsLog* log, const std::string& where, const std::string& word,
                    const std::string& line, const KnownKeys& keys);

// The first known key written twice in a block's text (as the word before an "="), or an
// empty text when none is.
std::string RepeatedKey(const std::string& text, const KnownKeys& keys);

// How a block's reader finds a key in the block text.
enum class KeyMatch {
    WholeWord,  // only where the key stands as a word of its own before "="
    Substring,  // at its first occurrence anywhere, also inside a longer word
};

// Warns about every key written in a block's text (the word before each "=") that is not a
// known key. Where the reader finds keys as substrings, a written word that holds a known key
// is not ignored but may be read as that key, and the WARNING says so.
void WarnUnknownBlockKeys(DiagnosticsLog* log, const std::string& where, const std::string& text,
                          const KnownKeys& keys, KeyMatch match);
