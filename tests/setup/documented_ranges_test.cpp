// The table of documented key ranges against docs/control-file.md: every key of the table has
// its row in the docs (read by tests/docs/reference_ranges.sh), the row of its line, with the same
// range, and the rows of physical quantities of the sections the table covers are keys of the
// table, so that a range changed on one side only, or a key documented but read without its
// range, fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/grid_value_ranges.h"
#include "support/test_files.h"

namespace {
namespace documented_ranges_test {

namespace {

// A row of reference_ranges.sh: <section>|<line>|<name>|<kind>|<low>|<high>|<values>|<whole>|<list>.
struct DocumentedRow {
    std::string section, line, name, kind, low, high, values, whole;
};

std::vector<std::string> Fields(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    if (!text.empty() && text.back() == separator) fields.emplace_back();
    return fields;
}

std::vector<DocumentedRow> DocumentedRows()
{
    const std::string tests = std::getenv("KELVO_TEST_TOOLS");
    const std::string command =
        "bash " + tests + "/docs/reference_ranges.sh " + tests + "/../docs/control-file.md";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string text;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
    std::vector<DocumentedRow> rows;
    for (const std::string& line : Fields(text, '\n')) {
        const std::vector<std::string> f = Fields(line, '|');
        if (f.size() < 8) continue;
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
    }
    return rows;
}

// The range a row gives, as the readers' ranges are made.
ValueRange RangeOfRow(const DocumentedRow& row)
{
    const double low = row.low.empty() ? 0.0 : std::stod(row.low);
    const double high = row.high.empty() ? 0.0 : std::stod(row.high);
    if (row.kind == "range")
        return row.whole == "1" ? ValueRange::Count(static_cast<long>(low), static_cast<long>(high))
                                : ValueRange::Within(low, high);
    if (row.kind == "aboveupto") return ValueRange::AboveUpTo(low, high);
    if (row.kind == "above") return ValueRange::Above(low);
    if (row.kind == "atleast") return ValueRange::AtLeast(low);
    if (row.kind == "atmost") return ValueRange::AtMost(high);
    std::vector<long> codes;
    for (const std::string& value : Fields(row.values, ' ')) codes.push_back(std::stol(value));
    return ValueRange::OneOf(codes);
}

// The line of key as reference_ranges.sh names it: its number, or "key:<key>" for a key of a
// table block.
std::string LineOf(const DocumentedKey& key)
{
    return key.line > 0 ? std::to_string(key.line) : "key:" + std::string(key.key);
}

// The section of key as reference_ranges.sh names it: the rows of the section of the
// meteorological variables stand under [temperature].
std::string SectionOf(const DocumentedKey& key)
{
    return std::string(key.section) == "[<variable name>]" ? "[temperature]" : key.section;
}

// The row of the docs that documents key, the row of its line in its section; none without.
const DocumentedRow* RowOf(const std::vector<DocumentedRow>& rows, const DocumentedKey& key)
{
    for (const DocumentedRow& row : rows)
        if (row.section == SectionOf(key) && row.line == LineOf(key)) return &row;
    return nullptr;
}

}  // namespace

TEST(DocumentedRanges, EveryKeyOfTheTableHasItsRangeInTheDocs)
{
    const std::vector<DocumentedRow> rows = DocumentedRows();
    ASSERT_FALSE(rows.empty()) << "reference_ranges.sh read no row of docs/control-file.md";
    for (const DocumentedKey& key : DocumentedKeys()) {
        const DocumentedRow* found = RowOf(rows, key);
        if (!found) {
            ADD_FAILURE() << key.section << " line " << LineOf(key) << " (" << key.key
                          << "): no row of docs/control-file.md gives its range";
            continue;
        }
        // A row that names its key names the key of the table.
        if (!found->name.empty()) {
            EXPECT_EQ(found->name, key.key) << key.section << " line " << LineOf(key);
        }
        EXPECT_EQ(RangeOfRow(*found).Text(), key.range.Text())
            << key.section << " " << key.key << ": the docs give another range (line " << found->line << ")";
    }
}

TEST(DocumentedRanges, EveryPhysicalRangeOfACoveredSectionIsAKeyOfTheTable)
{
    std::set<std::string> covered;
    std::set<std::pair<std::string, std::string>> lines;
    for (const DocumentedKey& key : DocumentedKeys()) {
        covered.insert(SectionOf(key));
        lines.insert({SectionOf(key), LineOf(key)});
    }
    // Switches, methods, read codes and counts are whole numbers of a list or a data
    // structure, not physical quantities.
    for (const DocumentedRow& row : DocumentedRows()) {
        if (!covered.count(row.section) || row.kind == "set" || row.whole == "1") continue;
        EXPECT_TRUE(lines.count({row.section, row.line}))
            << row.section << " line " << row.line << (row.name.empty() ? "" : " (" + row.name + ")")
            << ": documented with a range that the table of documented ranges lacks";
    }
}

// A key or a line given twice in a section would leave the reader the first of two ranges.
TEST(DocumentedRanges, NoKeyAndNoLineOfASectionIsGivenTwice)
{
    std::set<std::pair<std::string, std::string>> keys, lines;
    for (const DocumentedKey& key : DocumentedKeys()) {
        EXPECT_TRUE(keys.insert({key.section, key.key}).second) << key.section << " " << key.key << " twice";
        EXPECT_TRUE(lines.insert({key.section, LineOf(key)}).second) << key.section << " line " << LineOf(key) << " twice";
    }
}

TEST(DocumentedRanges, ALookUpOfAKeyOfNoRowFails)
{
    EXPECT_EQ(DocumentedKeyRange("[snow_model]", "C0").Text(), "0 to 100");
    EXPECT_EQ(DocumentedKeyRange("[<variable name>]", "anisotropy b/a").Text(), "above 0 up to 1");
    EXPECT_THROW(DocumentedKeyRange("[snow_model]", "C9"), std::out_of_range);
}

}  // namespace documented_ranges_test
}  // namespace
