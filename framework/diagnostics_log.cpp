/*
 * Takes log entries piece by piece through the insertion operators, shows them on the console of
 * rank 0 and writes them as line elements of an XML file. An entry runs until a text that ends in
 * the end-entry token; a level prefix inside it starts a new line element. For each piece the
 * console comes first, then PrepareFileEntry or PrepareFileValue settles currentLevel and
 * suppressed, on which holding and file output depend. EndEntry resets the state carried between
 * pieces. Other ranks open no file at construction and only collect FATAL lines, which
 * ReportOwnFailure prints and writes to a file of their own.
 */
#include "framework/diagnostics_log.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <mpi.h>

#include "framework/kelvo_error.h"

namespace {

// Holds none of the characters that EscapeForAttribute changes, so the token can still be
// recognized at the end of an escaped text.
const std::string EndEntryToken = "[end-entry]";
const std::string DefaultFileName = "Kelvo_Diag.xml";
const std::string PiNamespace = "http://www.wldelft.nl/fews/PI";
const std::string SchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
const std::string DiagSchemaLocation =
    "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd";

constexpr int ConsoleOnlyLevel = 5;  // "SKIP: "
constexpr int UnmarkedLevel = 4;     // an entry that begins without a prefix
constexpr int FileOpenError = 320;

struct LevelPrefix {
    const char* text;
    int level;
};

// The blank after the colon belongs to the prefix: a text that begins with "ERROR:" and no blank
// counts as unmarked. A lower level is more severe.
const LevelPrefix Prefixes[] = {{"SKIP: ", ConsoleOnlyLevel}, {"DEBUG: ", 4}, {"INFO: ", 3},
                                {"WARNING: ", 2},            {"ERROR: ", 1}, {"FATAL: ", 0}};

bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// The size test comes first because the subtraction is unsigned: for a text shorter than the token
// it would wrap, and compare would throw on a position past the end.
bool EndsWithEndEntry(const std::string& text)
{
    return text.size() >= EndEntryToken.size() &&
           text.compare(text.size() - EndEntryToken.size(), EndEntryToken.size(), EndEntryToken) ==
               0;
}

// The prefix that text begins with, or null.
const LevelPrefix* LeadingPrefix(const std::string& text)
{
    for (const LevelPrefix& prefix : Prefixes)
        if (StartsWith(text, prefix.text)) return &prefix;
    return nullptr;
}

// Length of the well-formed UTF-8 sequence of a character XML allows that starts at text[at]
// (beyond ASCII), or 0: a stray byte, a cut or overlong sequence, a surrogate, a code point
// above U+10FFFF, U+FFFE or U+FFFF.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // Only the second byte has limits that depend on the lead byte: E0 and F0 raise the lower one
    // to shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4 lowers it
    // to stop at U+10FFFF. Later bytes take the full range 80 to BF.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested before any following byte is read, so a sequence cut off by the end of
    // the text yields 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    if (lead == 0xEF && byte(at + 1) == 0xBF && byte(at + 2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return length;
}

// Attribute-value form: entities for & < > ' ", ";" for a newline, and every run of three or
// more hyphens shortened to two. The file stays well-formed UTF-8 XML whatever the text
// holds: a byte that begins no valid UTF-8 character is taken as the Latin-1 character it
// stands for and written in UTF-8 (two bytes), and a control character other than tab and
// carriage return becomes "?".
std::string EscapeForAttribute(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Counts the hyphens in a row up to the current character, and any other character sets it
    // back to 0. Of "a----b" the first two hyphens are kept, which gives "a--b".
    int hyphenRun = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        hyphenRun = c == '-' ? hyphenRun + 1 : 0;
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, at);
            if (length == 0) {
                const unsigned char byte = static_cast<unsigned char>(c);
                // The top two bits of the byte go into the first output byte and the low six into
                // the second: E9 becomes C0 | 3 = C3 and 80 | 29 = A9, in hexadecimal.
                escaped += static_cast<char>(0xC0 | (byte >> 6));
                escaped += static_cast<char>(0x80 | (byte & 0x3F));
                continue;
            }
            escaped.append(text, at, length);
            // The loop header adds the last step, so at moves past the whole sequence and its
            // trailing bytes are not examined as strays.
            at += length - 1;
            continue;
        }
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '\n': escaped += ';'; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '\'': escaped += "&apos;"; break;
        case '"': escaped += "&quot;"; break;
        case '-':
            if (hyphenRun <= 2) escaped += c;
            break;
        case '\t':
        case '\r': escaped += c; break;
        default: escaped += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return escaped;
}

namespace {

// Writes out what the file holds so far followed by the closing tag, and puts the write
// position back before that tag, which the next entry overwrites: a process killed at any
// time (mpirun's SIGKILL after a signal to end the job) leaves a well-formed file.
void FlushClosed(std::ofstream& file)
{
    static const char closing[] = "</Diag>\n";
    file << closing;
    file.flush();
    // Steps back over the 8 characters of the closing tag and its newline, without the terminating
    // null that sizeof counts. Whoever writes next must call this again or write the final tag, or
    // the file stays without a proper end.
    file.seekp(-static_cast<std::streamoff>(sizeof closing - 1), std::ios::cur);
}

}  // namespace

// Local time as YYYY-MM-DDTHH:MM:SS.
std::string LocalTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

// Before MPI is initialized and after it is finalized the rank cannot be asked for, so the process
// counts as rank 0 and gets console and file output.
int WorldRank()
{
    int initialized = 0;
    int finalized = 0;
    MPI_Initialized(&initialized);
    MPI_Finalized(&finalized);
    if (!initialized || finalized) return 0;
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

}  // namespace

// Only the part from the last dot on is replaced: "run.a.log" on rank 2 becomes "run.a_2.xml". The
// rank in the name keeps processes from writing over each other's files.
std::string DiagnosticsLog::RankedFileName(const std::string& name, int rank)
{
    const std::string given = name.empty() ? DefaultFileName : name;
    const std::size_t dot = given.rfind('.');
    const std::string stem = dot == std::string::npos ? given : given.substr(0, dot);
    return stem + "_" + std::to_string(rank) + ".xml";
}

// Members are initialized in the order of their declaration, so rank has to be declared before
// fileName, which is built from it. Only rank 0 opens a file here; if neither the given nor the
// default name can be opened, the constructor throws.
DiagnosticsLog::DiagnosticsLog(const std::string& name, int levelThreshold,
                               std::ostream* consoleStream)
    : rank(WorldRank()),
      console(consoleStream ? consoleStream : &std::cout),
      fileName(RankedFileName(name, rank)),
      givenName(name),
      threshold(levelThreshold)
{
    if (rank != 0) return;
    if (!OpenFile()) {
        WriteConsoleHead();
        *console << "\n ----- Warning -----\n error opening diagnostics output file " << fileName
                 << '\n';
        WriteConsoleHead();
        *console << "\nusing default name Kelvo_Diag.xml in actual working directory\n"
                    " -------------------\n\n"
                 << '\n';
        fileName = DefaultFileName;
        if (!OpenFile()) {
            WriteConsoleHead();
            *console << "Error opening diagnostics output file " << DefaultFileName << '\n';
            console->flush();
            throw KelvoError(FileOpenError);
        }
    }
    WriteHead();
}

DiagnosticsLog::~DiagnosticsLog() { CloseFile(); }

// Does nothing once the file is closed, so the destructor may follow an explicit call. An entry
// still open is ended first, which keeps the XML well formed.
void DiagnosticsLog::CloseFile()
{
    if (!FileWritable()) return;
    // A width set by an earlier setw and not yet used would otherwise pad the closing text.
    xmlFile.width(0);
    if (!atEntryStart && !suppressed) xmlFile << "\"/>\n";
    xmlFile << "\t<line level=\"3\" description= \"Kelvo finished at " << LocalTimeStamp()
            << "\"/>\n</Diag>\n";
    xmlFile.close();
}

bool DiagnosticsLog::OpenFile()
{
    xmlFile.clear();
    xmlFile.open(fileName, std::ios::out | std::ios::trunc);
    return xmlFile.is_open();
}

void DiagnosticsLog::WriteHead()
{
    xmlFile << "<?xml version='1.0' encoding='UTF-8'?>\n"
            << "<Diag version=\"1.2\" xmlns=\"" << PiNamespace << "\" \n"
            << "xmlns:xsi=\"" << SchemaInstanceNamespace << "\" \n"
            << "xsi:schemaLocation=\"" << PiNamespace << " " << DiagSchemaLocation << "\">\n"
            << "\t<line level=\"3\" description= \"Kelvo start at " << LocalTimeStamp()
            << "\"/>\n";
    FlushClosed(xmlFile);
}



bool DiagnosticsLog::FileWritable() const { return xmlFile.is_open() && xmlFile.good(); }

// Level 5 never reaches the file, whatever the threshold. With a threshold of 3, INFO (3) is
// written while DEBUG and unmarked entries (4) are left out.
bool DiagnosticsLog::IsSuppressed(int level) const
{
    return level >= ConsoleOnlyLevel || level > threshold;
}

void DiagnosticsLog::WriteConsoleHead()
{
    *console << "(mpi-rank " << std::setw(2) << rank << ") ";
}

// Leaves the description attribute open, so that later pieces of the entry can be appended to it;
// CloseLine, the end-entry token or CloseFile ends it.
void DiagnosticsLog::OpenLine()
{
    if (FileWritable()) xmlFile << "\t<line level=\"" << currentLevel << "\" description= \"";
}

void DiagnosticsLog::CloseLine()
{
    if (suppressed || !FileWritable()) return;
    xmlFile << "\"/>\n";
    FlushClosed(xmlFile);
}

void DiagnosticsLog::PrepareFileEntry(const std::string& text)
{
    const LevelPrefix* prefix = LeadingPrefix(text);
    bool opensLine = atEntryStart;
    if (prefix) {
        currentLevel = prefix->level;
        // Has to run before suppressed is set anew: CloseLine reads it to know whether the
        // previous line was opened in the file at all.
        if (!atEntryStart) CloseLine();
        opensLine = true;
    } else if (atEntryStart) {
        currentLevel = UnmarkedLevel;
    }
    suppressed = IsSuppressed(currentLevel);
    if (opensLine && !suppressed) OpenLine();
    atEntryStart = false;

    const std::size_t prefixLength = prefix ? std::char_traits<char>::length(prefix->text) : 0;
    preparedFileText = EscapeForAttribute(text.substr(prefixLength));
    // The token is swapped for the end of the attribute and element, so the caller writes text and
    // closing in one go; EndEntry then adds just the newline. "WARNING: low[end-entry]" thus gives
    // a level 2 line with the description "low".
    if (EndsWithEndEntry(preparedFileText)) {
        preparedFileText.erase(preparedFileText.size() - EndEntryToken.size());
        preparedFileText += "\"/>";
    }
}

// A value carries no prefix, so in the middle of an entry it keeps the level of the line it
// continues; at the start of an entry it opens an unmarked line.
void DiagnosticsLog::PrepareFileValue()
{
    if (atEntryStart) {
        currentLevel = UnmarkedLevel;
        suppressed = IsSuppressed(currentLevel);
        if (!suppressed) OpenLine();
        atEntryStart = false;
    } else {
        suppressed = IsSuppressed(currentLevel);
    }
    preparedFileText.clear();
}

// Must follow the output of the last piece, since it clears the flags that steer that output. The
// console gets the rank head of the next line in advance; a file-only entry leaves the head
// already standing there for the entry after it.
void DiagnosticsLog::EndEntry()
{
    FinishHeldLine();
    if (rank == 0 && !fileOnly) {
        console->put('\n');
        console->flush();
        WriteConsoleHead();
    }
    if (!suppressed && FileWritable()) {
        xmlFile << '\n';
        FlushClosed(xmlFile);
    }
    atEntryStart = true;
    suppressed = false;
    fileOnly = false;
}

// Keeps the console quiet until EndEntry, or until a text with a WARNING, ERROR or FATAL prefix
// lifts it.
DiagnosticsLog& DiagnosticsLog::FileOnly()
{
    fileOnly = true;
    return *this;
}

// On the other ranks the log keeps its FATAL lines, so that a failure this process has to
// report by itself can still be told (see ReportOwnFailure).
template <typename T> void DiagnosticsLog::HoldFatalPiece(const T& piece, bool startsLine)
{
    if (rank == 0) return;
    if (startsLine) FinishHeldLine();
    // Relies on currentLevel as just set for this piece, so the Prepare call has to come first.
    // The threshold plays no part: FATAL pieces are held even when the file would leave them out.
    if (currentLevel != 0) return;
    heldLine << piece;
    holdingLine = true;
}

DiagnosticsLog& DiagnosticsLog::InsertText(const std::string& text)
{
    const bool endsEntry = EndsWithEndEntry(text);
    std::string shown = endsEntry ? text.substr(0, text.size() - EndEntryToken.size()) : text;
    const LevelPrefix* prefix = LeadingPrefix(shown);
    if (prefix) shown.erase(0, std::char_traits<char>::length(prefix->text));
    // A warning or failure inside a routine entry always reaches the console.
    if (prefix && prefix->level <= 2) fileOnly = false;
    // Taken before PrepareFileEntry, which clears atEntryStart.
    const bool startsLine = atEntryStart || prefix;
    if (rank == 0 && !fileOnly && !shown.empty()) *console << shown;
    PrepareFileEntry(text);
    HoldFatalPiece(shown, startsLine);
    if (!suppressed && FileWritable()) xmlFile << preparedFileText;
    if (endsEntry) EndEntry();
    return *this;
}

// Values go to the file unescaped, which suits numbers, pointers and widths; characters have an
// operator of their own for that reason.
template <typename T> DiagnosticsLog& DiagnosticsLog::InsertValue(const T& value)
{
    const bool startsLine = atEntryStart;
    if (rank == 0 && !fileOnly) *console << value;
    PrepareFileValue();
    HoldFatalPiece(value, startsLine);
    if (!suppressed && FileWritable()) xmlFile << value;
    return *this;
}

void DiagnosticsLog::FinishHeldLine()
{
    if (!holdingLine) return;
    heldFatalLines.push_back(heldLine.str());
    heldLine.str(std::string());
    holdingLine = false;
}

// Rank 0 returns at once, as its entries went out when they were inserted. The console comes
// before the file, so the lines are told even if the file cannot be opened.
void DiagnosticsLog::ReportOwnFailure()
{
    if (rank == 0) return;
    FinishHeldLine();
    for (const std::string& line : heldFatalLines) {
        WriteConsoleHead();
        *console << line << '\n';
    }
    console->flush();
    if (!OpenFile()) {
        WriteConsoleHead();
        *console << "Error opening diagnostics output file " << fileName << '\n';
        console->flush();
        return;
    }
    WriteHead();
    for (const std::string& line : heldFatalLines)
        xmlFile << "\t<line level=\"0\" description= \"" << EscapeForAttribute(line) << "\"/>\n";
    // Marks that no line is open, so CloseFile adds only the finishing line and the closing tag.
    atEntryStart = true;
    CloseFile();
}

DiagnosticsLog& DiagnosticsLog::operator<<(const char* text)
{
    return InsertText(text ? text : "");
}
DiagnosticsLog& DiagnosticsLog::operator<<(const std::string& text) { return InsertText(text); }
DiagnosticsLog& DiagnosticsLog::operator<<(int value) { return InsertValue(value); }
DiagnosticsLog& DiagnosticsLog::operator<<(long value) { return InsertValue(value); }
DiagnosticsLog& DiagnosticsLog::operator<<(unsigned int value) { return InsertValue(value); }
DiagnosticsLog& DiagnosticsLog::operator<<(unsigned long value) { return InsertValue(value); }
DiagnosticsLog& DiagnosticsLog::operator<<(float value)
{
    return InsertValue(static_cast<double>(value));
}
DiagnosticsLog& DiagnosticsLog::operator<<(double value) { return InsertValue(value); }
DiagnosticsLog& DiagnosticsLog::operator<<(const void* value) { return InsertValue(value); }
// The width is handed to each stream that the next piece will reach and stays pending there; a
// standard stream drops it after the next formatted output, so it pads one piece only.
DiagnosticsLog& DiagnosticsLog::operator<<(decltype(std::setw(0)) width)
{
    return InsertValue(width);
}

// A character is escaped like a text, so that the file stays well formed.
DiagnosticsLog& DiagnosticsLog::operator<<(char value)
{
    const bool startsLine = atEntryStart;
    if (rank == 0 && !fileOnly) *console << value;
    PrepareFileValue();
    HoldFatalPiece(value, startsLine);
    if (!suppressed && FileWritable()) xmlFile << EscapeForAttribute(std::string(1, value));
    return *this;
}

// Uses the default stream format of six significant digits: 1234567.0 becomes "1.23457e+06" and
// 0.5 stays "0.5".
std::string LogNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}
