// The reader of the section "[landuse_table]" and the line reading shared by the land-use
// tables.
#include "setup/tables/landuse_table.h"

#include <cstring>
#include <sstream>

#include "framework/diagnostics_log.h"
#include "framework/model_object.h"

namespace {

// Turns a section of the control file into a table of land-use entries. ReadLanduseTable reads the
// count, sizes the table and lets ReadEntry take one entry after another; an entry is either a
// single line or a block that CollectBlock gathers up to its closing brace, and LanduseEntry
// parses the text. The functions share the read position of the reader's control file, so they
// work only in this order. The table-wide balance days come last, because they are derived from
// the finished entries.
constexpr const char* Section = "[landuse_table]";
constexpr int TableError = 29;
constexpr int CountError = 17;
constexpr std::size_t ShownCharacters = 60;  // of an overlong line in its message

const char* const MethodNames[] = {"VariableDayCount", "DynamicPhenology_1", "DynamicPhenology_2",
                                   "DynamicPhenology_3", "DynamicPhenology_4"};

// The method of a block's first line, or null for a one-line entry. The names are tried in
// order; a line names a block only together with "method" and "{".
const char* BlockMethod(const std::string& line)
{
    // A line with both marks but no known method name also gives null and is then read as a
    // one-line entry.
    const bool blockLine =
        line.find("method") != std::string::npos && line.find('{') != std::string::npos;
    if (!blockLine) return nullptr;
    for (const char* name : MethodNames)
        if (line.find(name) != std::string::npos) return name;
    return nullptr;
}

// Does not return, so ReadEntry can go on without an else after calling it.
[[noreturn]] void LineTooLong(ModelObject& reader, int index, const std::string& line)
{
    reader.Fatal("FATAL: landuse table entry " + std::to_string(index) +
                     ": a line is longer than " + std::to_string(MaxTableLineLength) +
                     " characters, beginning \"" + line.substr(0, ShownCharacters) + "\"",
                 TableError);
}

void ReadEntry(ModelObject& reader, int ModelVariant, LanduseEntry& entry, int index, int count)
{
    std::string line;
    const TableLine status = ReadTableLine(reader.ControlFile, line);
    if (status == TableLine::EndOfFile) {
        reader.Fatal("FATAL: landuse table: the control file ends before entry " +
                         std::to_string(index) + " of " + std::to_string(count),
                     TableError);
    }
    if (status == TableLine::TooLong) LineTooLong(reader, index, line);
    const char* method = BlockMethod(line);
    if (!method) {
        entry.ReadOldLanduseLine(reader.log, line, ModelVariant);
        return;
    }
    std::string text = line;
    const BlockEnd end = CollectBlock(reader.ControlFile, text);
    // The text starts with the first line of the block, so the message shows the block's beginning
    // and not the overlong line itself.
    if (end == BlockEnd::TooLong) LineTooLong(reader, index, text);
    if (end == BlockEnd::EndOfSection) {
        int blockCode = entry.code;
        LeadingCode(text, blockCode);
        const std::string code = std::to_string(blockCode);
        // BlockMethod accepted the first line only with a "{", so the brace is found; the test for
        // npos keeps substr from throwing if that ever changes.
        const std::size_t brace = text.find('{');
        if (reader.log)
            *reader.log << "FATAL: landuse table code " << code
                        << ": the block ends before its closing \"}\""
                        << "[end-entry]";
        reader.Fatal("FATAL: landuse table code " + code + ": some values could not be read\n" +
                         text.substr(brace == std::string::npos ? 0 : brace),
                     TableError);
    }
    // Unknown keys first: a key in another case ("albedo") is then named before the block is
    // refused for the key it misses.
    int blockCode = entry.code;
    LeadingCode(text, blockCode);
    // The first two words serve only to name the block in the warnings.
    std::istringstream head(text);
    std::string codeWord, blockName;
    head >> codeWord >> blockName;
    WarnUnknownBlockKeys(reader.log, "[landuse_table] land use " + std::to_string(blockCode) + " " + blockName, text,
                         LanduseBlockKeys(), KeyMatch::Substring);
    entry.ReadLanduseBlock(reader.log, text, method);
}

// Entry 0 takes the first positive reset and write days of the entries, else 1 and 365.
void SetBalanceDays(LanduseTable& table)
{
    int reset = 1;
    int write = 365;
    bool resetFound = false;
    bool writeFound = false;
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (!resetFound && table[i].JDVegetationResetForBalance > 0) {
            reset = table[i].JDVegetationResetForBalance;
            resetFound = true;
        }
        if (!writeFound && table[i].JDVegetationWriteForBalance > 0) {
            write = table[i].JDVegetationWriteForBalance;
            writeFound = true;
        }
    }
    table[0].JDVegetationResetForBalance = reset;
    table[0].JDVegetationWriteForBalance = write;
}

}  // namespace

TableLine ReadTableLine(FILE* file, std::string& line)
{
    line.clear();
    if (!file) return TableLine::EndOfFile;
    // An int, so that EOF stays distinct from every character.
    int c = 0;
    // The length is tested before the next character is taken, so none is lost when the limit is
    // reached.
    while (line.size() < MaxTableLineLength && (c = std::fgetc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') return TableLine::Read;
    }
    // Below the limit only the end of the file can have ended the loop; a last line without a line
    // end still counts as read.
    if (line.size() < MaxTableLineLength)
        return line.empty() ? TableLine::EndOfFile : TableLine::Read;
    // A line of exactly 1199 characters is accepted when a line end or the end of the file
    // follows. Any other character is consumed and the line reported as too long, so reading
    // cannot simply resume there.
    c = std::fgetc(file);  // the longest line may still end here
    if (c == '\n') line += '\n';
    if (c == '\n' || c == EOF) return TableLine::Read;
    return TableLine::TooLong;
}

int ReadEntryCount(ModelObject& reader, const char* section)
{
    const std::string what = std::string("number of entries in ") + section;
    const int count = static_cast<int>(reader.ReadInteger(reader.ControlFile, what.c_str(), reader.lineBuffer1));
    // A comment longer than the line buffer is skipped whole, never read as an entry.
    const std::size_t length = std::strlen(reader.lineBuffer1);
    if (length > 0 && reader.lineBuffer1[length - 1] != '\n') {
        int c = 0;
        while ((c = std::fgetc(reader.ControlFile)) != EOF && c != '\n') {
        }
    }
    const std::string head = "FATAL: error in control file, " + what + " is ";
    // Must come before the caller converts the count to an unsigned size.
    if (count < 0) reader.Fatal(head + "negative: " + std::to_string(count), CountError);
    // Every entry takes at least one character, so no more entries than characters remain.
    FILE* file = reader.ControlFile;
    // The check is left out when the position cannot be determined. Otherwise the position is
    // restored before anything else is read. A count of 5000 with 1200 characters left fails here,
    // before the table is allocated for it.
    const long here = std::ftell(file);
    if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        std::fseek(file, here, SEEK_SET);
        if (end >= here && count > end - here)
            reader.Fatal(head + std::to_string(count) + ", but only " + std::to_string(end - here) +
                             " characters follow",
                         CountError);
    }
    return count;
}

BlockEnd CollectBlock(FILE* file, std::string& text)
{
    std::string line;
    // The text already holds the first line, so a block closed on that line reads nothing more.
    while (text.find('}') == std::string::npos) {
        const TableLine status = ReadTableLine(file, line);
        if (status == TableLine::TooLong) {
            text += line;
            return BlockEnd::TooLong;
        }
        const std::size_t first = line.find_first_not_of(" \t");
        const bool nextSection = first != std::string::npos && line[first] == '[';
        // The header line of the next section has been consumed by now and is not put back.
        if (status == TableLine::EndOfFile || nextSection) return BlockEnd::EndOfSection;
        text += line;
    }
    return BlockEnd::Closed;
}

int ReadLanduseTable(ModelObject& reader, int ModelVariant, LanduseTable& table)
{
    reader.FindSection(Section, true);
    const int count = ReadEntryCount(reader, Section);
    // One element more than the count, for the header; earlier contents are discarded.
    table.assign(static_cast<std::size_t>(count) + 1, LanduseEntry());
    table[0].code = count;
    // The codes are set in a loop of their own so that after a failure the entries not yet read
    // carry theirs too.
    for (int i = 1; i <= count; ++i) table[i].code = i;
    for (int i = 1; i <= count; ++i) ReadEntry(reader, ModelVariant, table[i], i, count);
    SetBalanceDays(table);
    return count;
}
