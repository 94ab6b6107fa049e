#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class ModelObject;

// Longest file name, in characters, that the name buffers (1201 characters) hold.
constexpr std::size_t MaxFileNameLength = 1200;

// Puts the directory before a name that begins neither with "/" nor with "~" (an empty
// name included) nor with the directory itself when that ends in "/" (a name built from the
// same symbol as the directory is never prefixed twice); no separator is inserted. The result is written back into name, a buffer
// of at least 1201 characters. A result above 1200 characters leaves name unchanged, logs
// "FATAL: file name too long: " with it through object's log (when object is given) and
// throws 17. A null directory leaves the name alone.
void PrependDefaultPath(ModelObject* object, const char* directory, char* name);
// The same for a name held as a string (cut to 1200 characters first); returns the result.
std::string WithDefaultPath(ModelObject* object, const char* directory, const std::string& name);
// A name that starts with the directory (ending in "/") without it: the name relative to the
// directory, which PrependDefaultPath makes the same file of, and which an output name made
// from it (a derived grid, a grid written again) takes into the output folder. Any other
// name, or a null directory, gives the name unchanged.
std::string WithoutDirectory(const char* directory, const std::string& name);
// The name of a grid of the settings object's lists as it is kept: without the input
// directory in front, unless it starts with the output directory (a state grid of the run
// before, named from the symbol of DefaultOutputDirectory, is written there again, not into
// a copy of that path inside the output folder).
std::string ListedGridName(const char* inputDirectory, const char* outputDirectory, const std::string& name);
// The file that a name the run writes stands for: the output directory put before the name as
// PrependDefaultPath does, after taking off the input directory when the name starts with that
// and not with the output directory (a state grid named from the symbol of
// InitialStateDirectory, read from there at a warm start and written again at the end, goes
// into the output folder, not into a copy of the input folder's path inside it).
std::string OutputPath(ModelObject* object, const char* inputDirectory, const char* outputDirectory,
                       const std::string& name);

// At the start of a text file: reads past a UTF-8 byte order mark (EF BB BF), which some
// editors put before the first line, and leaves any other file at its start. True when one
// was there.
bool SkipByteOrderMark(std::FILE* file);

// Reads past the rest of the current line of file, however long, and its newline.
void SkipRestOfLine(std::FILE* file);

// Reads the next line of file, however long, with its line end into line; false when the file
// has ended before any character (or is null).
bool ReadWholeLine(std::FILE* file, std::string& line);

// Splits text at any of the delimiters into list (appending) and returns the list's size.
// A run of delimiters separates once and leading delimiters are skipped. When the double
// quote is no delimiter, a token that begins with one runs to the next double quote not
// preceded by exactly one backslash (or to the end of the text) and keeps its quotes and
// backslashes. With trailingEmpty, a text ending in a delimiter gives one more, empty token.
std::size_t Tokenize(const std::string& text, const std::string& delimiters,
                     std::vector<std::string>& list, bool trailingEmpty);

// Byte offset of the first occurrence of pattern in text; 0 when absent (and at offset 0).
int StringPosition(const char* text, const char* pattern);

// Keeps characters position..position+n (inclusive) at the start of buffer; unchanged when
// either argument is negative. The caller guarantees that position+n+1 lies inside buffer;
// nothing past the text's terminator is read, so a range reaching beyond the text keeps
// what the text has. Returns buffer.
char* CutSubstring(char* buffer, int position, int n);
