// Land-use and soil code checks on one process: codes replaced by table indices, unknown
// codes refused, multilayer layer codes converted and the land-use layer grids made.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace code_checks_test {

namespace {

// Marks cells outside the catchment, and as -9999 also a layer that a multilayer entry leaves out.
constexpr double Nd = -9999.0;
using Values = std::function<double(int, int)>;

// A 3 x 4 catchment whose last column lies outside, with grids registered by hand.
class Grids {
public:
    static constexpr int Rows = 3, Cols = 4;
    Grids()
    {
        // The settings describe a single process that owns all rows, so no test here needs a
        // neighbour's rows.
        s.nrows = Rows;
        s.ncols = Cols;
        s.cellsize = 100.0;
        s.nodata = Nd;
        s.firstRow = 1;
        s.lastRow = Rows;
        s.mpiRank = 0;
        s.mpiSize = 1;
        // The checks take the catchment from this grid: its last column is nodata, so codes in
        // column 4 of the other grids count as outside.
        Add(1, "[zone_grid]", "zones.asc", [](int, int c) { return c == Cols ? Nd : 1.0; });
    }
    ~Grids()
    {
        GridEntry* entries = table.entries();
        // The loop covers the table and not just the indices given to Add, because
        // CreateLanduseLayerGrids registers grids of its own. The settings that free the grids are
        // still alive here, as members are destroyed after this body.
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i)
            s.free_matrix(entries[i].grid, entries[i].firstRow, entries[i].lastRow, 1, Cols, Rows);
    }
    // The settings hold pointers into the other members, and the destructor frees the grids; a
    // copy would point into the original and free the same grids again.
    Grids(const Grids&) = delete;
    Grids& operator=(const Grids&) = delete;

    // Fills a grid whose rows and columns both count from 1 and registers it under index. The
    // returned pointer is the registered grid itself, so a test sees through it what a check
    // changes in place.
    double** Add(int index, const char* identifier, const char* file, const Values& value)
    {
        double** grid = s.matrix(1, Rows, 1, Cols, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c) grid[r][c] = value(r, c);
        s.RegisterGrid(index, file, grid, nullptr, 0, identifier, 0, 1, Rows);
        return grid;
    }
    void Landuse(const std::vector<int>& codes)
    {
        // Entry 0 holds only the number of land uses, in its code field; the land uses follow from
        // 1. That position is the index that replaces a code: with {10, 20, 30}, code 20 becomes
        // 2. The settings point into the vector, so the pointer is set anew after each assign.
        landuse.assign(codes.size() + 1, LanduseEntry());
        landuse[0].code = static_cast<int>(codes.size());
        for (std::size_t l = 0; l < codes.size(); ++l) landuse[l + 1].code = codes[l];
        s.landuseTable = landuse.data();
    }
    // Multilayer entries, each a list of layer codes.
    void Multilayer(const std::vector<std::vector<int>>& entries)
    {
        // Entry 0 again holds the count. The entries get the codes 100, 200, 300 and so on in the
        // order given.
        multilayer.assign(entries.size() + 1, MultilayerLanduseEntry());
        multilayer[0].code = static_cast<int>(entries.size());
        for (std::size_t l = 0; l < entries.size(); ++l) {
            MultilayerLanduseEntry& e = multilayer[l + 1];
            e.code = 100 * static_cast<int>(l + 1);
            e.LanduseLayerCount = static_cast<int>(entries[l].size());
            // The list begins with its own length, so the layers {9, 5} are stored as {2, 9, 5}
            // and layer n stands at position n. InputLayerCodes keeps a second copy with the codes
            // as entered.
            e.LanduseLayerCodes = {e.LanduseLayerCount};
            e.LanduseLayerCodes.insert(e.LanduseLayerCodes.end(), entries[l].begin(), entries[l].end());
            e.InputLayerCodes = e.LanduseLayerCodes;
        }
        s.multilayerLanduseTable = multilayer.data();
    }
    // Searches all the console text so far, so a line from an earlier check in the same test still
    // counts as logged.
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }

    kelvotest::LogCapture capture;
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    // Members are initialised in the order of their declaration, so capture, registry, table and
    // code must stand above the settings that are built from them.
    ModelSettings s{code, &capture.log, capture.dir.file("control.txt"), &registry, 10, 2, table.entries()};
    LanduseTable landuse;
    MultilayerLanduseTable multilayer;
    SoilTable soils;
};

}  // namespace

TEST(LanduseCodeCheck, CodesBecomeTheirTableIndicesWithALogLineForEachChangedCode)
{
    Grids g;
    g.Landuse({10, 20, 30, 4});
    // Outside the catchment (column 4): 20 is a code and is replaced, 99 is none and stays.
    double** grid = g.Add(2, "landuse", "landuse.asc", [](int r, int c) { return c == 4 ? (r == 1 ? 20.0 : 99.0) : 10.0 * c; });
    g.s.CheckLanduseGrid(g.s.FindGrid("landuse", false));
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(grid[r][1], 1.0);
        EXPECT_EQ(grid[r][2], 2.0);
        EXPECT_EQ(grid[r][3], 3.0);
    }
    EXPECT_EQ(grid[1][4], 2.0);
    EXPECT_EQ(grid[2][4], 99.0);
    // Layer 0 is the land-use grid itself and not a copy, which is why the new indices show
    // through grid.
    EXPECT_EQ(g.s.landuseLayers.at(0), grid);
    EXPECT_TRUE(g.Logged("1.: checking codes in land use grid"));
    EXPECT_TRUE(g.Logged("2.:replacing codes in land use grid landuse.asc"));
    for (const char* line : {"10 replaced by 1 ...", "20 replaced by 2 ...", "30 replaced by 3 ..."})
        EXPECT_TRUE(g.Logged(line)) << line;
    // Code 4 is the fourth entry and already equals its index, so there is no change to report.
    EXPECT_FALSE(g.Logged("4 replaced by 4"));
}

TEST(LanduseCodeCheck, SwappedCodesDoNotChain)
{
    Grids g;
    // Code 2 becomes 1 and code 1 becomes 2. Replacing one code after the other over the whole
    // grid would turn 2 into 1 and then back into 2, leaving 2 everywhere; each cell must be
    // looked up by its old value once.
    g.Landuse({2, 1});
    double** grid = g.Add(2, "landuse", "landuse.asc", [](int, int c) { return c == 2 ? 1.0 : 2.0; });
    g.s.CheckLanduseGrid(2);
    EXPECT_EQ(grid[2][1], 1.0);
    EXPECT_EQ(grid[2][2], 2.0);
    EXPECT_EQ(grid[2][3], 1.0);
}

// A code with a fraction is no code of the table: 2.5 was taken as 2.
TEST(LanduseCodeCheck, AFractionalCodeInTheCatchmentIsUnknown)
{
    Grids g;
    g.Landuse({2, 1});
    g.Add(2, "landuse", "landuse.asc", [](int r, int c) { return r == 2 && c == 3 ? 2.5 : 1.0; });
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { g.s.CheckLanduseGrid(2); }), 31);
    EXPECT_TRUE(g.Logged("land use 2.5 in grid landuse.asc (landuse)\nis not present in the land use table"))
        << g.capture.Console();
}

TEST(LanduseCodeCheck, AnUnknownCodeInTheCatchmentEndsTheStartUp)
{
    struct Case {
        bool multilayer;
        int code;
        const char* table;
    };
    for (const Case k : {Case{false, 31, "land use table"}, Case{true, 311, "multilayer-landuse-table"}}) {
        SCOPED_TRACE(k.code);
        Grids g;
        g.Landuse({10, 20});
        if (k.multilayer) g.Multilayer({{10}, {20}});
        // A single cell inside the catchment holds the unknown 40. The others hold a valid code,
        // which with a multilayer table must be the code of an entry, 100, and not a land use.
        g.Add(2, "landuse", "lu.asc", [&](int r, int c) { return r == 2 && c == 3 ? 40.0 : k.multilayer ? 100.0 : 10.0; });
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { g.s.CheckLanduseGrid(2); }), k.code);
        EXPECT_TRUE(g.Logged(std::string("-----------------------------------------------------------------------\nland use 40 in "
                                         "grid lu.asc (landuse)\nis not present in the ") +
                             k.table + " in the control file \n"))
            << g.capture.Console();
        // The refusal comes before the replacing step is announced.
        EXPECT_FALSE(g.Logged("2.:replacing"));
    }
}

TEST(LanduseCodeCheck, MultilayerCodesAreConvertedAndEachLayerGridHoldsItsLandUseIndex)
{
    Grids g;
    // The land uses 5, 7 and 9 get the indices 1, 2 and 3, so the layers {9, 5} turn into {3, 1}
    // and {5, 7} into {1, 2}.
    g.Landuse({5, 7, 9});
    g.Multilayer({{9, 5}, {7, -9999}, {5, 7}});
    // Multilayer codes 100, 200, 300 in the columns.
    double** grid = g.Add(2, "landuse", "lu.asc", [](int, int c) { return 100.0 * c; });
    g.s.CheckLanduseGrid(2);
    EXPECT_EQ(grid[1][3], 3.0);
    const std::vector<int> third = g.multilayer[3].LanduseLayerCodes;
    EXPECT_EQ(third, (std::vector<int>{2, 1, 2}));
    // The missing second layer keeps its -9999, and the leading 2 is the length of the list, not a
    // code.
    EXPECT_EQ(g.multilayer[2].LanduseLayerCodes, (std::vector<int>{2, 2, -9999}));
    EXPECT_EQ(g.multilayer[3].InputLayerCodes, (std::vector<int>{2, 5, 7}));
    EXPECT_TRUE(g.Logged("Code replacement in MultiLayer-Landuse 3: changed Layer-Code #2 from 7 to 2"));

    // This has to follow the check: by now the cells hold entry numbers and the entries hold
    // land-use indices, and both are needed to fill the layer grids.
    g.s.CreateLanduseLayerGrids();
    ASSERT_EQ(g.s.landuseLayers.size(), 3u);
    double** first = g.s.landuseLayers[1];
    double** second = g.s.landuseLayers[2];
    EXPECT_EQ(first, g.table.entries()[g.s.FindGrid("landuse1", false)].grid);
    EXPECT_EQ(second, g.table.entries()[g.s.FindGrid("landuse2", false)].grid);
    // Element 0 is padding, so that the index is the column. Column 1 holds entry 1 with the
    // layers 3 and 1, column 2 has no second layer, and column 3 has 1 and 2.
    const double expectedFirst[] = {0, 3, 2, 1}, expectedSecond[] = {0, 1, -9999, 2};
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(first[2][c], expectedFirst[c]) << c;
        EXPECT_EQ(second[2][c], expectedSecond[c]) << c;
    }
    EXPECT_EQ(first[2][4], Nd);
    EXPECT_EQ(g.s.settingsGridCount, 2);
}

TEST(LanduseCodeCheck, LayerCodesMustBeLandUsesAndTheFirstLayerMustBeGiven)
{
    struct Case {
        std::vector<std::vector<int>> entries;
        const char* text;
    };
    const Case cases[] = {
        {{{5, 8}}, "Error: not all layer codes from landuse 100 from MultiLayer_Landuse-Table\nare present in the "
                   "landuse-table in the control file: Here, code 8 is missing."},
        {{{5, 7}, {-9999, 5}}, "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry (not "
                               "9999 or larger):\nHere, line 2 contains -9999 as first layer code."},
    };
    for (const Case& k : cases) {
        Grids g;
        g.Landuse({5, 7});
        g.Multilayer(k.entries);
        // The grid uses entry 100 alone, yet in the second case the faulty entry is the other one:
        // the table is checked as a whole, not just the entries found in the grid.
        g.Add(2, "landuse", "lu.asc", [](int, int) { return 100.0; });
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { g.s.CheckLanduseGrid(2); }), 312);
        EXPECT_TRUE(g.Logged(k.text)) << g.capture.Console();
    }
}

TEST(SoilCodeCheck, SoilCodesBecomeIndicesAndUnknownCodesInTheCatchmentAreRefused)
{
    Grids g;
    g.soils.assign(3, SoilEntry());
    // Entry 0 holds the number of soils, so code 3 has the index 1 and code 5 the index 2.
    g.soils[0].code = 2;
    g.soils[1].code = 3;
    g.soils[2].code = 5;
    g.s.soilTable = g.soils.data();
    g.s.CheckSoilCodes(0);  // no soil grid: nothing to do
    EXPECT_FALSE(g.Logged("checking soil type codes"));
    double** grid = g.Add(2, "soil_types", "soil.asc",
                          [](int r, int c) { return c == 4 ? 77.0 : c == 1 && r != 1 ? 5.0 : 3.0; });
    g.s.CheckSoilCodes(2);
    EXPECT_EQ(grid[2][1], 2.0);
    EXPECT_EQ(grid[2][2], 1.0);
    EXPECT_EQ(grid[1][2], 1.0);
    // 77 is no soil code, but column 4 lies outside the catchment, so the value is neither refused
    // nor changed.
    EXPECT_EQ(grid[3][4], 77.0);
    EXPECT_TRUE(g.Logged("1.: checking soil type codes"));
    EXPECT_TRUE(g.Logged("2.:replacing soil type codes soil.asc"));
    EXPECT_TRUE(g.Logged("3 replaced by 1 ..."));
    EXPECT_TRUE(g.Logged("5 replaced by 2 ..."));

    // The first check changed the grid and not the table, so 5 is still a known code here and only
    // the 4 in row 3 is refused.
    g.Add(3, "soil_types2", "soil2.asc", [](int r, int c) { return r == 3 && c == 2 ? 4.0 : 5.0; });
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { g.s.CheckSoilCodes(3); }), 32);
    EXPECT_TRUE(g.Logged("soil type 4 in grid soil2.asc (soil_types2)\nis not present in the control file \n"));
}

}  // namespace code_checks_test
}  // namespace
