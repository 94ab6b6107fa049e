/*
 * Exercises the table of registered grids through a small model object: a grid is registered under
 * an index with a file name, an identifier and a write code, then looked up, checked for clashing
 * output names or released. The decimal digits of the write code decide which derived grids the
 * entry gets. Lookups end at the first entry without an identifier, so the lookup tests fill the
 * indices from 1 upward without gaps. Failures are checked by their error code and mostly also by
 * the text captured from the log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace grid_memory_test {

namespace {

// A model object on a small raster that records the grid outputs asked of it.
class GridOwner : public ModelObject {
public:
    explicit GridOwner(GridMemoryTable& table, DiagnosticsLog* diagnostics)
    {
        log = diagnostics;
        ModuleName = "[test_model]";
        gridMemory = table.entries();
        ncols = 4;
        nrows = 3;
    }
    // Takes the place of the real output, so a test sees what registration asks for as one {index,
    // mode, flag} row per call.
    void OutputGrid(int index, int mode, int flag) override { outputs.push_back({index, mode, flag}); }
    std::vector<std::vector<int>> outputs;
};

// The member order matters: owner takes the log of capture and the entries of table, and grid is
// allocated through owner. The destructor body runs before the members are destroyed, so owner can
// still free the grid.
struct GridMemoryTest : ::testing::Test {
    kelvotest::LogCapture capture;
    GridMemoryTable table;
    GridOwner owner{table, &capture.log};
    double** grid = owner.matrix(1, 3, 1, 4, 3);
    ~GridMemoryTest() override { owner.free_matrix(grid, 1, 3, 1, 4, 3); }
};

}  // namespace

TEST_F(GridMemoryTest, WriteCodeDigitsDecideTheDerivedGrids)
{
    struct Case {
        int code;
        int ones, tens, minFlag, maxFlag, thousands;
    };
    // Read from the right, 2301 has ones 1, tens 0, hundreds 3 and thousands 2. The hundreds digit
    // selects the extremes: 1 the minimum, 2 the maximum, 3 both.
    const Case cases[] = {
        {2301, 1, 0, 1, 1, 2}, {110, 0, 1, 1, 0, 0}, {1201, 1, 0, 0, 1, 1},
        {57, 7, 5, 0, 0, 0},   {0, 0, 0, 0, 0, 0},
    };
    int index = 1;
    for (const Case& c : cases) {
        owner.RegisterGrid(index, "out.asc", grid, nullptr, 1, ("g" + std::to_string(index)).c_str(), c.code, 1, 3);
        const GridEntry& e = table.entries()[index];
        SCOPED_TRACE(c.code);
        EXPECT_EQ(e.writeOnes, c.ones);
        EXPECT_EQ(e.writeTens, c.tens);
        EXPECT_EQ(e.minFlag, c.minFlag);
        EXPECT_EQ(e.maxFlag, c.maxFlag);
        EXPECT_EQ(e.writeThousands, c.thousands);
        EXPECT_EQ(e.sumGrid != nullptr, c.tens != 0);
        EXPECT_EQ(e.minGrid != nullptr, c.minFlag != 0);
        EXPECT_EQ(e.maxGrid != nullptr, c.maxFlag != 0);
        EXPECT_EQ(e.vegetationGrid != nullptr, c.thousands != 0);
        if (e.minGrid) {
            // Row 3, column 4 is the last cell of the raster, so this also shows that the new grid
            // reaches that far and starts at 0.
            EXPECT_EQ(e.minGrid[3][4], 0.0);
        }
        ++index;
    }
    // None of these codes has the ones digit 8, the one that asks for output during registration.
    EXPECT_TRUE(owner.outputs.empty());
}

TEST_F(GridMemoryTest, WriteCodeEightWritesTheGridAtRegistration)
{
    owner.RegisterGrid(1, "filled.asc", grid, nullptr, 1, "[zone_grid]", 8, 1, 3);
    EXPECT_EQ(owner.outputs, (std::vector<std::vector<int>>{{1, 1, 0}}));
}

// Digits outside the documented ones (ones and tens 9, hundreds 4 to 9, thousands 3 and more)
// would write nothing or something else than asked.
TEST_F(GridMemoryTest, WriteCodesOutsideTheDocumentedDigitsFailWith17)
{
    // Each code breaks one rule: 457 fails for its hundreds digit alone, as 57 is accepted above,
    // and 10001 has a fifth digit.
    for (int code : {9, 90, 457, 3001, 10001, -1}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { owner.RegisterGrid(1, "out.asc", grid, nullptr, 1, "g", code, 1, 3); }),
                  17);
        // The captured text is shared by all passes; the code within the message ties it to this
        // pass.
        EXPECT_NE(capture.Console().find("write code " + std::to_string(code) + " of out.asc (g) is out of range"),
                  std::string::npos);
        // A refused registration must leave the entry unnamed, or a lookup would find it.
        EXPECT_FALSE(table.entries()[1].identifier);
    }
}

// Two written grids of one file name would overwrite each other; grids written under their
// own names, not written, or one grid under two identifiers pass.
TEST_F(GridMemoryTest, TwoWrittenGridsOfOneFileNameAreRefusedNamingBoth)
{
    // A second matrix is needed because the check tells grids apart by their pointer, not by their
    // identifier.
    double** other = owner.matrix(1, 3, 1, 4, 3);
    owner.RegisterGrid(1, "a.asc", grid, nullptr, 1, "first", 3, 1, 3);
    owner.RegisterGrid(2, "a.asc", other, nullptr, 1, "unwritten", 0, 1, 3);
    owner.RegisterGrid(3, "a.asc", grid, nullptr, 1, "shared", 3, 1, 3);
    owner.RegisterGrid(4, "b.asc", grid, nullptr, 1, "other", 100, 1, 3);
    // Three entries name a.asc, yet this passes: "first" and "shared" hold the same grid, and
    // "unwritten" has code 0.
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { RefuseSharedOutputNames(table.entries(), &capture.log); }), 0);
    // Entry 4 has code 100, which keeps only a minimum grid, and still counts as written, so a
    // different grid under b.asc clashes with it.
    owner.RegisterGrid(5, "b.asc", other, nullptr, 1, "second", 1, 1, 3);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { RefuseSharedOutputNames(table.entries(), &capture.log); }), 17);
    EXPECT_NE(capture.Console().find("the outputs other and second are both written to b.asc"), std::string::npos);
    owner.free_matrix(other, 1, 3, 1, 4, 3);
}

// "./" and a repeated "/" name no other file: such names are one file.
TEST_F(GridMemoryTest, NamesOfOneFileWrittenOtherwiseAreRefused)
{
    for (const char* other : {"./out/a.asc", "out/./a.asc", "out//a.asc"}) {
        // A fresh table for each spelling keeps the entries of the previous pass out of the check.
        GridMemoryTable names;
        GridOwner writer{names, &capture.log};
        double** second = writer.matrix(1, 3, 1, 4, 3);
        writer.RegisterGrid(1, "out/a.asc", grid, nullptr, 1, "first", 3, 1, 3);
        writer.RegisterGrid(2, other, second, nullptr, 1, "second", 3, 1, 3);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { RefuseSharedOutputNames(names.entries(), &capture.log); }), 17)
            << other;
        writer.free_matrix(second, 1, 3, 1, 4, 3);
    }
}

TEST_F(GridMemoryTest, RegisteringAtIndex1000Fails)
{
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { owner.RegisterGrid(1000, "x", grid, nullptr, 1, "x", 0, 1, 3); }), 12);
    EXPECT_NE(capture.Console().find("no free grid in memory,(max. 1000)!"), std::string::npos);
    // 999 is the highest index accepted, one below the 1000 refused above.
    owner.RegisterGrid(999, "x", grid, nullptr, 1, "x", 0, 1, 3);
    EXPECT_EQ(*table.entries()[999].identifier, "x");
}

TEST_F(GridMemoryTest, FindGridStopsAtAnEntryWithoutGridUnlessAskedToPassIt)
{
    double*** stack = owner.alloc_3_d_matrix(1, 3, 1, 4, 2, 3);
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "grid" + std::to_string(i);
        // Entry 4 gets a stack and no grid, which makes it the obstacle for the searches below.
        owner.RegisterGrid(i, "file", i == 4 ? nullptr : grid, i == 4 ? stack : nullptr, 2, id.c_str(), 0, 1, 3);
    }
    EXPECT_EQ(owner.FindGrid("grid3", false), 3);
    // 0 means not found: the search ends at entry 4 before it reaches entry 5. With true it goes
    // on, and RequireGrid finds grid5 as well.
    EXPECT_EQ(owner.FindGrid("grid5", false), 0);
    EXPECT_EQ(owner.FindGrid("grid4", true), 4);
    EXPECT_EQ(owner.FindGrid("grid5", true), 5);
    // Identifiers are compared with regard to case.
    EXPECT_EQ(owner.FindGrid("Grid5", true), 0);
    EXPECT_EQ(owner.RequireGrid("grid5"), 5);
    owner.free_3_d_matrix(stack, 1, 3);
}

TEST_F(GridMemoryTest, RequiredGridsThatAreAbsentFailWith33AndTheirMessage)
{
    owner.RegisterGrid(1, "z", grid, nullptr, 1, "[zone_grid]", 0, 1, 3);
    owner.RegisterGrid(2, "t", grid, nullptr, 1, "tempe", 0, 1, 3);
    owner.RegisterGrid(3, "p", grid, nullptr, 1, "precip", 0, 1, 3);
    // The order of the arguments decides, not the index: precip is named before tempe and wins
    // with 3, although tempe sits at 2. The next call names tempe first and gets 2.
    EXPECT_EQ(owner.RequireOneOf3Grids("rad", "precip", "tempe"), 3);
    EXPECT_EQ(owner.RequireOneOf4Grids("a", "b", "tempe", "precip"), 2);

    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { owner.RequireGrid("rad"); }), 33);
    // The message is matched character for character, with its line breaks and the blanks before
    // them, so any rewording has to be made here too.
    EXPECT_NE(capture.Console().find(
                  "\n---------------- !!! ERROR !!!  --------------------------\nrad not found in memory,\n"
                  "These data are needed within [test_model] \nif they are interpolated data, please specify an "
                  "interpolator for\nrad in the control file or read it in as a standardfile,\n"),
              std::string::npos);

    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { owner.RequireOneOf3Grids("a", "b", "c"); }), 33);
    EXPECT_NE(capture.Console().find("Wether a, b or c \nwhere found in memory,\nOne of these data sets has to be "
                                     "present within [test_model] \nIf the data are to be interpolated, please "
                                     "specify an interpolatior for\na, b or c in the control file,\nor read it as "
                                     "a standard grid \n"),
              std::string::npos);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { owner.RequireOneOf4Grids("a", "b", "c", "d"); }), 33);
    EXPECT_NE(capture.Console().find("Wether a, b, c or d \n"), std::string::npos);
}

TEST_F(GridMemoryTest, RegisteringAgainKeepsTheOutputNameAndReleaseEndsSearches)
{
    owner.RegisterGrid(1, "one.asc", grid, nullptr, 1, "one", 0, 1, 3);
    owner.RegisterGrid(2, "first.asc", grid, nullptr, 1, "two", 10, 1, 3);
    owner.RegisterGrid(3, "three.asc", grid, nullptr, 1, "three", 0, 1, 3);
    // Index 2 is taken over with a new code: 10 had given it a sum grid, 100 replaces that with a
    // minimum grid. The file name and identifier change, while outname keeps its first value.
    owner.RegisterGrid(2, "second.asc", grid, nullptr, 1, "dos", 100, 1, 3);
    GridEntry& entry = table.entries()[2];
    EXPECT_EQ(*entry.outname, "first.asc");
    EXPECT_EQ(*entry.fileName, "second.asc");
    EXPECT_EQ(*entry.identifier, "dos");
    EXPECT_EQ(entry.sumGrid, nullptr);
    EXPECT_NE(entry.minGrid, nullptr);
    EXPECT_EQ(owner.FindGrid("three", false), 3);

    owner.ReleaseGrid(2);
    EXPECT_FALSE(entry.identifier.has_value());
    EXPECT_FALSE(entry.outname.has_value());
    EXPECT_EQ(entry.minGrid, nullptr);
    EXPECT_EQ(grid[3][4], 0.0);  // the owner's grid stays valid
    // Entry 3 is still registered, but the released entry 2 has no identifier, and that ends a
    // search even when entries without a grid are passed.
    EXPECT_EQ(owner.FindGrid("three", true), 0);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { owner.RequireGrid("three"); }), 33);
    // An index beyond the table must be tolerated; an exception here would fail the test.
    owner.ReleaseGrid(1001);
}

}  // namespace grid_memory_test
}  // namespace
