/*
 * Feeds small control-file texts to ReadMultilayerLanduseTable and checks the resulting table, or
 * the error code and the logged message when an entry is refused. Section builds the text, Open
 * puts it into a temporary control.txt and hands the open file to the reader, and Read or Failure
 * runs the parse. Both share one reader and one log capture within a test, so console text adds up
 * from parse to parse. Checks on the log therefore have to follow the parse they belong to.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "setup/tables/multilayer_landuse.h"
#include "support/test_log.h"

namespace {
namespace landuse_multilayer_test {

namespace {

class MultilayerLanduseTest : public ::testing::Test {
protected:
    // Messages of the reader land in the capture, which is where Logged looks for them.
    void SetUp() override { reader.log = &capture.log; }
    void TearDown() override
    {
        // Open closes only the file before its own, so the last one opened is still open here.
        if (reader.ControlFile) std::fclose(reader.ControlFile);
    }
    MultilayerLanduseTable Read(const std::string& text)
    {
        Open(text);
        MultilayerLanduseTable table;
        ReadMultilayerLanduseTable(reader, 2, table);
        return table;
    }
    // The error code with which reading text fails, -1 when it does not.
    int Failure(const std::string& text)
    {
        // Only a KelvoError becomes a return value; another exception type would leave this method
        // and fail the test. The -1 differs from the codes 110, 111 and 112 expected below.
        Open(text);
        MultilayerLanduseTable table;
        try {
            ReadMultilayerLanduseTable(reader, 2, table);
        } catch (const KelvoError& error) {
            return error.code();
        }
        return -1;
    }
    // Returns void because ASSERT_NE leaves the enclosing function with a plain return. A second
    // call in one test closes the earlier file before control.txt is written anew.
    void Open(const std::string& text)
    {
        if (reader.ControlFile) std::fclose(reader.ControlFile);
        kelvotest::WriteFile(capture.dir.file("control.txt"), text);
        reader.ControlFile = std::fopen(capture.dir.file("control.txt").c_str(), "r");
        ASSERT_NE(reader.ControlFile, nullptr);
    }
    bool Logged(const std::string& text) const
    {
        return capture.Console().find(text) != std::string::npos;
    }

    // Declared before the reader, so it is destroyed after it: reader.log points into this object.
    kelvotest::LogCapture capture;
    ModelObject reader;
};

// The count is passed apart from the entries and must match them unless a mismatch is wanted. The
// [landuse_table] section behind them gives an unclosed entry something to run into other than the
// end of the file.
std::string Section(const std::string& entries, int count)
{
    return "[multilayer_landuse]\n" + std::to_string(count) + "  composite land uses\n" + entries +
           "[landuse_table]\n0\n";
}

TEST_F(MultilayerLanduseTest, ReadsLayerCodesSeparatedByCommasWithTheirCanopyValues)
{
    const MultilayerLanduseTable table =
        Read(Section("21 forest { Landuse_Layers = 10, 12, 5; k_extinct = 0.45; LAI_scale = 8; }\n"
                     "22 orchard { Landuse_Layers = 3,4 , 6.0,;\n"
                     "  comment line\n"
                     "}\n"
                     "23 hedge { Landuse_Layers = +10, 1e1 ,\n 8 }\n",
                     3));
    // Element 0 is a header whose code holds the number of entries, so three entries give size 4
    // and entry n stands at index n.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].code, 3);
    const MultilayerLanduseEntry& forest = table[1];
    EXPECT_EQ(forest.code, 21);
    EXPECT_EQ(forest.InputCode, 21);
    EXPECT_EQ(forest.name, "forest");
    EXPECT_EQ(forest.LanduseLayerCount, 3);
    // The code list has the same layout: element 0 is the number of layers, and the codes follow
    // from index 1 in the order written.
    EXPECT_EQ(forest.LanduseLayerCodes, (std::vector<int>{3, 10, 12, 5}));
    EXPECT_EQ(forest.InputLayerCodes, forest.LanduseLayerCodes);
    EXPECT_EQ(forest.k_extinct, 0.45);
    EXPECT_EQ(forest.LAI_scale, 8.0);
    // An empty piece is skipped, a code may be written as 6.0; absent canopy values take 0.3
    // and 10.
    EXPECT_EQ(table[2].LanduseLayerCodes, (std::vector<int>{3, 3, 4, 6}));
    EXPECT_EQ(table[2].k_extinct, 0.3);
    EXPECT_EQ(table[2].LAI_scale, 10.0);
    // Signs, exponents and line ends; without a ";" the list ends at the closing brace.
    EXPECT_EQ(table[3].LanduseLayerCodes, (std::vector<int>{3, 10, 10, 8}));
}

TEST_F(MultilayerLanduseTest, UnknownKeysWarnNamingTheEntryAndTheNearestKnownKey)
{
    const MultilayerLanduseTable table =
        Read(Section("21 forest { Landuse_Layers = 10, 12; k_extinct = 0.45; LAI_scale = 8; }\n"
                     "22 orchard { Landuse_Layers = 3, 4;\n  k_extnict = 0.5; }\n",
                     2));
    // The message quotes the line from the misspelt key up to the closing brace, without the
    // leading blank.
    EXPECT_TRUE(Logged("[multilayer_landuse] entry 22 orchard: unknown key \"k_extnict\" in the line "
                       "\"k_extnict = 0.5; }\" is ignored; the nearest known key is k_extinct"))
        << capture.Console();
    EXPECT_FALSE(Logged("entry 21 forest")) << capture.Console();
    // The ignored key sets nothing: k_extinct stays at its default 0.3 and does not become 0.5.
    EXPECT_EQ(table[2].k_extinct, 0.3);
}

TEST_F(MultilayerLanduseTest, AbsentSectionGivesNoTableAndAnEmptyOneOnlyItsHeader)
{
    // An absent section leaves size 0, whereas a section with count 0 leaves size 1, the header
    // alone.
    EXPECT_TRUE(Read("[landuse_table]\n0\n").empty());
    EXPECT_TRUE(capture.Console().empty());
    const MultilayerLanduseTable empty = Read(Section("", 0));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].code, 0);
}

TEST_F(MultilayerLanduseTest, EntriesWithDifferentLayerCountsFailWith111)
{
    // Each entry is well formed by itself; the second fails because its 2 layers differ from the 3
    // of the first.
    EXPECT_EQ(
        Failure(Section("1 a { Landuse_Layers = 1, 2, 3; }\n2 b { Landuse_Layers = 1, 2; }\n", 2)),
        111);
    EXPECT_TRUE(
        Logged("\nThe numbers of landuse layers has to be equal for all multilayer-landuse types\n"
               "(here: multilayer-landuse type 2: 2 layers, but multilayer-landuse type 1: 3 "
               "layers)\n\n"));
}

TEST_F(MultilayerLanduseTest, EntryWithoutLandUseLayersFailsWith112)
{
    EXPECT_EQ(Failure(Section("1 a { k_extinct = 0.5; }\n", 1)), 112);
    EXPECT_TRUE(Logged(
        "multiple landuse table: parameter Landuse_Layers not found 1 a { k_extinct = 0.5; }\n"));
    // Named only on a later line, the layers are missing from the entry's first line.
    EXPECT_EQ(Failure(Section("1 a {\n Landuse_Layers = 1, 2; }\n", 1)), 112);

    // The same failure comes from the block parser called directly, with no control file involved.
    // ADD_FAILURE is needed because the test would otherwise pass when nothing is thrown.
    MultilayerLanduseEntry entry;
    try {
        entry.ReadMultilayerBlock(&capture.log, "4 b { LAI_scale = 2; }");
        ADD_FAILURE() << "no failure";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 112);
    }
}

TEST_F(MultilayerLanduseTest, UnreadableUnclosedOrOutOfRangeEntriesFailWith110)
{
    // The logged member is a part of the expected message. All cases end with code 110, so only
    // this text tells which check refused the entry.
    struct Case {
        std::string text;
        std::string logged;
    };
    // Several cases sit at a limit: a name of 200 characters is one over 199, and 1200 blanks
    // alone exceed a line of 1199. 99999999999 is a whole number but does not fit a 32-bit int.
    const std::vector<Case> cases = {
        {Section("x a { Landuse_Layers = 1; }\n", 1),
         "multilayer_landuse_table code 1: some parameters could not be read\n"},
        {Section("5 a { Landuse_Layers = ; }\n", 1),
         "multilayer_landuse_table code 5: \"Landuse_Layers\" gives no land-use code"},
        // A piece that is not wholly one code is refused, not skipped or read in part.
        {Section("5 a { Landuse_Layers = 3,4 ,x, 6; }\n", 1),
         "code 5: \"x\" in \"Landuse_Layers\" is no land-use code (codes are whole numbers separated by commas)"},
        {Section("5 a { Landuse_Layers = 10 12 5, 7; }\n", 1), "code 5: \"10 12 5\" in \"Landuse_Layers\""},
        {Section("5 a { Landuse_Layers = 2x, 7; }\n", 1), "code 5: \"2x\" in"},
        {Section("5 a { Landuse_Layers = 7, 1.5; }\n", 1), "code 5: \"1.5\" in"},
        {Section("5 a { Landuse_Layers = nan; }\n", 1), "code 5: \"nan\" in"},
        {Section("5 a { Landuse_Layers = 1, 99999999999; }\n", 1),
         "multilayer_landuse_table code 5: some parameters"},
        {Section("5 a { Landuse_Layers = 1;\n", 1),
         "multilayer_landuse_table code 5: the entry ends before its closing \"}\""},
        {"[multilayer_landuse]\n1\n5 a { Landuse_Layers = 1;\n",
         "code 5: the entry ends before its closing"},
        {"[multilayer_landuse]\n2\n5 a { Landuse_Layers = 1; }\n",
         "the control file ends before entry 2 of 2"},
        {Section("6 " + std::string(200, 'n') + " { Landuse_Layers = 1; }\n", 1),
         "code 6: the name is longer than 199"},
        {Section("7 a { Landuse_Layers = 1;" + std::string(1200, ' ') + "}\n", 1),
         "code 7: a line is longer than 1199"},
        {Section("8 a { Landuse_Layers = 1; k_extinct = -0.3; }\n", 1),
         "multilayer_landuse_table code 8: -0.3 is out of range for k_extinct (>= 0)"},
        {Section("9 a { Landuse_Layers = 1; LAI_scale = -10; }\n", 1),
         "multilayer_landuse_table code 9: -10 is out of range for LAI_scale (>= 0)"},
    };
    for (const Case& c : cases) {
        // Many cases share code 5, so the console is emptied first; otherwise a message left by an
        // earlier case could satisfy this one.
        capture.console.str("");
        EXPECT_EQ(Failure(c.text), 110) << c.text;
        EXPECT_TRUE(Logged(c.logged)) << capture.Console();
    }
}

}  // namespace

}  // namespace landuse_multilayer_test
}  // namespace
