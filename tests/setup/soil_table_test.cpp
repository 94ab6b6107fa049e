/*
 * Feeds small soil sections, written as text, to ReadSoilTable and checks the entries, error codes
 * and console messages that come out. The fixture's Read writes the text to a control file, opens
 * it on a ModelObject and returns the parsed table; FailureCode wraps Read and turns a KelvoError
 * into its number. Messages gather in one captured console, so a test that checks several inputs
 * in a loop empties it before each case where an old message could match. In the table, entry 0 is
 * no soil type, and in the layer vectors index 0 stands before layers 1 to LayerCount.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "setup/tables/soil_block_keys.h"
#include "setup/tables/soil_table.h"
#include "support/test_log.h"

namespace {
namespace soil_table_test {

namespace {

// A two-horizon soil (2 + 3 layers) whose "ksat_topmodel" stands after "ksat", and a
// one-horizon sand with scaled thicknesses.
const std::string TwoSoils = R"([soil_table]
2
1 loam_two_horizons { method = MultipleHorizons;
  layers = 2 3;
  ksat = 1e-5 1e-6;
  ksat_topmodel = 3e-5;
  theta_sat = 0.43 0.40;
  theta_res = 0.078;
  alpha = 3.6 2.0;
  Par_n = 1.56 1.4;
  thickness = 0.1 0.5;
  k_recession = 0.5 0.8;
  MaxInterflowDepth = 1.0;
  MacroCapacity = 3.6;
}
7 sand {method = MultipleHorizons; layers = 5; ksat = 1e-4; theta_sat = 0.43; theta_res = 0.045;
  alpha = 14.5; Par_n = 2.68; thickness = 0.2; ThicknessScaling = 2; Par_tau = 0.7;
  GrainSizeDist = 0.9 0.05 0.05 0 0 0 0; SU_PAR03 = 1.5; DryDensity = 1500; KMinFrozenSoil = 1e-9;
  FCap = 20; mSB = 40; suction = 250; maxratio = 10; PMacroThresh = 7.2; CapacityRedu = 0.5; MacroDepth = 0.6;
}
)";

// The thicknesses of layers 1..LayerCount added from the top, in the order the depth means of
// the soil column need TotalThickness to hold them to the last bit.
double ThicknessFromTheTop(const SoilEntry& soil)
{
    // The sum starts at index 1 because thickness[0] is no layer of its own. For the loam, 0.1 +
    // 0.1 + 0.5 + 0.5 + 0.5 gives 1.7; with index 0 it would be 1.8. Keep the order from the top,
    // since floating-point sums depend on it and callers compare with EXPECT_EQ.
    double sum = 0.0;
    for (int j = 1; j <= soil.LayerCount; ++j) sum += soil.thickness[j];
    return sum;
}

// One soil type written as a block of the given keys (code 3, one layer).
std::string OneBlock(const std::string& keys)
{
    // The section name and the count line take exactly 15 characters, and one test cuts them off
    // with substr(15), so a change to this prefix must be carried over there. The keys sit between
    // line breaks of their own because failure tests expect the block echoed in just this form.
    return "[soil_table]\n1\n3 test_soil { method = MultipleHorizons;\n" + keys + "\n}\n";
}

// These keys alone make a readable block. The string ends with a semicolon so that tests can
// append further keys, and it leaves out suction and MacroCapacity so that their defaults, 300 and
// 0, can be observed.
const std::string LoamKeys =
    "layers = 1; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; "
    "Par_n = 1.56; thickness = 0.2;";

// Gives each test its own captured log and reader. Read may be called many times in one test: it
// closes the file of the previous call, and TearDown closes the last one.
class SoilTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reader.log = &capture.log;
        reader.ModuleName = "defaultini ";
    }
    void TearDown() override
    {
        // ControlFile is null if the test never called Read, and fclose must not be given a null
        // pointer.
        if (reader.ControlFile) std::fclose(reader.ControlFile);
    }
    SoilTable Read(const std::string& text)
    {
        // The previous control file is closed before the same path is rewritten; otherwise its
        // handle would be lost at the fopen below.
        if (reader.ControlFile) std::fclose(reader.ControlFile);
        kelvotest::WriteFile(capture.dir.file("control.txt"), text);
        reader.ControlFile = std::fopen(capture.dir.file("control.txt").c_str(), "r");
        return ReadSoilTable(reader, 2);
    }
    // Code of the failure of reading text, -1 when it succeeds.
    int FailureCode(const std::string& text)
    {
        // Only KelvoError is turned into a number. Another exception type passes through and fails
        // the test, so a wrong kind of error cannot pass for an expected code. The value -1
        // differs from the codes 17, 29 and 30 that the tests expect.
        try {
            Read(text);
        } catch (const KelvoError& error) {
            return error.code();
        }
        return -1;
    }
    // Searches everything captured since the console was last emptied, not just the output of the
    // latest Read.
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }

    // Declared before reader so that it is destroyed after it: reader.log points into this object.
    kelvotest::LogCapture capture;
    ModelObject reader;
};

TEST_F(SoilTableTest, ReadsMultiHorizonBlocksWithTheirDefaultsScalingAndConductivityRecession)
{
    const SoilTable table = Read(TwoSoils);
    ASSERT_EQ(table.size(), 3u);
    // Entry 0 carries the number of soil types as its code: 2 here, and 0 for the table with count
    // zero.
    EXPECT_EQ(table[0].code, 2);

    const SoilEntry& loam = table[1];
    EXPECT_EQ(loam.code, 1);
    EXPECT_EQ(loam.name, "loam_two_horizons");
    EXPECT_EQ(loam.LayerCount, 5);
    EXPECT_EQ(loam.HorizonCount, 2);
    // Index 0 holds the sum of the layers, 2 + 3 = 5, followed by the count of each horizon.
    EXPECT_EQ(loam.HorizonLayers, (std::vector<int>{5, 2, 3}));
    // Each horizon's number is spread over its layers: 0.1 to layers 1 and 2, 0.5 to layers 3 to
    // 5. Index 0 repeats the value of layer 1.
    EXPECT_EQ(loam.thickness, (std::vector<double>{0.1, 0.1, 0.1, 0.5, 0.5, 0.5}));
    EXPECT_DOUBLE_EQ(loam.TotalThickness, 1.7);
    // The line above tolerates a few units in the last place; this one demands bitwise equality
    // with the sum taken from the top.
    EXPECT_EQ(loam.TotalThickness, ThicknessFromTheTop(loam));
    EXPECT_EQ(loam.theta_sat, (std::vector<double>{0.43, 0.43, 0.43, 0.40, 0.40, 0.40}));
    EXPECT_EQ(loam.theta_res, std::vector<double>(6, 0.078)) << "the last number serves the deeper horizons";
    EXPECT_EQ(loam.alpha, (std::vector<double>{3.6, 3.6, 3.6, 2.0, 2.0, 2.0}));
    for (int j = 0; j <= 5; ++j) {
        // Par_m is not in the block, so it is derived from Par_n: 1.56 gives about 0.359 in the
        // upper horizon and 1.4 about 0.286 in the lower.
        EXPECT_DOUBLE_EQ(loam.Par_m[j], 1.0 - 1.0 / loam.Par_n[j]) << j;
        EXPECT_EQ(loam.Par_tau[j], 0.5) << j;
        EXPECT_EQ(loam.DryHeatCapacity[j], -1.0) << j;
        EXPECT_EQ(loam.DryDensity[j], -1.0) << j;
        EXPECT_EQ(loam.DryThermalConduct[j], -1.0) << j;
    }
    // Centres at 0.05, 0.15, 0.45, 0.95 and 1.45 m; the last lies below MaxInterflowDepth 1 m.
    const double* ksat = loam.GetKsat();
    // Index 0 stays without recession. For the layers, the exponent is the depth of the layer
    // centre below the top of its own horizon. The second horizon starts at 0.2 m, so layer 3 gets
    // 0.45 - 0.2 = 0.25 and layer 4 gets 0.95 - 0.2 = 0.75. Layer 5, below MaxInterflowDepth,
    // falls back to the plain 1e-6 of its horizon.
    EXPECT_DOUBLE_EQ(ksat[0], 1e-5);
    EXPECT_DOUBLE_EQ(ksat[1], 1e-5 * std::pow(0.5, 0.05));
    EXPECT_DOUBLE_EQ(ksat[2], 1e-5 * std::pow(0.5, 0.15));
    EXPECT_DOUBLE_EQ(ksat[3], 1e-6 * std::pow(0.8, 0.25));
    EXPECT_DOUBLE_EQ(ksat[4], 1e-6 * std::pow(0.8, 0.75));
    EXPECT_DOUBLE_EQ(ksat[5], 1e-6);
    EXPECT_EQ(loam.ksat_topmodel, 3e-5);
    // The value is divided by 3.6e6, which turns mm/h into m/s: 3.6 becomes 1e-6. The default
    // PMacroThresh of 1000 on the next line goes through the same conversion, as does the sand's
    // 7.2, which becomes 2e-6.
    EXPECT_DOUBLE_EQ(loam.MacroCapacity, 1e-6);
    EXPECT_DOUBLE_EQ(loam.PMacroThresh, 1000.0 / 3.6e6);
    EXPECT_EQ(loam.MaxInterflowDepth, 1.0);
    // Without a key of its own, EvapMaxDepth takes the thickness of the top layer.
    EXPECT_EQ(loam.EvapMaxDepth, 0.1);
    EXPECT_EQ(loam.FCap, 25.0);
    EXPECT_EQ(loam.mSB, 35.0);
    // The step is a hundredth of the span from FCap to mSB: (35 - 25) / 100 = 0.1 here and (40 -
    // 20) / 100 = 0.2 for the sand.
    EXPECT_DOUBLE_EQ(loam.FCapStep, 0.1);
    EXPECT_EQ(loam.suction, 300.0);
    EXPECT_EQ(loam.maxratio, 1000.0);
    EXPECT_EQ(loam.CapacityRedu, 1.0);
    EXPECT_EQ(loam.MacroDepth, 1.0);
    EXPECT_EQ(loam.KMinFrozenSoil, -1.0);
    EXPECT_EQ(loam.GrainSizeDist, (std::array<double, 7>{0.3333, 0.3333, 0.3334, 0, 0, 0, 0}));
    EXPECT_EQ(loam.SU_PAR, (std::array<double, 11>{}));
    EXPECT_EQ(loam.ThetaTableSize, 30);
    EXPECT_EQ(loam.SuctionTableSize, 30);
    // One table per layer index, 0 to 5, so the size is LayerCount + 1.
    EXPECT_EQ(loam.ThetaTable.size(), 6u);
    EXPECT_EQ(loam.FrozenLiquidTable.size(), 6u);
    EXPECT_EQ(loam.FrozenLiquidTable[5].size(), 1001u);

    const SoilEntry& sand = table[2];
    EXPECT_EQ(sand.code, 7);
    // The 0.2 of the block times ThicknessScaling 2; five layers of 0.4 then make the total of
    // 2.0.
    EXPECT_EQ(sand.thickness, std::vector<double>(6, 0.4));
    EXPECT_DOUBLE_EQ(sand.TotalThickness, 2.0);
    EXPECT_EQ(sand.TotalThickness, ThicknessFromTheTop(sand)) << "of the scaled thicknesses";
    EXPECT_EQ(sand.EvapMaxDepth, 0.2) << "the top layer as read, before scaling";
    EXPECT_EQ(sand.Par_tau, std::vector<double>(6, 0.7));
    // The default factor of 1 leaves the conductivity unchanged at any depth, since 1 to any power
    // is 1. Index 0 stays 0 because it is no layer.
    EXPECT_EQ(sand.k_recession, (std::vector<double>{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(sand.ksat, std::vector<double>(6, 1e-4));
    EXPECT_EQ(sand.GrainSizeDist, (std::array<double, 7>{0.9, 0.05, 0.05, 0, 0, 0, 0}));
    EXPECT_EQ(sand.SU_PAR[3], 1.5);
    EXPECT_EQ(sand.DryDensity, std::vector<double>(6, 1500.0));
    EXPECT_EQ(sand.KMinFrozenSoil, 1e-9);
    EXPECT_EQ(sand.FCap, 20.0);
    EXPECT_EQ(sand.mSB, 40.0);
    EXPECT_DOUBLE_EQ(sand.FCapStep, 0.2);
    EXPECT_EQ(sand.suction, 250.0);
    EXPECT_EQ(sand.maxratio, 10.0);
    EXPECT_DOUBLE_EQ(sand.PMacroThresh, 2e-6);
    EXPECT_EQ(sand.CapacityRedu, 0.5);
    EXPECT_EQ(sand.MacroDepth, 0.6);
    EXPECT_EQ(sand.ksat_topmodel, 1e-5);
    EXPECT_TRUE(Logged("Soil layers for soil type 7 will be scaled by a factor of 2\n")) << capture.Console();
}

// ksat is the beginning of ksat_topmodel and suction the end of xsuction, so a plain text search
// could stop at the wrong key. The cases swap the order of the keys and put no blank, a tab or a
// line break around the equals sign.
TEST_F(SoilTableTest, EveryKeyReadsItsOwnValueNotThatOfALongerKey)
{
    const std::string layers =
        "layers = 1; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
        "thickness = 0.2; ";
    for (const std::string keys : {"ksat = 2e-6; ksat_topmodel = 4e-5; xsuction = 7; suction = 120;",
                                   "ksat_topmodel = 4e-5; ksat = 2e-6; suction = 120; xsuction = 7;",
                                   "ksat_topmodel=4e-5;ksat\t=\n2e-6;suction =120;xsuction= 7;"}) {
        SCOPED_TRACE(keys);
        const SoilTable table = Read(OneBlock(layers + keys));
        // Two elements: index 0 and the single layer.
        EXPECT_EQ(table[1].ksat, std::vector<double>(2, 2e-6));
        EXPECT_EQ(table[1].ksat_topmodel, 4e-5);
        EXPECT_EQ(table[1].suction, 120.0);
    }
}

TEST_F(SoilTableTest, UnknownKeysWarnNamingTheSoilTypeAndTheNearestKnownKeyAndAreIgnored)
{
    struct Case {
        const char* line;
        const char* warning;
    };
    // Keys are case-sensitive, as "Suction" shows, and the quoted line comes without its
    // surrounding blanks: the MacroCapacty case ends in a blank that the warning lacks.
    const Case cases[] = {
        {"ksatt = 3;", "unknown key \"ksatt\" in the line \"ksatt = 3;\" is ignored; the nearest known key is ksat"},
        {"MacroCapacty = 3.6; ", "unknown key \"MacroCapacty\" in the line \"MacroCapacty = 3.6;\" is ignored; the "
                                 "nearest known key is MacroCapacity"},
        {"Suction=120;", "unknown key \"Suction\" in the line \"Suction=120;\" is ignored; the nearest known key is "
                         "suction"},
        {"xsuction = 7;", "unknown key \"xsuction\" in the line \"xsuction = 7;\" is ignored; the nearest known key is "
                          "suction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this, a warning left from an earlier case could satisfy the check.
        capture.console.str("");
        const SoilTable table = Read(OneBlock(LoamKeys + "\n  " + c.line));
        EXPECT_TRUE(Logged(std::string("[soil_table] soil type 3 test_soil: ") + c.warning))
            << capture.Console();
        // The misspelt key must not leak into its neighbour: ksat keeps 1e-5 although ksatt says
        // 3, and MacroCapacity and suction keep their defaults.
        EXPECT_EQ(table[1].ksat[1], 1e-5);
        EXPECT_EQ(table[1].MacroCapacity, 0.0);
        EXPECT_EQ(table[1].suction, 300.0);
    }
}

TEST_F(SoilTableTest, EveryKeyTheReaderTakesUnderAnyOptionWarnsNothing)
{
    // TwoSoils and this block hold every documented key once (the silting-up, heat transfer and
    // older methods' keys included); the snow types of the layered snow model share them.
    const std::string rest = LoamKeys +
                             " Par_m = 0.4; EvapMaxDepth = 0.1; DryHeatCapacity = 800; DryThermalConduct = 0.3;\n"
                             " SU_PAR00 = 1; SU_PAR01 = 1; SU_PAR02 = 1; SU_PAR04 = 1; SU_PAR05 = 1; SU_PAR06 = 1;\n"
                             " SU_PAR07 = 1; SU_PAR08 = 1; SU_PAR09 = 1; SU_PAR10 = 1;";
    // The console is not emptied between the two reads, so the checks below cover both.
    Read(TwoSoils);
    Read(OneBlock(rest));
    EXPECT_FALSE(Logged("unknown key")) << capture.Console();
    EXPECT_FALSE(Logged("WARNING")) << capture.Console();
    // The reader looks up no key that the table of known keys lacks.
    EXPECT_THROW(FindBlockKey("{ ksatt = 3; }", "ksatt"), std::logic_error);
}

TEST_F(SoilTableTest, BlockWithoutMultipleHorizonsFailsWith29AndTheBlock)
{
    const std::string text = "[soil_table]\n1\n3 loam { method = SingleHorizon;\n" + LoamKeys + " }\n";
    EXPECT_EQ(FailureCode(text), 29);
    EXPECT_TRUE(
        Logged("soil table definition method unknown 3 loam { method = SingleHorizon;\n" + LoamKeys + " }\n"))
        << capture.Console();
}

TEST_F(SoilTableTest, DifferentLayerCountsFailWith30NamingBothTypes)
{
    // Both blocks are readable by themselves; only the comparison of the totals, 2 + 3 = 5 against
    // 6, makes the read fail, which is why the code is 30 and not 29.
    const std::string text =
        "[soil_table]\n2\n"
        "4 a { method = MultipleHorizons; layers = 2 3; ksat = 1; theta_sat = 0.4; theta_res = 0.1;"
        " alpha = 1; Par_n = 2; thickness = 0.1; }\n"
        "9 b { method = MultipleHorizons; layers = 6; ksat = 1; theta_sat = 0.4; theta_res = 0.1;"
        " alpha = 1; Par_n = 2; thickness = 0.1; }\n";
    EXPECT_EQ(FailureCode(text), 30);
    EXPECT_TRUE(
        Logged("the numbers of soil layers has to be equal for all soil types\n(here: soil type 9: 6 layers, "
               "but soil type 4: 5 layers)\n\n"))
        << capture.Console();
}

TEST_F(SoilTableTest, ValuesThatCannotBeReadFailWith29NamingTheCodeAndTheKey)
{
    struct Case {
        std::string keys;
        std::string reason;  // the entry before the block summary
    };
    // Leaves out layers and ksat, so that each case supplies or spoils them itself.
    const std::string rest =
        "theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.2;";
    // Some cases separate checks that look alike. "2 -1" adds up to an allowed 1 but is refused as
    // unreadable because of the negative count, while "600 600" has acceptable parts and fails on
    // the sum of 1200. A block with ksat_topmodel alone still reports ksat as not found.
    const std::vector<Case> cases = {
        {"layers = 2 1; ksat = 1e-5 x; " + rest, "the value of key \"ksat\" could not be read"},
        {"layers = 3,2; ksat = 1e-5; " + rest, "the value of key \"layers\" could not be read"},
        {"layers = 1; ksat = ; " + rest, "the value of key \"ksat\" could not be read"},
        {"layers = 1; ksat = 1e-5; " + rest + " FCap = ;", "the value of key \"FCap\" could not be read"},
        {"layers = 1; ksat = 1e-5; " + rest + " FCap = 2,5;", "the value of key \"FCap\" could not be read"},
        {"layers = 1; ksat = 1e-5; " + rest + " mSB = nan;", "the value of key \"mSB\" could not be read"},
        {"layers = 1; ksat = 1e-5; " + rest + " k_recession = -0.5;",
         "-0.5 is out of range for k_recession of layer 1 (> 0)"},
        {"layers = 1; ksat = 1e-5; " + rest + " k_recession = 0;", "0 is out of range for k_recession of layer 1 (> 0)"},
        {"layers = 1; ksat = 1e-5; " + rest + " Par_m = 0;", "0 is out of range for Par_m of layer 1 (> 0)"},
        {"layers = 1; ksat = 1e-5; " + rest + " DryDensity = 0;",
         "0 is out of range for DryDensity of layer 1 (> 0, or negative: not given)"},
        {"layers = 1; ksat = 1e-5; " + rest + " ThicknessScaling = 0;", "0 is out of range for ThicknessScaling (> 0)"},
        {"layers = 1; ksat = 1e-5; " + rest + " MacroCapacity = -1;", "-1 is out of range for MacroCapacity (>= 0)"},
        {"layers = 1; ksat = 1e-5; " + rest + " maxratio = 0.5;", "0.5 is out of range for maxratio (>= 1)"},
        {"layers = 1; ksat = 1e-5; " + rest + " FCap = 101;", "101 is out of range for FCap (0 to 100)"},
        {"layers = 1; ksat = 1e-5; " + rest + " EvapMaxDepth = -0.1;", "-0.1 is out of range for EvapMaxDepth (>= 0)"},
        {"layers = 1; ksat_topmodel = 1e-5; " + rest, "key \"ksat\" not found"},
        {"layers = 0; ksat = 1e-5; " + rest, "the soil type must have 1 to 1000 layers"},
        {"layers = 2 -1; ksat = 1e-5; " + rest, "the value of key \"layers\" could not be read"},
        {"layers = 600 600; ksat = 1e-5; " + rest, "the soil type must have 1 to 1000 layers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        capture.console.str("");
        EXPECT_EQ(FailureCode(OneBlock(c.keys)), 29);
        EXPECT_TRUE(Logged("Soil table code 3: " + c.reason)) << capture.Console();
        // After the specific reason comes a summary that repeats the whole block from the code to
        // the closing brace, so changes to OneBlock show up here too.
        EXPECT_TRUE(Logged(
            "Soil table code 3: some values could not be read\n3 test_soil { method = MultipleHorizons;\n" +
            c.keys + "\n}\n"))
            << capture.Console();
    }
}

TEST_F(SoilTableTest, GrainSizeFractionsMustBePositiveSandNonNegativeRestAndSumToOne)
{
    struct Case {
        const char* fractions;
        const char* message;  // null when accepted
    };
    // The sum has a small tolerance: 1.00005 passes and 1.01 does not. The cases with zero sand
    // and with -0.1 both add up to 1, so only the checks on the single fractions can refuse them.
    // Two numbers instead of seven count as unreadable.
    const Case cases[] = {
        {"0.3 0.3 0.40005 0 0 0 0", nullptr},
        {"0.3 0.3 0.41 0 0 0 0",
         "Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be 1.0\n soil "
         "type: 3\n"},
        {"0 0.5 0.5 0 0 0 0", "Grainsize distribution: fraction of sand must be > 0 \nsoil type: 3\n"},
        {"0.5 0.6 -0.1 0 0 0 0",
         "Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\nsoil type: 3\n"},
        {"0.5 0.5", "Soil table code 3: the value of key \"GrainSizeDist\" could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fractions);
        capture.console.str("");
        const std::string text = OneBlock(LoamKeys + " GrainSizeDist = " + c.fractions + ";");
        // The accepted case must leave the loop here: FailureCode would return -1, and a
        // std::string cannot be built from the null message.
        if (!c.message) {
            EXPECT_EQ(Read(text)[1].GrainSizeDist[2], 0.40005);
            continue;
        }
        EXPECT_EQ(FailureCode(text), 29);
        EXPECT_TRUE(Logged(c.message)) << capture.Console();
        EXPECT_TRUE(Logged("Soil table code 3: some values could not be read\n")) << capture.Console();
    }
}

TEST_F(SoilTableTest, CountZeroGivesOnlyEntryZeroAndAnEarlyEndOfTheFileFails)
{
    const SoilTable empty = Read("[soil_table]\n0\n[next]\n");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].code, 0);

    // substr(15) removes the header of OneBlock, so the file announces two soil types but holds
    // one block.
    EXPECT_EQ(FailureCode("[soil_table]\n2\n" + OneBlock(LoamKeys).substr(15)), 29);
    EXPECT_TRUE(Logged("soil table: the control file ends before soil type 2 of 2")) << capture.Console();
    EXPECT_EQ(FailureCode("[soil_table]\n1\n3 loam { method = MultipleHorizons;\n layers = 1;\n"), 29);
    EXPECT_TRUE(Logged("soil table: the control file ends inside the block of soil type 1"))
        << capture.Console();
    // A missing section and a count that is not a number both end with 17, before any soil type is
    // read.
    EXPECT_EQ(FailureCode("[other]\n1\n"), 17);
    EXPECT_EQ(FailureCode("[soil_table]\nmany\n"), 17);
}

TEST_F(SoilTableTest, OldOneLineEntryBuildsEqualLayersBelowAFiveCentimetreTopLayer)
{
    // code name FCap mSB ksat_topmodel suction method theta_sat theta_res alpha n layers u maxratio
    // KsatReduction
    const SoilTable table =
        Read("[soil_table]\n1\n5 old_loam 20 30 1e-5 200 1 0.43 0.078 3.6 1.56 10 0.3 500 0.5\n");
    const SoilEntry& soil = table[1];
    EXPECT_EQ(soil.code, 5);
    EXPECT_EQ(soil.name, "old_loam");
    EXPECT_EQ(soil.LayerCount, 10);
    EXPECT_DOUBLE_EQ(soil.FCapStep, 0.1);
    EXPECT_EQ(soil.maxratio, 500.0);
    EXPECT_EQ(soil.KsatReduction, 0.5);
    // Index 0 keeps the thickness as given, 0.3. Layer 1 is fixed at 0.05 and layer 2 takes the
    // rest, 0.3 - 0.05 = 0.25, so that layer 3 starts at 0.3 m.
    EXPECT_EQ(soil.thickness[0], 0.3);
    EXPECT_EQ(soil.thickness[1], 0.05);
    EXPECT_DOUBLE_EQ(soil.thickness[2], 0.25);
    EXPECT_EQ(soil.thickness[10], 0.3);
    EXPECT_EQ(soil.TotalThickness, ThicknessFromTheTop(soil));
    // The factor is KsatReduction, 0.5, raised to a depth: half the top layer, 0.025, for layer 1,
    // and (j - 1.5) * 0.3 from layer 2 on, so layer 3 gets 0.45 and layer 8 gets 1.95. Layer 9
    // would reach 2.25, past 2 m, so it keeps the value of layer 8, unlike the block format, where
    // a layer below the limit returns to the unreduced value.
    EXPECT_DOUBLE_EQ(soil.ksat[1], 1e-5 * std::pow(0.5, 0.025));
    EXPECT_DOUBLE_EQ(soil.ksat[2], 1e-5 * std::pow(0.5, 0.15));
    EXPECT_DOUBLE_EQ(soil.ksat[3], 1e-5 * std::pow(0.5, 0.45));
    EXPECT_DOUBLE_EQ(soil.ksat[8], 1e-5 * std::pow(0.5, 1.95));
    EXPECT_EQ(soil.ksat[9], soil.ksat[8]) << "below 2 m the conductivity stays";
    EXPECT_EQ(soil.ksat[10], soil.ksat[8]);
    EXPECT_DOUBLE_EQ(soil.Par_m[4], 1.0 - 1.0 / 1.56);
    EXPECT_EQ(soil.DryHeatCapacity, std::vector<double>(11, -1.0));
    // The one-line format has a single KsatReduction and no recession per horizon, so this vector
    // is left empty.
    EXPECT_TRUE(soil.k_recession.empty());
    EXPECT_EQ(soil.ThetaTable.size(), 11u);

    struct Case {
        const char* line;
        const char* message;
    };
    // The thickness 0.08 fails because it is less than 2 * 0.05 = 0.1. The last line stops after
    // ksat_topmodel, so suction is the first value reported as missing.
    const Case failures[] = {
        {"5 old 20 30 1e-5 200 2 0.43 0.078 3.6 1.56 10 0.3 500 0.5",
         "error reading soil parameters for soil type 5: only old method 1 (van-Genuchten Parameter) is "
         "supported in this version of Kelvo.\nUse the new soil type table format instead."},
        {"5 old 20 30 1e-5 200 1 0.43 0.078 3.6 1.56 10 0.08 500 0.5",
         "\nerror soil type 5:\nthickness of single layers (here 0.08 m)\nhas to be at minimum twice as "
         "thick as "
         "the\nthickness of the top layer (here 0.05 m)"},
        {"5 old 20 30 1e-5 200 1 0.43 0.078 3.6 1.56 1 0.3 500 0.5", "the value of the layer count"},
        {"5 old 20 30 1e-5", "the value of suction could not be read"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.line);
        capture.console.str("");
        // One-line entries fail with 30, whereas unreadable values in a block give 29.
        EXPECT_EQ(FailureCode(std::string("[soil_table]\n1\n") + c.line + "\n"), 30);
        EXPECT_TRUE(Logged(c.message)) << capture.Console();
        EXPECT_TRUE(Logged(std::string("soil table code 5: some values could not be read\n") + c.line))
            << capture.Console();
    }
}

}  // namespace

}  // namespace soil_table_test
}  // namespace
