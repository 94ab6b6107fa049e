#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Line-wise reading of the meteorological input files: lines of any length, the byte offset
// of the next line and the number of the line last read, so that a reader can stop, close
// the file and go on from where it stopped.
class RecordLines {
public:
    RecordLines() = default;
    ~RecordLines();
    RecordLines(const RecordLines&) = delete;
    RecordLines& operator=(const RecordLines&) = delete;

    // Opens the file for reading at position (bytes) with lineNumber lines before it.
    bool Open(const std::string& path, long position = 0, long lineNumber = 0);
    bool IsOpen() const { return file != nullptr; }
    // The open file, for the recognition of its text form at the first read.
    std::FILE* File() const { return file; }
    // Reads the next line; its text (without the line end, up to a first NUL) is Line().
    bool NextLine();
    // Skips count lines; false when the file ends before.
    bool SkipLines(int count);
    const char* Line() const { return buffer ? buffer : ""; }
    long Position() const { return position; }  // offset of the next line
    long LineNumber() const { return lineNumber; }
    // Closes the file; false when closing failed.
    bool Close();

private:
    std::FILE* file = nullptr;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    long position = 0;
    long lineNumber = 0;
};

// Walks over the white-space separated tokens of a line.
class LineTokens {
public:
    explicit LineTokens(const char* line) : cursor(line) {}
    // The next token; false at the end of the line.
    bool Next(const char*& token, std::size_t& length);
    // The next token read as a number (ParseNumber: wholly a finite number): 1 with value set,
    // 0 when no token is left, -1 for a token that is no number (token and length then tell
    // which).
    int NextNumber(double& value, const char*& token, std::size_t& length);
    // True when nothing but white space is left.
    bool AtEnd();

private:
    const char* cursor;
};

// The whole token as an integer (base 10) or as a finite number (ParseNumber); false otherwise.
bool TokenAsInteger(const char* token, std::size_t length, long& value);
bool TokenAsNumber(const char* token, std::size_t length, double& value);
