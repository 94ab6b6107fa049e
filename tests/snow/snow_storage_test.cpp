// The snow model's section "[snow_model]" of the storage content file: its layout, the read
// codes, the warm start bit for bit and the texts of its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "snow/snow_step_fixture.h"
#include "support/error_code.h"
#include "support/test_files.h"

namespace {
namespace snow_storage_test {

namespace {

using snowtest::Section;
using snowtest::SteppingRun;

// A degree-day module of two subbasins whose glacier storages are given directly.
struct StorageRun : SteppingRun {
    // Start runs before the sizes are set by hand, so the two-subbasin layout below replaces
    // whatever the start left in these members. Element 0 of the index and of the storages is a
    // placeholder: codes count from 1, which is why two subbasins need three elements.
    StorageRun()
    {
        Section s(1);
        for (int line : {2, 3, 4}) s.lines[line] = "0";
        Start(s);
        module->subbasinCount = 2;
        module->largestSubbasinCode = 2;
        module->subbasinIndex = {0, 1, 2};
        for (std::vector<double>* v : {&module->Qice_slr, &module->Qfirn_slr, &module->Qsnow_slr})
            v->assign(3, 0.0);
    }
    // The path lies in the run's own capture directory. The constructor writes no file there, so a
    // test that wants one must create it or let the module write it.
    std::string File() const { return capture.dir.file("storage_content.txt_0"); }
    // The order is ice, firn, snow for subbasin 1 and then for subbasin 2, the order of the value
    // lines in the file and the one SetStorages takes.
    std::vector<double> Storages() const
    {
        const SnowModule& m = *module;
        return {m.Qice_slr[1], m.Qfirn_slr[1], m.Qsnow_slr[1], m.Qice_slr[2], m.Qfirn_slr[2], m.Qsnow_slr[2]};
    }
    // Needs six values. Subbasin i starts at 3 * (i - 1), so the firn storage of subbasin 2 comes
    // from v[4].
    void SetStorages(const std::vector<double>& v)
    {
        SnowModule& m = *module;
        for (int i = 1; i <= 2; ++i) {
            m.Qice_slr[i] = v[3 * (i - 1)];
            m.Qfirn_slr[i] = v[3 * (i - 1) + 1];
            m.Qsnow_slr[i] = v[3 * (i - 1) + 2];
        }
    }
    // The console shows an entry without its "FATAL: " or "WARNING: " mark.
    bool Logged(const std::string& entry)
    {
        // The entry must contain ": ". The comparison starts behind the first one, so for an entry
        // given without a mark the text up to its own first ": " is not compared.
        const std::string text = entry.substr(entry.find(": ") + 2);
        return capture.Console().find(text) != std::string::npos;
    }
};

// Header, count, three lines per subbasin and a closing blank line make the nine lines. The remark
// follows the value without a space, so a reader has to end the number at the parenthesis.
constexpr const char* ZeroSection =
    "[snow_model]\n"
    "2 (number of subasins)\n"
    "1\t0(TG code and Qice_slr value)\n"
    "1\t0(TG code and Qfirn_slr value)\n"
    "1\t0(TG code and Qsnow_slr value)\n"
    "2\t0(TG code and Qice_slr value)\n"
    "2\t0(TG code and Qfirn_slr value)\n"
    "2\t0(TG code and Qsnow_slr value)\n"
    "\n";

// Cleared storage vectors stand for a model without glaciers. The section is still written in
// full, with zeros, and no glacier table follows it, since the whole file is compared.
TEST(SnowStorage, TwoSubbasinsWithoutGlaciersWriteNineLinesOfZeros)
{
    StorageRun run;
    for (std::vector<double>* v : {&run.module->Qice_slr, &run.module->Qfirn_slr, &run.module->Qsnow_slr})
        v->clear();
    // The file does not exist yet, but with empty storages this read must not fail; it supplies
    // the name for the later write. With sized storages the same call ends in code 64, as
    // AMissingFileFailsWith64 shows.
    run.module->ReadStorageContent(run.File().c_str(), 1);
    kelvotest::WriteFile(run.File(), "[unsatzon_model]\n\n");
    // With true the section is appended, so the section of the other model written just before has
    // to survive in front of it.
    run.module->WriteStorageContent(true);
    EXPECT_EQ(kelvotest::ReadFile(run.File()), std::string("[unsatzon_model]\n\n") + ZeroSection);
}

TEST(SnowStorage, AWarmStartReadsTheWrittenStoragesBitForBit)
{
    StorageRun run;
    // The fixed seed repeats the same values in each run, so a failure can be reproduced.
    std::mt19937_64 random(38);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // Extremes of the double range, a negative zero and values no short form keeps.
    const std::vector<double> values = {
        4.9e-324, -0.0, 1.0 / 3.0, uniform(random) * 1e-12, uniform(random) * 1e300, uniform(random)};
    run.SetStorages(values);
    run.module->ReadStorageContent(run.File().c_str(), 0);  // keeps the name, reads nothing
    run.module->WriteStorageContent(false);
    // Overwrites the storages so that the comparison below can succeed only through values that
    // came back from the file.
    run.SetStorages({9, 9, 9, 9, 9, 9});
    run.module->ReadStorageContent(run.File().c_str(), 1);
    const std::vector<double> read = run.Storages();
    // Bytes are compared because == takes -0.0 and 0.0 as equal and would miss a lost sign.
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(std::memcmp(&read[k], &values[k], sizeof(double)), 0)
            << k << ": " << read[k] << " " << values[k];
}

TEST(SnowStorage, ReadCodesDecideWhatIsReadAndWritten)
{
    // Code 0 writes without reading, 1 does both, 2 and 4 do neither.
    struct Case {
        int readCode;
        bool read, written;
    };
    for (const Case& c :
         {Case{0, false, true}, Case{1, true, true}, Case{2, false, false}, Case{4, false, false}}) {
        StorageRun run;
        std::string stored = ZeroSection;
        kelvotest::WriteFile(run.File(), stored);
        // The file holds zeros and the module fives, so the value found after the call tells
        // whether the file was read.
        run.SetStorages({5, 5, 5, 5, 5, 5});
        run.module->ReadStorageContent(run.File().c_str(), c.readCode);
        EXPECT_EQ(run.Storages(), std::vector<double>(6, c.read ? 0.0 : 5.0)) << c.readCode;
        // The end of the module appends the section once it is ready.
        run.module->SetQgLink(nullptr);
        run.module->DeleteModule();
        const std::string after = kelvotest::ReadFile(run.File());
        // Appending can only lengthen the file, so an unchanged size means that nothing was
        // written.
        EXPECT_EQ(after.size() > stored.size(), c.written) << c.readCode << after;
    }
}

// A missing file would start the glacier storages empty at a warm start, as a missing section.
TEST(SnowStorage, AMissingFileFailsWith64)
{
    StorageRun run;
    // The fixture gave the storages their full size, so this read does need the file. ErrorCodeOf
    // turns the failure into its code and yields 0 when the call succeeds.
    const int code = kelvotest::ErrorCodeOf([&] { run.module->ReadStorageContent(run.File().c_str(), 1); });
    EXPECT_EQ(code, 64);
    EXPECT_TRUE(run.Logged("FATAL: in snow/glacier model: error opening storage content file " + run.File()))
        << run.capture.Console();
}

// A file without the section would start the glacier storages empty at a warm start.
TEST(SnowStorage, AFileWithoutTheSectionFailsWith71)
{
    StorageRun run;
    // The file opens and holds a well-formed section of another model, so the failure comes from
    // the search for the header and not from opening.
    kelvotest::WriteFile(run.File(), "[unsatzon_model]\n1 (number of subasins)\n");
    const int code = kelvotest::ErrorCodeOf([&] { run.module->ReadStorageContent(run.File().c_str(), 1); });
    EXPECT_EQ(code, 71);
    EXPECT_TRUE(run.Logged("FATAL: in snow/glacier model: [snow_model] not found in storage content file " +
                           run.File()))
        << run.capture.Console();
}

TEST(SnowStorage, AFileThatDoesNotMatchTheRunFailsWith71)
{
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* text;
    };
    // Each case spoils one place of a valid section. "2,5" and "0,5" begin with a number that
    // would pass on its own (2 is the expected code), so they check that a partly read number is
    // refused. The messages quote the text up to the next blank, hence "x(TG". The truncated case
    // drops the last value line, and the reader meets the end of the file where a code is due.
    const Case cases[] = {
        {"count", "2 (number", "3 (number",
         "FATAL: (snow model) error in storage file content reading number of subbasins:\n"
         "value in actual control is:   2\nbut value in storage file is: 3\nKelvo throws..."},
        {"index", "2\t0(TG code and Qfirn", "7\t0(TG code and Qfirn",
         "FATAL: (snow model) error in storage file content reading subbasin code:\n"
         "value in actual control is:   2\nbut value in storage file is: 7\nKelvo throws..."},
        {"index read in part", "2\t0(TG code and Qfirn", "2,5\t0(TG code and Qfirn",
         "FATAL: (snow model) error in storage file content reading subbasin code:\n"
         "value in actual control is:   2\nbut value in storage file is: 2,5\nKelvo throws..."},
        {"value", "1\t0(TG code and Qsnow", "1\tx(TG code and Qsnow",
         "FATAL: storage content file, section [snow_model]: x(TG is out of range for storage value of subbasin 1"},
        {"decimal comma", "1\t0(TG code and Qsnow", "1\t0,5(TG code and Qsnow",
         "FATAL: storage content file, section [snow_model]: 0,5(TG is out of range for storage value of subbasin 1"},
        {"truncated", "2\t0(TG code and Qsnow_slr value)\n\n", "",
         "FATAL: (snow model) error in storage file content reading subbasin code:\n"
         "value in actual control is:   2\n"
         "but value in storage file is: no number"},
    };
    for (const Case& c : cases) {
        StorageRun run;
        std::string text = ZeroSection;
        // Replaces the first match. The text in c.from must occur in ZeroSection, otherwise find
        // returns npos and replace throws std::out_of_range.
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        kelvotest::WriteFile(run.File(), text);
        const int code =
            kelvotest::ErrorCodeOf([&] { run.module->ReadStorageContent(run.File().c_str(), 1); });
        EXPECT_EQ(code, 71) << c.name;
        EXPECT_TRUE(run.Logged(c.text)) << c.name << run.capture.Console();
    }
}

// The yearly glacier update treats the glaciers in table order and starts from their volumes
// and areas of the last update, which the grids do not hold: a warm start takes them, and the
// order, from the storage file, however the grids list the glaciers.
TEST(SnowStorage, AWarmStartRestoresTheGlacierTableInItsOrder)
{
    StorageRun run;
    GlacierList& list = run.module->glaciers;
    std::mt19937_64 random(38);
    std::uniform_real_distribution<double> uniform(0.01, 20.0);
    // The codes are deliberately unsorted, so a table rebuilt in code order would be noticed.
    // Glacier 2 lies in subbasin 1, glaciers 5 and 9 in subbasin 2.
    for (int code : {5, 2, 9}) {
        Glacier& g = list.Append(code, code == 2 ? 1 : 2, 100.0);
        g.area = uniform(random);
        // The divisions by 3, 7 and 11 give values without a short decimal form, which come back
        // unchanged only if enough digits are written.
        g.volume = uniform(random) / 3.0;
        g.oldArea = uniform(random) / 7.0;
        g.oldVolume = uniform(random) / 11.0;
    }
    // A copy is needed: list refers to the module's own table, which is replaced further down.
    const GlacierList written = list;
    run.module->ReadStorageContent(run.File().c_str(), 0);  // keeps the name, reads nothing
    run.module->WriteStorageContent(false);
    // The table follows the blank line that closes the snow section, and its first row is glacier
    // 5 in subbasin 2, the first one appended.
    EXPECT_NE(kelvotest::ReadFile(run.File()).find("\n\n[glacier_table]\n3 (number of glaciers)\n5\t2\t"),
              std::string::npos)
        << kelvotest::ReadFile(run.File());

    // The grids of the warm start list glacier 2 first, glacier 9 has no cell left and 7 is new.
    GlacierList fromGrids;
    for (int code : {2, 5, 7}) fromGrids.Append(code, code == 2 ? 1 : 2, 100.0).area = 1.0;
    // Index 1 is glacier 5 in the order of the grids. The file moves it to index 0, and this
    // elevation, which must not be lost, has to move along.
    fromGrids.glacierTable[1].minElevation = 3712.5;
    list = fromGrids;
    run.module->ReadStorageContent(run.File().c_str(), 1);
    // Three glaciers from the file, including 9 which the grids no longer list, plus the new
    // glacier 7. The assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(list.glacierTable.size(), 4u);
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (std::size_t k = 0; k < 3; ++k) {
        const Glacier &g = list.glacierTable[k], &w = written.glacierTable[k];
        EXPECT_EQ(g.code, w.code);
        EXPECT_EQ(g.subbasin, w.subbasin);
        EXPECT_TRUE(same(g.area, w.area) && same(g.volume, w.volume) && same(g.oldArea, w.oldArea) &&
                    same(g.oldVolume, w.oldVolume))
            << g.code;
        // The lookup by code must follow the new order: 5 at 0, 2 at 1 and 9 at 2.
        EXPECT_EQ(list.glacierIndex.at(g.code), static_cast<int>(k));
    }
    EXPECT_EQ(list.glacierTable[0].minElevation, 3712.5);  // glacier 5 keeps what the grids gave it
    // A glacier unknown to the file goes behind the restored ones and keeps the area from the
    // grids.
    EXPECT_EQ(list.glacierTable[3].code, 7);
    EXPECT_EQ(list.glacierTable[3].area, 1.0);
    EXPECT_EQ(list.glacierIndex.at(7), 3);
}

TEST(SnowStorage, AGlacierTableThatCannotBeReadFailsWith71OrWarnsWhenMissing)
{
    // In the first case the count announces two glaciers and the second row is complete but
    // repeats code 4. The others spoil the count, the area or the subbasin. The empty table stands
    // for a file without the section, which is a warning and no failure.
    const struct {
        const char* table;
        const char* message;
    } cases[] = {
        {"[glacier_table]\n2 (number of glaciers)\n4\t1\t0.5\t2\t0.5\t2(x)\n4\t1\t1\t1\t1\t1\n",
         "FATAL: (snow model) error in storage file content reading glacier 2 of [glacier_table]"},
        {"[glacier_table]\n1,5 (number of glaciers)\n4\t1\t0.5\t2\t0.5\t2(x)\n",
         "number of glaciers:\nvalue in actual control is:   a count\nbut value in storage file is: 1,5"},
        {"[glacier_table]\n1 (number of glaciers)\n4\t1\tx\n",
         "FATAL: storage content file, section [glacier_table]: x is out of range for area of glacier 4"},
        {"[glacier_table]\n1 (number of glaciers)\n4\t1\t0,5\t2\t0.5\t2(x)\n",
         "FATAL: storage content file, section [glacier_table]: 0,5 is out of range for area of glacier 4"},
        {"[glacier_table]\n1 (number of glaciers)\n4\t7\t0.5\t2\t0.5\t2(x)\n",
         "FATAL: storage content file, section [glacier_table]: glacier 4 names subbasin 7, which the zone grid"},
        {"", ""},
    };
    for (const auto& [table, message] : cases) {
        StorageRun run;
        // The area of 0.25 differs from the 0.5 in the tables, so the last case can show that the
        // value from the grids stays in use.
        run.module->glaciers.Append(4, 1, 100.0).area = 0.25;
        // A valid snow section comes first, so reading gets past it and the outcome depends on the
        // table alone.
        kelvotest::WriteFile(run.File(), std::string(ZeroSection) + table);
        const int code =
            kelvotest::ErrorCodeOf([&] { run.module->ReadStorageContent(run.File().c_str(), 1); });
        if (*table) {
            EXPECT_EQ(code, 71) << table;
            EXPECT_TRUE(run.Logged(message)) << run.capture.Console();
        } else {
            // Code 0 means the read returned normally.
            EXPECT_EQ(code, 0);
            EXPECT_EQ(run.module->glaciers.glacierTable.front().area, 0.25);
            EXPECT_TRUE(
                run.Logged("WARNING: in snow/glacier model: [glacier_table] not found in storage content "
                           "file " +
                           run.File()))
                << run.capture.Console();
        }
    }
}

TEST(SnowStorage, AFileThatCannotBeWrittenWarns)
{
    StorageRun run;
    const std::string name = run.capture.dir.file("missing/storage");
    // Code 0 stores the name without opening the file, so the bad path first matters when writing.
    // The write then has to return normally, since an exception would fail the test.
    run.module->ReadStorageContent(name.c_str(), 0);
    run.module->WriteStorageContent(true);
    EXPECT_TRUE(
        run.Logged("WARNING: couldn't write the storage content file \"" + name + "\" (snow model section)"))
        << run.capture.Console();
}

}  // namespace

}  // namespace snow_storage_test
}  // namespace
