// The table of documented key ranges against docs/control-file.md: every key of the table has
// its row in the docs (read by tests/docs/reference_ranges.sh) with the same range, and the named
// rows of the sections the table covers are keys of the table, so that a range changed on one
// side only, or a key documented but read without its range, fails here.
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

}  // namespace

TEST(DocumentedRanges, EveryKeyOfTheTableHasItsRangeInTheDocs)
{
    const std::vector<DocumentedRow> rows = DocumentedRows();
    ASSERT_FALSE(rows.empty()) << "reference_ranges.sh read no row of docs/control-file.md";
    for (const DocumentedKey& key : DocumentedKeys()) {
        const DocumentedRow* found = nullptr;
        for (const DocumentedRow& row : rows)
            if (row.section == key.section && row.name == key.key) found = &row;
        if (!found) {
            ADD_FAILURE() << key.section << " " << key.key << ": no row of docs/control-file.md names it";
            continue;
        }
        EXPECT_EQ(RangeOfRow(*found).Text(), key.range.Text())
            << key.section << " " << key.key << ": the docs give another range (line " << found->line << ")";
    }
}

TEST(DocumentedRanges, EveryNamedRangeOfACoveredSectionIsAKeyOfTheTable)
{
    std::set<std::string> covered;
    std::set<std::pair<std::string, std::string>> keys;
    for (const DocumentedKey& key : DocumentedKeys()) {
        covered.insert(key.section);
        keys.insert({key.section, key.key});
    }
    // Switches, methods and read codes are codes of a list, not physical quantities; the
    // deposition and slide values of the snow model keep the error codes of their own messages.
    const std::set<std::string> notPhysical = {"method", "readgrid", "Glacier-Method", "maxDepositionSlope",
                                               "maxDepositionFactor", "minSlideSlope", "slideMassFrac",
                                               "LWINcorr", "LWOUTcorr"};
    for (const DocumentedRow& row : DocumentedRows()) {
        if (!covered.count(row.section) || row.name.empty() || notPhysical.count(row.name)) continue;
        EXPECT_TRUE(keys.count({row.section, row.name}))
            << row.section << " " << row.name << " (line " << row.line
            << "): documented with a range that the table of documented ranges lacks";
    }
}

TEST(DocumentedRanges, ALookUpOfAKeyOfNoRowFails)
{
    EXPECT_EQ(DocumentedKeyRange("[snow_model]", "C0").Text(), "0 to 100");
    EXPECT_THROW(DocumentedKeyRange("[snow_model]", "C9"), std::out_of_range);
}
