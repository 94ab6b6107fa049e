// The reader of the section "[multilayer_landuse]" and of its entries.
#include "setup/tables/multilayer_landuse.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/memory_handling.h"
#include "framework/model_object.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/landuse_table.h"
#include "setup/tables/value_list_reader.h"
#include "setup/grid_value_ranges.h"
#include "setup/nearest_key.h"

namespace {

// Shared by the section search, the entry count and the warning about unknown keys, so all of them
// name the section alike.
constexpr const char* Section = "[multilayer_landuse]";
constexpr const char* LayersKey = "Landuse_Layers";
// Every key an entry may hold.
const char* const Keys[] = {LayersKey, "k_extinct", "LAI_scale"};
constexpr int UnreadableEntry = 110;
constexpr int LayerCountsDiffer = 111;
constexpr int LayersMissing = 112;

// The entry's methods are given a log but no ModelObject, so a temporary MemoryHandling carries
// the log to Fatal. The call must not come back: the code after it goes on as if the fault had not
// occurred.
[[noreturn]] void Fail(DiagnosticsLog* log, const std::string& message, int code)
{
    MemoryHandling reporter;
    reporter.log = log;
    reporter.Fatal(message, code);
}

// A real value of key, or fallback when the key does not occur; a value that is not wholly a
// finite number ("0,3", "nan") throws ValueListError.
double RealOrDefault(const std::string& text, const char* key, double fallback)
{
    std::string value;
    return KeyValueText(text, key, value) ? KeyNumber(value, key) : fallback;
}

std::string UnreadableMessage(int code, const std::string& text)
{
    return "FATAL: multilayer_landuse_table code " + std::to_string(code) +
           ": some parameters could not be read\n" + text;
}

}  // namespace

// Splits the value into pieces, trims each one and collects the codes in a local list, so that
// codes and count change only once every piece has been accepted. The value "3, 7, 12" gives codes
// {3, 3, 7, 12} and count 3. A value without codes is no error here: it gives codes {0} and count
// 0, which ReadMultilayerBlock refuses.
void MultilayerLanduseEntry::ReadLanduseLayers(const std::string& text, const char* key,
                                               std::vector<int>& codes, int& count)
{
    std::string value;
    KeyValueText(text, key, value);
    // Without a ";" the value runs to the entry's closing brace.
    value = value.substr(0, value.find('}'));
    std::vector<std::string> pieces;
    Tokenize(value, ",;", pieces, false);
    std::vector<int> read;
    for (const std::string& piece : pieces) {
        const std::size_t first = piece.find_first_not_of(" \t\r\n");
        // A piece of blanks only, as after the last comma of "3, 7, ", is passed over and does not
        // count as a layer.
        if (first == std::string::npos) continue;
        // Trimming both ends lets the next test demand that the number reaches the very end of the
        // piece.
        const std::string written = piece.substr(first, piece.find_last_not_of(" \t\r\n") + 1 - first);
        // A code fills its piece: "2x", "1.5" or "10 12" (codes separated by blanks only) would
        // be taken as 2, 1 and 10; "1.0" is the code 1.
        double layerCode = 0.0;
        const char* end = nullptr;
        // The order matters: end starts as null and is looked at only after ParseNumber has
        // succeeded. The comparison with floor refuses fractions and also NaN, which is unequal to
        // itself.
        if (!ParseNumber(written.c_str(), layerCode, &end) || *end != '\0' || layerCode != std::floor(layerCode))
            throw ValueListError("\"" + written + "\" in \"" + key +
                                 "\" is no land-use code (codes are whole numbers separated by commas)");
        // Tested before the cast, because converting a double outside the range of int is
        // undefined. The separate exception type makes the caller report the entry without the
        // extra line it writes for a ValueListError.
        if (layerCode < INT_MIN || layerCode > INT_MAX) throw std::out_of_range("layer code " + written);
        read.push_back(static_cast<int>(layerCode));
    }
    count = static_cast<int>(read.size());
    codes.assign(1, count);
    codes.insert(codes.end(), read.begin(), read.end());
}

// Fills the fields in the order of the text: code, name, layers, then the two canopy values. Each
// fault ends in Fail, so a normal return means that the entry has a name, at least one layer and
// values within their documented ranges.
void MultilayerLanduseEntry::ReadMultilayerBlock(DiagnosticsLog* log, const std::string& text)
{
    if (text.find(LayersKey) == std::string::npos)
        Fail(log, "FATAL: multiple landuse table: parameter Landuse_Layers not found " + text,
             LayersMissing);
    // Code and name are the first two words, split at white space alone, so the name has to be set
    // apart from what follows it.
    std::istringstream head(text);
    std::string codeWord;
    std::string word;
    head >> codeWord >> word;
    if (!LeadingCode(codeWord, code) || word.empty())
        Fail(log, UnreadableMessage(code, text), UnreadableEntry);
    InputCode = code;
    // A name of 199 characters passes and one of 200 is refused, which leaves room for a
    // terminating character within NameCapacity.
    if (word.size() >= NameCapacity) {
        if (log)
            *log << "FATAL: multilayer_landuse_table code " << code << ": the name is longer than "
                 << static_cast<int>(NameCapacity - 1) << " characters: " << word << "[end-entry]";
        Fail(log, UnreadableMessage(code, text), UnreadableEntry);
    }
    name = word;
    try {
        ReadLanduseLayers(text, LayersKey, LanduseLayerCodes, LanduseLayerCount);
    } catch (const std::out_of_range&) {
        Fail(log, UnreadableMessage(code, text), UnreadableEntry);
    } catch (const ValueListError& error) {
        if (log) *log << "FATAL: multilayer_landuse_table code " << code << ": " << error.what() << "[end-entry]";
        Fail(log, UnreadableMessage(code, text), UnreadableEntry);
    }
    // The key was found, but its value may still hold no code, as in "Landuse_Layers = ;".
    if (LanduseLayerCount < 1) {
        if (log)
            *log << "FATAL: multilayer_landuse_table code " << code
                 << ": \"Landuse_Layers\" gives no land-use code"
                 << "[end-entry]";
        Fail(log, UnreadableMessage(code, text), UnreadableEntry);
    }
    // Taken while the codes are still as written, so that a later change of LanduseLayerCodes
    // leaves this copy alone.
    InputLayerCodes = LanduseLayerCodes;
    try {
        k_extinct = RealOrDefault(text, "k_extinct", 0.3);
        LAI_scale = RealOrDefault(text, "LAI_scale", 10.0);
        // Negative values would give a layer negative radiation or a resistance below that of
        // open air.
        for (const auto& [key, value] : {std::pair<const char*, double>{"k_extinct", k_extinct}, {"LAI_scale", LAI_scale}}) {
            const ValueRange& range = DocumentedKeyRange("[multilayer_landuse]", key);
            if (!range.Admits(value)) throw ValueListError(OutOfRangeText(key, value, range));
        }
    } catch (const ValueListError& error) {
        if (log) *log << "FATAL: multilayer_landuse_table code " << code << ": " << error.what() << "[end-entry]";
        Fail(log, UnreadableMessage(code, text), UnreadableEntry);
    }
}

// Works in file order: the first line of an entry is read and tested for the layers key, the rest
// is collected up to the closing brace, and the whole text goes to ReadMultilayerBlock.
void ReadMultilayerLanduseTable(ModelObject& reader, int, MultilayerLanduseTable& table)
{
    table.clear();
    // Without the section the table has no row at all, not even the header, so a user must test
    // for an empty table before reading table[0].
    if (!reader.FindSection(Section, false)) return;
    const int count = ReadEntryCount(reader, Section);
    // One row more than there are entries, for the header: 3 entries give rows 0..3.
    table.assign(static_cast<std::size_t>(count) + 1, MultilayerLanduseEntry());
    table[0].code = count;
    // The row number serves as the code until the entry's own text has been read, so a message
    // about an earlier fault has a number to show.
    for (int i = 1; i <= count; ++i) table[i].code = i;
    for (int i = 1; i <= count; ++i) {
        MultilayerLanduseEntry& entry = table[i];
        std::string text;
        const TableLine status = ReadTableLine(reader.ControlFile, text);
        if (status == TableLine::EndOfFile)
            reader.Fatal("FATAL: multilayer_landuse_table: the control file ends before entry " +
                             std::to_string(i) + " of " + std::to_string(count),
                         UnreadableEntry);
        // Only an entry that names its layers on its first line is read as a block.
        if (status == TableLine::Read && text.find(LayersKey) == std::string::npos)
            reader.Fatal(
                "FATAL: multiple landuse table: parameter Landuse_Layers not found " + text,
                LayersMissing);
        // After an overlong first line nothing more is collected, and the entry fails just below.
        const BlockEnd end = status == TableLine::TooLong ? BlockEnd::TooLong
                                                          : CollectBlock(reader.ControlFile, text);
        if (end != BlockEnd::Closed) {
            // A copy, so that looking for the written code in an incomplete text leaves the entry
            // itself unchanged.
            int shownCode = entry.code;
            LeadingCode(text, shownCode);
            if (reader.log)
                *reader.log << "FATAL: multilayer_landuse_table code " << shownCode
                            << (end == BlockEnd::TooLong
                                    ? ": a line is longer than 1199 characters"
                                    : ": the entry ends before its closing \"}\"")
                            << "[end-entry]";
            reader.Fatal(UnreadableMessage(shownCode, text), UnreadableEntry);
        }
        // The written code replaces the row number. Rows stay in file order, so table[2] may carry
        // code 15.
        entry.ReadMultilayerBlock(reader.log, text);
        WarnUnknownBlockKeys(reader.log, std::string(Section) + " entry " + std::to_string(entry.code) + " " + entry.name,
                             text, Keys, KeyMatch::Substring);
        const MultilayerLanduseEntry& previous = table[i - 1];
        // Row 0 is the header and its layer count is only the default, so the comparison starts
        // with the second entry. Comparing neighbours is enough to make all counts equal.
        if (i > 1 && entry.LanduseLayerCount != previous.LanduseLayerCount) {
            reader.Fatal(
                "FATAL: \nThe numbers of landuse layers has to be equal for all multilayer-landuse "
                "types\n"
                "(here: multilayer-landuse type " +
                    std::to_string(entry.code) + ": " + std::to_string(entry.LanduseLayerCount) +
                    " layers, but multilayer-landuse type " + std::to_string(previous.code) + ": " +
                    std::to_string(previous.LanduseLayerCount) + " layers)\n\n",
                LayerCountsDiffer);
        }
    }
}
