// The regional superposition: the entity blocks, the mixing of inputs by region and the
// blending across regions, and the refusals of malformed sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "meteo/superposition/regional_superposition.h"
#include "meteo/superposition/superposition_block.h"
#include "meteo_fixture.h"

namespace {
namespace superposition_test {

namespace {

using meteotest::Columns;
using meteotest::MeteoRun;
using meteotest::Rows;

// Regions 10, 20 and 30.
struct ThreeRegions {
    // Indexed by region code, so 31 entries let code 30 be an index. A zero means that no region
    // has this code.
    int rankOfCode[31] = {};
    RegionTable table;
    // Ranks start at 1 and follow ascending codes. The table takes the number of regions, the
    // highest code and this object's own array, so the object has to stay alive while its table is
    // in use.
    ThreeRegions()
    {
        rankOfCode[10] = 1, rankOfCode[20] = 2, rankOfCode[30] = 3;
        table = {3, 30, rankOfCode};
    }
};

// Both inputs share one region list, and the weights are passed as text, so a case can vary the
// separators, the order or the number of entries. The second input has several keys on one line,
// the first has one key to a line.
std::string Block(const std::string& regions, const std::string& weightsA, const std::string& weightsB)
{
    return "mix {\n  entityinputgrid = a;\n  regions = " + regions + ";\n  weights = " + weightsA +
           ";\n  entityinputgrid = b; regions = " + regions + "; weights = " + weightsB +
           ";\n  outputgrid = mix.asc; writecode = 0;\n  outputtable = mix.txt; statcode = 0;\n}\n";
}

// Looks in the log file, not in the console text, so the entry must already be on disk when the
// exception reaches the caller.
bool HasFatalEntry(const kelvotest::LogCapture& capture)
{
    return kelvotest::ReadFile(capture.log.FileName()).find("<line level=\"0\"") != std::string::npos;
}

// The code of the failure of a block, 0 when it is accepted; the log holds its entry.
int Failure(const std::string& text, const RegionTable& regions, kelvotest::LogCapture& capture)
{
    try {
        ParseSuperpositionBlock(text, regions, "RegionalSuperposition", &capture.log);
        return 0;
    } catch (const KelvoError& e) {
        return e.code();
    }
}

// Regions are separated by a comma and a tab, the weights of b by a comma and a line break, so a
// value list runs up to its semicolon and not to the line end. Weights are stored by rank with
// slot 0 left at zero: "0.3 1 0" becomes {0, 0.3, 1, 0}. The log may be null here since the block
// is accepted.
TEST(SuperpositionBlock, KeysOverSeveralLinesGiveInputsWeightsAndOutputs)
{
    ThreeRegions r;
    const SuperpositionBlock b = ParseSuperpositionBlock(Block("10,20\t30", "0.3 1 0", "0.7,0\n1"), r.table,
                                                         "RegionalSuperposition", nullptr);
    EXPECT_EQ(b.name, "mix");
    ASSERT_EQ(b.inputs.size(), 2u);
    EXPECT_EQ(b.inputs[0].gridName, "a");
    EXPECT_EQ(b.inputs[1].gridName, "b");
    EXPECT_EQ(b.inputs[0].weights, (std::vector<double>{0.0, 0.3, 1.0, 0.0}));
    EXPECT_EQ(b.inputs[1].weights, (std::vector<double>{0.0, 0.7, 0.0, 1.0}));
    EXPECT_EQ(b.outputGrid, "mix.asc");
    EXPECT_EQ(b.outputTable, "mix.txt");
    EXPECT_EQ(b.writeCode, 0);
    EXPECT_EQ(b.statisticCode, 0);
}

// Each case breaks one rule of a block. The weights of one region must add up to 1 over all
// inputs: 0.29995 + 0.7 = 0.99995 passes, 0.2998 + 0.7 = 0.9998 does not, so the tolerance lies
// between 0.00005 and 0.0002. Faults in the region list give 134, faults in the weights 135, a
// missing name or output key 17. Code 40 lies above the highest code 30, so it has to be refused
// before it serves as an index. Without inputs the sums stay 0 and the same check on the sum
// catches it.
TEST(SuperpositionBlock, MalformedBlocksAreRefusedWithTheirCodeAndText)
{
    ThreeRegions r;
    struct Case {
        const char* what;
        std::string text;
        int code;
        std::string message;
    } cases[] = {
        {"sum 0.99995", Block("10 20 30", "0.29995 1 0", "0.7 0 1"), 0, ""},
        {"sum 0.9998", Block("10 20 30", "0.2998 1 0", "0.7 0 1"), 135,
         "region 1: The sum of all weights is not 1.0 but 0.9998"},
        {"codes out of order", Block("20 10 30", "0.3 1 0", "0.7 0 1"), 134,
         "region on position 1 in the region list should have value 10\nbut was read as 20"},
        {"no such region", Block("10 20 40", "0.3 1 0", "0.7 0 1"), 134,
         "region on position 3 was read as 40\nThere is now region with this code in the region grid"},
        {"two regions", Block("10 20", "0.3 1", "0.7 0"), 134,
         "The number of regions here (2) does not equal"},
        {"two weights", Block("10 20 30", "0.3 1", "0.7 0 1"), 135,
         "The number of regions (3) does not equal the number of weights (2)"},
        {"no regions",
         "mix { entityinputgrid = a; weights = 1 1 1; outputgrid = m; writecode = 0; "
         "outputtable = t; statcode = 0; }",
         134, "no \"regions\""},
        {"no weights",
         "mix { entityinputgrid = a; regions = 10 20 30; outputgrid = m; writecode = 0; "
         "outputtable = t; statcode = 0; }",
         135, "no \"weights\""},
        {"no input", "mix { outputgrid = m; writecode = 0; outputtable = t; statcode = 0; }", 135,
         "region 1: The sum of all weights is not 1.0 but 0"},
        {"no output table",
         "mix { entityinputgrid = a; regions = 10 20 30; weights = 1 1 1; outputgrid = m; "
         "writecode = 0; statcode = 0; }",
         17, "key \"outputtable\" missing in entity mix"},
        {"no name", "{ entityinputgrid = a; }", 17, "without a name"},
    };
    for (const Case& c : cases) {
        kelvotest::LogCapture capture;
        EXPECT_EQ(Failure(c.text, r.table, capture), c.code) << c.what;
        // An accepted block leaves no message to look for.
        if (c.code == 0) continue;
        EXPECT_TRUE(HasFatalEntry(capture)) << c.what;
        EXPECT_NE(capture.Console().find(c.message), std::string::npos) << c.what << "\n"
                                                                        << capture.Console();
    }
}

// A superposition run on the 2 x 3 raster of MeteoRun: regions 10 and 20, input grids "a"
// and "b", the region pairs of the settings object.
class SuperpositionRun {
public:
    // The starting state puts every cell wholly into region 10: the first region pair has weight
    // 1, the second has no region and weight 0. Tests then change single cells to make
    // transitions. The input grids are registered before a module is made, because a block naming
    // an unknown grid is refused.
    SuperpositionRun()
    {
        rankOfCode[10] = 1, rankOfCode[20] = 2;
        run.settings.regionCount = 2;
        run.settings.maxRegionCode = 20;
        run.settings.regionIndexOfCode = rankOfCode;
        Add("regression_regions", 10.0);
        Add("regression_weights1", 1.0);
        Add("regression_regions2", -9999.0);
        Add("regression_weights2", 0.0);
        a = Add("a", 2.0);
        b = Add("b", 5.0);
    }
    double** Add(const char* identifier, double value) { return run.Add(identifier, value)->cells; }
    // Gives null for an identifier that is not in the table, which is how a test sees that a
    // result grid has been released.
    double** Grid(const char* identifier) { return kelvotest::GridOf(run.table.entries(), identifier); }
    // The module of the section text, or null with code holding its failure.
    std::unique_ptr<RegionalSuperposition> Make(const std::string& section, int& code)
    {
        // The constructor reads its section from the control file, so the file is written first.
        // The closing [end] line follows even a section that breaks off inside a block.
        kelvotest::WriteFile(run.settings.controlFile, "[RegionalSuperposition]\n" + section + "[end]\n");
        code = 0;
        try {
            int unused = 0;
            return std::make_unique<RegionalSuperposition>(unused, &run.capture.log, &run.registry,
                                                           StatisticRegistry::Capacity,
                                                           "RegionalSuperposition", run.settings);
        } catch (const KelvoError& e) {
            code = e.code();
            return nullptr;
        }
    }

    MeteoRun run;
    // The settings point at this array, and a module gets pointers into the run. Tests therefore
    // declare the run before the module, so that the module is destroyed first.
    int rankOfCode[21] = {};
    double** a = nullptr;
    double** b = nullptr;
};

// The weights add up to 1 in each region: 0.3 + 0.7 in region 10 and 0.5 + 0.5 in region 20. The
// second line of the section is the interval.
const std::string TwoInputs =
    "1\n1440\nNumberOfEntities = 1;\n"
    "mix {\n entityinputgrid = a;\n regions = 10, 20;\n weights = 0.3, 0.5;\n"
    " entityinputgrid = b; regions = 10 20; weights = 0.7 0.5;\n"
    " outputgrid = mix.asc; writecode = 0; outputtable = mix.txt; statcode = 0;\n}\n";

// With a = 2 and b = 5, region 10 gives 0.3 * 2 + 0.7 * 5 = 4.1 and region 20 gives 3.5. The
// transition cell blends these mixed values by its own region weights: 0.6 * 4.1 + 0.4 * 3.5 =
// 3.86.
TEST(RegionalSuperposition, InputsMixByTheWeightsOfTheRegionAndBlendAcrossRegions)
{
    SuperpositionRun s;
    double** zone = s.Grid("[zone_grid]");
    zone[1][1] = -9999.0;  // outside the catchment
    double** r1 = s.Grid("regression_regions");
    double** w1 = s.Grid("regression_weights1");
    double** r2 = s.Grid("regression_regions2");
    double** w2 = s.Grid("regression_weights2");
    // Cell (2, 2) in a transition: 0.6 of region 10, 0.4 of region 20; cell (2, 3) in 20.
    w1[2][2] = 0.6, r2[2][2] = 20.0, w2[2][2] = 0.4;
    // The first weight stays at 1, so changing the code alone moves the cell wholly into region
    // 20.
    r1[2][3] = 20.0;
    int code = 0;
    auto module = s.Make(TwoInputs, code);
    ASSERT_EQ(code, 0) << s.run.Console();
    ASSERT_EQ(module->entities.size(), 1u);
    double** result = s.Grid("mix");
    ASSERT_EQ(result, module->entities[0]->ResultGrid()) << "registered under the entity's name";
    // The cell outside the catchment carries the missing value before the first step and has to
    // keep it through the step.
    EXPECT_EQ(result[1][1], -9999.0);
    module->RunTimeStep(0, 1, 1, 2000);
    const double in10 = 0.3 * 2.0 + 0.7 * 5.0, in20 = 0.5 * 2.0 + 0.5 * 5.0;
    EXPECT_EQ(result[1][1], -9999.0);
    EXPECT_DOUBLE_EQ(result[1][2], in10);
    EXPECT_DOUBLE_EQ(result[2][2], 0.6 * in10 + 0.4 * in20);
    EXPECT_DOUBLE_EQ(result[2][3], in20);
    module->WriteResults();
    // Takes the result grid out of the table, so the pointer in result must not be used from here
    // on.
    module->DeleteModule();
    EXPECT_EQ(s.Grid("mix"), nullptr) << "released";
}

// Because the weights of each region add up to 1, mixing equal inputs must return their value. The
// cell outside the catchment stays missing although both inputs hold 2 there.
TEST(RegionalSuperposition, EqualInputsGiveTheirValueOnEveryCatchmentCell)
{
    SuperpositionRun s;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) s.b[r][c] = 2.0;
    s.Grid("[zone_grid]")[2][1] = -9999.0;
    int code = 0;
    auto module = s.Make(TwoInputs, code);
    ASSERT_EQ(code, 0) << s.run.Console();
    module->RunTimeStep(0, 1, 1, 2000);
    double** result = s.Grid("mix");
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) EXPECT_DOUBLE_EQ(result[r][c], r == 2 && c == 1 ? -9999.0 : 2.0);
}

// No block follows the count, so the module must accept a section without entities and still pass
// through a step and the writing of results.
TEST(RegionalSuperposition, AnEntityCountOfZeroOnlyRecordsTheDate)
{
    SuperpositionRun s;
    int code = 0;
    auto module = s.Make("1\n1440\nNumberOfEntities = 0;\n", code);
    ASSERT_EQ(code, 0) << s.run.Console();
    EXPECT_TRUE(module->entities.empty());
    module->RunTimeStep(6, 2, 3, 2001);
    module->WriteResults();
    EXPECT_EQ(module->year, 2001);
    EXPECT_EQ(module->hour, 6);
}

// A section that ends early must end in an error, not in a search for a brace that never comes.
// Since a result is registered under its entity's name, an entity called "a" collides with the
// input grid a.
TEST(RegionalSuperposition, MalformedSectionsAreRefusedWithoutHanging)
{
    struct Case {
        const char* what;
        std::string section;
        int code;
        std::string message;
    } cases[] = {
        {"no entity count", "1\n1440\nmix {\n}\n", 133, "could not read \"NumberOfEntities\" keyword"},
        {"ends inside a block", "1\n1440\nNumberOfEntities = 1;\nmix {\n entityinputgrid = a;\n", 17,
         "ends inside the block of entity 1"},
        {"an input grid missing",
         "1\n1440\nNumberOfEntities = 1;\nmix { entityinputgrid = c; regions = 10 20; "
         "weights = 1 1; outputgrid = m; writecode = 0; outputtable = t; statcode = 0; }\n",
         33, ""},
        {"an entity named like a grid",
         "1\n1440\nNumberOfEntities = 1;\na { entityinputgrid = b; regions = 10 20; "
         "weights = 1 1; outputgrid = m; writecode = 0; outputtable = t; statcode = "
         "0; }\n",
         17, "a grid of this name exists already"},
        {"no interval", "1\n", 17, ""},
    };
    for (const Case& c : cases) {
        SuperpositionRun s;
        int code = 0;
        auto module = s.Make(c.section, code);
        EXPECT_EQ(code, c.code) << c.what << "\n" << s.run.Console();
        // An empty message is found in any text, so those cases rest on the code and the log entry
        // alone.
        EXPECT_NE(s.run.Console().find(c.message), std::string::npos) << c.what << "\n" << s.run.Console();
        EXPECT_TRUE(HasFatalEntry(s.run.capture)) << c.what;
    }
}

}  // namespace

}  // namespace superposition_test
}  // namespace
