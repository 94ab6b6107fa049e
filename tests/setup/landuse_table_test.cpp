/*
 * Writes small control files, lets ReadLanduseTable parse them and checks the entries, the log
 * texts and the error codes. An entry is either one line of positional values, which becomes
 * method 1, or a block in braces with keys, whose method name selects methods 2 to 6. Block and
 * Section assemble such texts, and the fixture's Read and Failure put them on disk and run the
 * reader through one ModelObject that carries the open file and the log. In the resulting table
 * element 0 is a header, so the first entry stands at index 1, and most lists inside an entry
 * likewise begin with a copy of their last value.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "setup/tables/landuse_table.h"
#include "support/test_log.h"

namespace {
namespace landuse_table_test {

namespace {

// The lists that every four-day block below needs.
const std::string Lists4 =
    "  Albedo = 0.1 0.2 0.3 0.4; rsc = 50 60 70 80; LAI = 1 2 3 4;\n"
    "  Z0 = 0.1 0.2 0.3 0.4; VCF = 0.5 0.6 0.7 0.8; RootDepth = 0.2 0.3 0.4 0.5;\n"
    "  AltDep = 0 0 0 0;\n";
// Keys without which a block cannot be read. This text and the strings around it have to stay
// defined before Table, which is joined from them when the program starts.
const std::string Required = "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n";

// The values go by position: code, name, one albedo, twelve monthly resistances from January on,
// four sample days, and four values each of LAI, Z0, VCF and RootDepth. RootDist and HReduDry
// close the line. December's 60 breaks the rising row 80 to 90, which makes the wrap to the month
// before January visible.
const std::string OneLine =
    "1 grass 0.2 80 81 82 83 84 85 86 87 88 89 90 60 90 120 270 300 1 2 3 4 0.01 0.02 0.03 0.04 "
    "0.5 0.6 0.7 0.8 0.1 0.2 0.3 0.4 2.5 3.5\n";

// One entry of each form: a one-line entry and a block of every method.
const std::string Table =
    "[landuse_table]\n"
    "6   land uses\n" +
    OneLine +
    "2 wheat method = VariableDayCount {\n"
    "  RootDist = 1.5; TReduWet = 0.9; HReduDry = 3.45;\n"
    "  JulDays = 1, 100, 200, 366;\n" +
    Lists4 +
    "}\n"
    "3 beech method = DynamicPhenology_1 {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; LimitReduWet = 0.5;\n"
    "  useInternalParameters = 10110111; IntercepCap = 0.35; StressFactorDynPhen = 0.2;\n"
    "  StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 4;\n"
    "  JDVegetationResetForBalance = 90; JDVegetationWriteForBalance = 330;\n"
    "  JulDays = 1 -1 30 366;\n"
    "  F* = 250; DP1_t1_dorm = 60; DP1_T_Bf = 5.5; JDReset_TStart = 300; maxStartJDforDP1 = 150;\n"
    "  Albedo = 0.15 0.16 0.17 0.18; rsc = 40 41 42 43; LAI = 0.5 1 5 0.5;\n"
    "  Z0 = 0.5 0.6 0.7 0.8; VCF = 0.9 0.91 0.92 0.93; RootDepth = 1 1.1 1.2 1.3;\n"
    "  AltDep = 0.025 0.025 -0.025 -0.025;\n"
    "  rs_interception = 30 31 32 33; rs_evaporation = 150 151 152 153;\n"
    "  SoilTillage = 100, 250; SR_cultivation = nonconserving;\n"
    "  SR_CropDistX = 0.45; SR_CropDistY = 0.55; SR_K_ST = 12; SR_C_WR = 2.5;\n"
    "  SR_rough_coeff1 = 0.02 0.7 0.15; SR_rough_coeff2 = 0.03 0.8 0.25;\n"
    "  SR_StemDiameter = 0.02 0.03 0.04 0.05; SR_ResidCovrg = 0.1 0.2 0.3 0.4;\n"
    "  n-factor = 0.6 0.7 0.8 0.9; nf_freezing = 0.8; nf_thawing = 1.2;\n"
    "}\n"
    "4 maize method = DynamicPhenology_2 {\n" +
    Required +
    "  JulDays = 1 -1 30 366;\n"
    "  F* = 200; DP1_t1_dorm = 61; DP1_T_Bf = 5; JDReset_TStart = 301; maxStartJDforDP1 = 151;\n"
    "  DP2_t0_dorm = 250; DP2_t1_dorm = 45; DP2_T_Bf = 4.5; DP2_T_Bc = 2;\n"
    "  DP2_Par_a = 100; DP2_Par_b = -0.01;\n" +
    Lists4 +
    "}\n"
    "5 larch method = DynamicPhenology_3 {\n" +
    Required +
    "  JulDays = 1 120 240 366; ForcingThreshold = -1 50 150 -1;\n"
    "  DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n" +
    Lists4 +
    "}\n"
    "6 spruce method = DynamicPhenology_4 {\n" +
    Required +
    "  JulDays = 1 -1 30 200 366;\n"
    "  F* = 10; DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n"
    "  DP4_t0_dorm = 280; DP4_t1_dorm = 20; DP4_T0 = 5; DP4_T1 = 3; DP4_Par_a = 300;\n"
    "  DP4_Par_b = -20; DP4_T_xylstop = 8; DP4_t_xs1 = 250; DP4_SPSLF = 4;\n"
    "  Albedo = 0.1 0.2 0.3 0.4 0.5; rsc = 1 2 3 4 5; LAI = 1 2 3 4 5; Z0 = 1 2 3 4 5;\n"
    "  VCF = 0.1 0.2 0.3 0.4 0.5;\n"
    "  RootDepth = 1 2 3 4 5; AltDep = 0 0 0 0 0; SR_cultivation = other crops;\n"
    "} IntercepCap = 0.4;\n"
    "[soil_table]\n";

// A block of method name with the given keys (after the required ones) and the four-day lists.
std::string Block(int code, const std::string& method, const std::string& keys)
{
    // The caller's keys come before the four-day lists. A key in them that holds the name of a
    // list is therefore met first, and one that repeats a list gives that key twice in the block.
    return std::to_string(code) + " type method = " + method + " {\n" + Required + keys + "\n" +
           Lists4 + "}\n";
}

std::string Section(const std::vector<std::string>& entries)
{
    // The count always agrees with the entries here. Tests of a wrong count write their section by
    // hand. The next section's header ends the text so that an unclosed block has something to run
    // into.
    std::string text = "[landuse_table]\n" + std::to_string(entries.size()) + "\n";
    for (const std::string& entry : entries) text += entry;
    return text + "[soil_table]\n";
}

// Holds one reader for a whole test. The log may be replaced between cases by FreshLog, and Open
// puts a new control file in place of the one before, so a test can read many texts in turn.
class LanduseTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshLog();
        // The name ends with a blank because messages place it directly before their text, as in
        // "settings not found!".
        reader.ModuleName = "settings ";
    }
    // A new, empty log for the reader.
    void FreshLog()
    {
        // The assignment destroys the previous capture, so reader.log has to be pointed at the new
        // one at once. Without a fresh log, a text logged by an earlier case could satisfy the
        // search of a later one.
        capture = std::make_unique<kelvotest::LogCapture>();
        reader.log = &capture->log;
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the file is closed while the capture
        // whose directory holds it still exists.
        if (reader.ControlFile) std::fclose(reader.ControlFile);
    }
    // Reads with variant 2 unless told otherwise and keeps the reader's return value in count. An
    // error is not caught here, so an unexpected one fails the test that called.
    LanduseTable Read(const std::string& text, int variant = 2)
    {
        Open(text);
        LanduseTable table;
        count = ReadLanduseTable(reader, variant, table);
        return table;
    }
    // The error code with which reading text fails, -1 when it does not.
    int Failure(const std::string& text, LanduseTable& table)
    {
        // The table belongs to the caller, so whatever was read before the error can still be
        // examined after it.
        Open(text);
        try {
            ReadLanduseTable(reader, 2, table);
        } catch (const KelvoError& error) {
            return error.code();
        }
        return -1;
    }
    int Failure(const std::string& text)
    {
        LanduseTable table;
        return Failure(text, table);
    }
    void Open(const std::string& text)
    {
        // Closes the file of the previous read, since one test may open many. TearDown closes the
        // last.
        if (reader.ControlFile) std::fclose(reader.ControlFile);
        kelvotest::WriteFile(capture->dir.file("control.txt"), text);
        reader.ControlFile = std::fopen(capture->dir.file("control.txt").c_str(), "r");
        // ASSERT_NE can be used only in a function that returns void, which is why Open reports
        // nothing to its caller.
        ASSERT_NE(reader.ControlFile, nullptr);
    }
    std::string Console() const { return capture->Console(); }
    // True when the diagnostics file holds a FATAL entry that begins with text.
    bool FatalLogged(const std::string& text) const
    {
        const std::string xml = kelvotest::ReadFile(capture->log.FileName());
        // The search text ends right after the opening quote and the given words, with no closing
        // quote. The entry must begin with them, but more may follow.
        return xml.find("<line level=\"0\" description= \"" + text) != std::string::npos;
    }

    std::unique_ptr<kelvotest::LogCapture> capture;
    ModelObject reader;
    // Stays -1 until a Read succeeds, so a count that was never set cannot pass for a real one.
    int count = -1;
};

// A one-line entry has no keys, so everything it does not state has to come from the defaults of
// method 1.
TEST_F(LanduseTableTest, OneLineEntryTakesItsValuesWithMonthlyWrapAndMethodOneDefaults)
{
    const LanduseTable table = Read(Table);
    ASSERT_EQ(count, 6);
    // Six entries and the header at index 0.
    ASSERT_EQ(table.size(), 7u);
    const LanduseEntry& e = table[1];
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.name, "grass");
    EXPECT_EQ(e.method, 1);
    EXPECT_EQ(e.FixPointCount, 4);
    // The line gives one albedo, which is repeated for the four fix points and for element 0.
    EXPECT_EQ(e.Albedo, std::vector<double>(5, 0.2));
    // Fourteen values: December's 60 in front, the twelve months, and January's 80 behind. With
    // both ends present, a day early in January or late in December has a neighbour on each side.
    const std::vector<double> monthly = {60, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 60, 80};
    EXPECT_EQ(e.rsc, monthly);
    EXPECT_EQ(e.rs_interception, monthly);
    EXPECT_EQ(e.rs_evaporation, std::vector<double>(14, 200.0));
    // Element 0 is the last sample day a year earlier, 300 - 366 = -66.
    EXPECT_EQ(e.JulDays, (std::vector<int>{-66, 90, 120, 270, 300}));
    EXPECT_EQ(e.JulDaysCorrected, e.JulDays);
    EXPECT_EQ(e.LAI, (std::vector<double>{4, 1, 2, 3, 4}));
    EXPECT_EQ(e.Z0, (std::vector<double>{0.04, 0.01, 0.02, 0.03, 0.04}));
    EXPECT_EQ(e.VCF, (std::vector<double>{0.8, 0.5, 0.6, 0.7, 0.8}));
    EXPECT_EQ(e.RootDepth, (std::vector<double>{0.4, 0.1, 0.2, 0.3, 0.4}));
    // The line has no altitude gradients, so these are defaults: 0.025 for the two fix points in
    // spring, -0.025 for the two in autumn, and the last one again in element 0.
    EXPECT_EQ(e.AltDep, (std::vector<double>{-0.025, 0.025, 0.025, -0.025, -0.025}));
    EXPECT_EQ(e.RootDist, 2.5);
    EXPECT_EQ(e.HReduDry, 3.5);
    EXPECT_EQ(e.TReduWet, 0.95);
    EXPECT_EQ(e.LimitReduWet, 0.0);
    // The defaults in which a one-line entry differs from a block.
    EXPECT_EQ(e.StopVegetationPeriodForBalance, 1000);
    EXPECT_EQ(e.JDVegetationResetForBalance, 1);
    EXPECT_EQ(e.JDVegetationWriteForBalance, 0);
    EXPECT_EQ(e.StartShift, 0);
    // The tillage, routing and n-factor values of a block without those keys.
    EXPECT_EQ(e.SoilTillageCount, 0);
    EXPECT_EQ(e.SoilTillage, std::vector<int>{-9999});
    EXPECT_EQ(e.SR_cultivation, 3);
    EXPECT_EQ(e.SR_StemDiameter, std::vector<double>(5, 0.01));
    EXPECT_EQ(e.NFactor, std::vector<double>(5, -9999.9));
    EXPECT_TRUE(e.ForcingThreshold.empty());
    EXPECT_EQ(e.useInternalParameters, 255);
    EXPECT_EQ(e.IntercepCap, -1.0);
}

// Several defaults differ from those of a one-line entry: the balance days are -1 instead of 1 and
// 0, the stop fix point is 0 instead of 1000, and the start shift is -1 instead of 0.
TEST_F(LanduseTableTest, BlockWithoutOptionalKeysTakesTheBlockDefaults)
{
    const LanduseEntry e = Read(Table)[2];
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.name, "wheat");
    EXPECT_EQ(e.method, 2);
    EXPECT_EQ(e.RootDist, 1.5);
    EXPECT_EQ(e.TReduWet, 0.9);
    EXPECT_EQ(e.HReduDry, 3.45);
    EXPECT_EQ(e.FixPointCount, 4);
    EXPECT_EQ(e.JulDays, (std::vector<int>{0, 1, 100, 200, 366}));  // commas and blanks
    EXPECT_EQ(e.rsc, (std::vector<double>{80, 50, 60, 70, 80}));
    EXPECT_EQ(e.useInternalParametersText, "11111111");
    EXPECT_EQ(e.useInternalParameters, 255);
    EXPECT_EQ(e.LimitReduWet, 0.0);
    EXPECT_EQ(e.StartVegetationPeriodForBalance, 0);
    EXPECT_EQ(e.StopVegetationPeriodForBalance, 0);
    EXPECT_EQ(e.JDVegetationResetForBalance, -1);
    EXPECT_EQ(e.JDVegetationWriteForBalance, -1);
    EXPECT_EQ(e.IntercepCap, -1.0);
    EXPECT_EQ(e.StressFactorDynPhen, 0.0);
    // In a block the resistances have one value per fix point plus element 0, so five here, and
    // not the fourteen monthly ones of method 1. An absent interception list is filled with 20 and
    // does not follow rsc.
    EXPECT_EQ(e.rs_interception, std::vector<double>(5, 20.0));
    EXPECT_EQ(e.rs_evaporation, std::vector<double>(5, 200.0));
    EXPECT_EQ(e.SoilTillageCount, 0);
    EXPECT_EQ(e.SoilTillage, std::vector<int>{-9999});
    EXPECT_EQ(e.SR_cultivation, 3);
    EXPECT_EQ(e.SR_CropDistX, 0.3);
    EXPECT_EQ(e.SR_CropDistY, 0.3);
    EXPECT_EQ(e.SR_K_ST, 10.0);
    EXPECT_EQ(e.SR_C_WR, 1.5);
    // The default has 0 in element 0 and not a copy of the last value. A list given in the block
    // does get that copy, as the next test shows with 0.15.
    EXPECT_EQ(e.SR_rough_coeff1, (std::vector<double>{0, 0.0198, 0.712, 0.142}));
    EXPECT_EQ(e.SR_rough_coeff2, e.SR_rough_coeff1);
    EXPECT_EQ(e.SR_ResidCovrg, std::vector<double>(5, 0.01));
    EXPECT_EQ(e.NFactor, std::vector<double>(5, -9999.9));
    EXPECT_EQ(e.nf_freezing, -9999.9);
    EXPECT_EQ(e.nf_thawing, -9999.9);
    EXPECT_EQ(e.StartFixPointIndex, 0);
    EXPECT_EQ(e.StartShift, -1);
    EXPECT_FALSE(e.StartLimitFlag);
    EXPECT_TRUE(e.ForcingThreshold.empty());
}

TEST_F(LanduseTableTest, BlockWithEveryKeyTakesTheGivenValues)
{
    const LanduseEntry e = Read(Table)[3];
    EXPECT_EQ(e.method, 3);
    EXPECT_EQ(e.LimitReduWet, 0.5);
    // Only the first eight characters are compared, so the stored text may carry more behind the
    // flags.
    EXPECT_EQ(e.useInternalParametersText.substr(0, 8), "10110111");
    // Read as bits with the highest first, 10110111 is 128 + 32 + 16 + 4 + 2 + 1 = 183.
    EXPECT_EQ(e.useInternalParameters, 183);
    EXPECT_EQ(e.IntercepCap, 0.35);
    EXPECT_EQ(e.StressFactorDynPhen, 0.2);
    EXPECT_EQ(e.StartVegetationPeriodForBalance, 2);
    EXPECT_EQ(e.StopVegetationPeriodForBalance, 4);
    EXPECT_EQ(e.JDVegetationResetForBalance, 90);
    EXPECT_EQ(e.JDVegetationWriteForBalance, 330);
    EXPECT_EQ(e.JulDays, (std::vector<int>{0, 1, -1, 30, 366}));
    // The sample day -1 marks the start fix point. It is the second day given and, after the
    // element put in front, has index 2.
    EXPECT_EQ(e.StartFixPointIndex, 2);
    EXPECT_EQ(e.FStar, 250.0);
    EXPECT_EQ(e.DP1_t1_dorm, 60);
    EXPECT_EQ(e.DP1_T_Bf, 5.5);
    EXPECT_EQ(e.JDReset_TStart, 300);
    EXPECT_EQ(e.maxStartJDforDP1, 150);
    EXPECT_EQ(e.Albedo, (std::vector<double>{0.18, 0.15, 0.16, 0.17, 0.18}));
    EXPECT_EQ(e.LAI, (std::vector<double>{0.5, 0.5, 1, 5, 0.5}));
    EXPECT_EQ(e.AltDep, (std::vector<double>{-0.025, 0.025, 0.025, -0.025, -0.025}));
    EXPECT_EQ(e.rs_interception, (std::vector<double>{33, 30, 31, 32, 33}));
    EXPECT_EQ(e.rs_evaporation, (std::vector<double>{153, 150, 151, 152, 153}));
    // The count covers the two days given. The list has three elements, because 250 - 366 = -116
    // is put in front.
    EXPECT_EQ(e.SoilTillageCount, 2);
    EXPECT_EQ(e.SoilTillage, (std::vector<int>{-116, 100, 250}));
    EXPECT_EQ(e.SR_cultivation, 2);  // "nonconserving" although it contains "conserving"
    EXPECT_EQ(e.SR_CropDistX, 0.45);
    EXPECT_EQ(e.SR_CropDistY, 0.55);
    EXPECT_EQ(e.SR_K_ST, 12.0);
    EXPECT_EQ(e.SR_C_WR, 2.5);
    EXPECT_EQ(e.SR_rough_coeff1, (std::vector<double>{0.15, 0.02, 0.7, 0.15}));
    EXPECT_EQ(e.SR_rough_coeff2, (std::vector<double>{0.25, 0.03, 0.8, 0.25}));
    EXPECT_EQ(e.SR_StemDiameter, (std::vector<double>{0.05, 0.02, 0.03, 0.04, 0.05}));
    EXPECT_EQ(e.SR_ResidCovrg, (std::vector<double>{0.4, 0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(e.NFactor, (std::vector<double>{0.9, 0.6, 0.7, 0.8, 0.9}));
    EXPECT_EQ(e.nf_freezing, 0.8);
    EXPECT_EQ(e.nf_thawing, 1.2);
}

// The names DynamicPhenology_1 to DynamicPhenology_4 become the methods 3 to 6, so entry 4 of the
// table has method 4 and DP2 keys.
TEST_F(LanduseTableTest, DynamicPhenologyBlocksReadTheKeysOfTheirMethod)
{
    const LanduseTable table = Read(Table);
    const LanduseEntry& dp2 = table[4];
    EXPECT_EQ(dp2.method, 4);
    EXPECT_EQ(dp2.FStar, 200.0);
    EXPECT_EQ(dp2.DP2_t0_dorm, 250);
    EXPECT_EQ(dp2.DP2_t1_dorm, 45);
    EXPECT_EQ(dp2.DP2_T_Bf, 4.5);
    EXPECT_EQ(dp2.DP2_T_Bc, 2.0);
    EXPECT_EQ(dp2.DP2_Par_a, 100.0);
    EXPECT_EQ(dp2.DP2_Par_b, -0.01);
    // The two offsets are absent from the block. They take defaults and are not an error, but each
    // default is reported in the log with the code of the land use.
    EXPECT_EQ(dp2.DP2_Offset_1, -3.4);
    EXPECT_EQ(dp2.DP2_Offset_2, 12.0);
    EXPECT_NE(Console().find(
                  "parameter \"DP2_Offset_1\" not found for land use 4; Using default of -3.4\n"),
              std::string::npos);
    EXPECT_NE(Console().find(
                  "parameter \"DP2_Offset_2\" not found for land use 4; Using default of 12\n"),
              std::string::npos);

    const LanduseEntry& dp3 = table[5];
    EXPECT_EQ(dp3.method, 5);
    // The list gives -1 50 150 -1, and the last value is copied to the front as in the other
    // lists.
    EXPECT_EQ(dp3.ForcingThreshold, (std::vector<double>{-1, -1, 50, 150, -1}));
    // Method 5 needs neither a start fix point nor F*, so both stay at 0 although the block is a
    // dynamic phenology.
    EXPECT_EQ(dp3.StartFixPointIndex, 0);
    EXPECT_EQ(dp3.FStar, 0.0);
    EXPECT_EQ(dp3.maxStartJDforDP1, 200);

    const LanduseEntry& dp4 = table[6];
    EXPECT_EQ(dp4.method, 6);
    EXPECT_EQ(dp4.FixPointCount, 5);
    EXPECT_EQ(dp4.StartFixPointIndex, 2);
    EXPECT_EQ(dp4.DP4_t0_dorm, 280);
    EXPECT_EQ(dp4.DP4_t1_dorm, 20);
    EXPECT_EQ(dp4.DP4_T0, 5.0);
    EXPECT_EQ(dp4.DP4_T1, 3.0);
    EXPECT_EQ(dp4.DP4_Par_a, 300.0);
    EXPECT_EQ(dp4.DP4_Par_b, -20.0);
    EXPECT_EQ(dp4.DP4_T_xylstop, 8.0);
    EXPECT_EQ(dp4.DP4_t_xs1, 250);
    EXPECT_EQ(dp4.DP4_SPSLF, 4);
    EXPECT_EQ(dp4.SR_cultivation, 3);  // "other crops"
    EXPECT_EQ(dp4.IntercepCap, 0.4);   // found after the closing brace on its line
}

// A misspelt key must not stop the reading. It is reported with its line and the nearest known
// key, and the value it was meant for keeps its default.
TEST_F(LanduseTableTest, UnknownKeysWarnNamingTheLandUseAndTheNearestKnownKey)
{
    struct Case {
        const char* keys;
        const char* warning;
        double interceptionResistance;  // s/m, of the first sample day
        double leafAreaIndex;           // of the first sample day
    };
    // In the first case rs_interception stays at the default 20. In the third, LAIx stands before
    // the LAI list of the block and supplies 9 instead of 1, so the warning says that it may be
    // read and not that it is ignored.
    const Case cases[] = {
        {"  rs_interceptoin = 30 31 32 33;",
         "unknown key \"rs_interceptoin\" in the line \"rs_interceptoin = 30 31 32 33;\" is ignored; the nearest known "
         "key is rs_interception",
         20, 1},
        {"  nf_thawnig = 1.2; IntercepCap = 0.3;",
         "unknown key \"nf_thawnig\" in the line \"nf_thawnig = 1.2; IntercepCap = 0.3;\" is ignored; the nearest "
         "known key is nf_thawing",
         20, 1},
        // Keys are found as substrings: the reader takes LAI from the first text that holds it.
        {"  LAIx = 9 9 9 9;",
         "unknown key \"LAIx\" in the line \"LAIx = 9 9 9 9;\" may be read as the known key LAI, whose name it holds",
         20, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        FreshLog();
        // The case's keys go on a line of their own, because the warning quotes the whole line
        // that holds the unknown key.
        const LanduseTable table = Read(Section({Block(2, "VariableDayCount", "  JulDays = 1 100 200 366;\n" + std::string(c.keys))}));
        EXPECT_NE(Console().find(std::string("[landuse_table] land use 2 type: ") + c.warning), std::string::npos)
            << Console();
        // Index 1 is the first sample day; index 0 would show the copy of the last.
        EXPECT_EQ(table[1].rs_interception[1], c.interceptionResistance);
        EXPECT_EQ(table[1].LAI[1], c.leafAreaIndex);
    }
}

// The log is not renewed between the two reads, so the searches at the end cover both. The reports
// on the defaulted offsets come from the first read and must not contain the word WARNING.
TEST_F(LanduseTableTest, KeysOfEveryMethodAreKnownInEveryBlock)
{
    // Table holds every key of its methods but the offsets of DynamicPhenology_2; the second
    // block holds those and keys of the other methods, which its own method does not read.
    Read(Table);
    Read(Section({Block(2, "VariableDayCount",
                        "  JulDays = 1 100 200 366; F* = 1; DP2_Offset_1 = -3; DP2_Offset_2 = 10; DP4_T0 = 5;\n"
                        "  ForcingThreshold = 1 2 3 4; DP2_Par_a = 100;")}));
    EXPECT_EQ(Console().find("unknown key"), std::string::npos) << Console();
    EXPECT_EQ(Console().find("WARNING"), std::string::npos) << Console();
}

// The header takes, separately for the reset and the write day, the first value above 0 among the
// entries in file order. Where there is none it falls back to 1 and 365.
TEST_F(LanduseTableTest, HeaderHoldsTheCountAndTheFirstPositiveBalanceDays)
{
    const LanduseTable full = Read(Table);
    EXPECT_EQ(full[0].code, 6);
    EXPECT_EQ(full[0].method, 0);
    EXPECT_EQ(full[0].JDVegetationResetForBalance, 1);  // the one-line entry carries 1
    // The one-line entry carries 0 and the wheat block -1, so the 330 of the beech block is the
    // first positive write day.
    EXPECT_EQ(full[0].JDVegetationWriteForBalance, 330);

    struct Case {
        std::vector<std::string> entries;
        int reset, write;
    };
    const std::string plain = Block(1, "VariableDayCount", "JulDays = 1 100 200 366;");
    const std::string resetAt90 =
        Block(3, "VariableDayCount", "JulDays = 1 100 200 366; JDVegetationResetForBalance = 90;");
    // In the second case the two plain blocks hold -1 and are passed over, which leaves 90. In the
    // third the one-line entry comes first with its default 1, and the later 90 no longer counts.
    const std::vector<Case> cases = {
        {{}, 1, 365},
        {{plain, plain, resetAt90}, 90, 365},
        {{OneLine, plain, resetAt90}, 1, 365},
    };
    for (const Case& c : cases) {
        const LanduseTable table = Read(Section(c.entries));
        EXPECT_EQ(table.size(), c.entries.size() + 1);
        EXPECT_EQ(table[0].code, static_cast<int>(c.entries.size()));
        EXPECT_EQ(table[0].JDVegetationResetForBalance, c.reset) << c.entries.size();
        EXPECT_EQ(table[0].JDVegetationWriteForBalance, c.write) << c.entries.size();
    }
}

// The first line has to hold the word method, a known method name and an opening brace to count as
// a block. Anything else is read as a one-line entry.
TEST_F(LanduseTableTest, FirstLineDecidesTheFormOfAnEntry)
{
    const std::string days = "JulDays = 1 100 200 366;";
    // Both method names: tried in order, VariableDayCount wins.
    const std::string both = "1 a method = VariableDayCount DynamicPhenology_2 {\n" + Required +
                             days + "\n" + Lists4 + "}\n";
    // A block closed on its first line is that line alone; the next entry follows it.
    const std::string oneLineBlock =
        "2 b method = VariableDayCount { RootDist = 1; TReduWet = 1; "
        "HReduDry = 1; JulDays = 5; Albedo = 1; rsc = 1; LAI = 1; Z0 = 1; "
        "VCF = 1; RootDepth = 1; AltDep = 0; }\n";
    const LanduseTable table = Read(Section({both, oneLineBlock, OneLine}));
    EXPECT_EQ(table[1].method, 2);
    EXPECT_EQ(table[2].method, 2);
    // One sample day is enough here, since the lists of that block have one value each. Element 0
    // is 5 - 366 = -361.
    EXPECT_EQ(table[2].JulDays, (std::vector<int>{-361, 5}));
    // The one-line entry is still found in its place, so the block closed on its first line took
    // nothing from the line after it.
    EXPECT_EQ(table[3].method, 1);
    EXPECT_EQ(table[3].name, "grass");

    // "{" and a method name without the word "method": a one-line entry, and unreadable.
    EXPECT_EQ(Failure(Section({"4 c VariableDayCount {\n"})), 29);
    EXPECT_TRUE(FatalLogged("landuse table code 4: some values could not be read"));
}

// The last two values may be missing without an error; they are then 0, as they also are in
// variant 1, which does not take them from the line.
TEST_F(LanduseTableTest, OneLineEntryReadsRootValuesOnlyInVariantTwoAndWhenGiven)
{
    // Cuts the line before RootDist, which leaves the 35 items that an entry cannot do without.
    const std::string first35 = OneLine.substr(0, OneLine.find(" 2.5"));
    struct Case {
        std::string line;
        int variant;
        double rootDist, hReduDry;
    };
    // In the last case the x cannot be read as RootDist. HReduDry then stays 0 too, although a
    // valid 3.5 follows.
    const std::vector<Case> cases = {
        {first35 + "\n", 2, 0.0, 0.0},
        {OneLine, 2, 2.5, 3.5},
        {OneLine, 1, 0.0, 0.0},
        {first35 + " x 3.5\n", 2, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const LanduseTable table = Read(Section({c.line}), c.variant);
        EXPECT_EQ(table[1].RootDist, c.rootDist) << c.line;
        EXPECT_EQ(table[1].HReduDry, c.hReduDry) << c.line;
    }
}

// The first flag is the highest of eight bits, and flags that are not given count as 0: "101" is
// 128 + 32 = 160. What stands before the first 0 or 1 takes no bit, so " x 1" is 128, and a ninth
// character is ignored.
TEST_F(LanduseTableTest, ParameterFlagsTakeOneBitPerLeadingCharacter)
{
    struct Case {
        const char* value;
        int bits;
    };
    const Case cases[] = {
        {"01111111", 127}, {"10110111", 183}, {"101", 160}, {" x 1", 128}, {"111111111", 255}};
    for (const Case& c : cases) {
        const std::string keys =
            std::string("JulDays = 1 100 200 366; useInternalParameters = ") + c.value + ";";
        const LanduseTable table = Read(Section({Block(1, "VariableDayCount", keys)}));
        EXPECT_EQ(table[1].useInternalParameters, c.bits) << c.value;
    }
}

// Whatever is wrong inside a block, the reading ends with the same general message and code. Where
// the cause has a message of its own, that one is logged first.
TEST_F(LanduseTableTest, UnreadableOrOutOfRangeBlockEndsWithTheGeneralMessageAndCode29)
{
    struct Case {
        const char* what;
        std::string entry;
        std::string earlier;  // console text of the entry logged before the general one, if any
    };
    const std::string days = "JulDays = 1 100 200 366;";
    // Limits are checked on defaults as well: the last case gives no DP2_Offset_2, and its default
    // 12 is refused because DP2_T_Bc is 20. The name case replaces the four letters of "type",
    // which begin at position 2, by 200 characters.
    const std::vector<Case> cases = {
        {"list too short", Block(7, "VariableDayCount", days + " rsc = 50 60 70;"), ""},
        {"required scalar absent",
         "7 t method = VariableDayCount {\n TReduWet = 1; HReduDry = 1;" + days + "\n" + Lists4 +
             "}\n",
         ""},
        {"required list absent",
         "7 t method = VariableDayCount {\n" + Required + days + "\n" +
             Lists4.substr(0, Lists4.find("  AltDep")) + "}\n",
         ""},
        {"no 0 or 1 in the flags",
         Block(7, "VariableDayCount", days + " useInternalParameters = abc;"), ""},
        {"sample day not an integer", Block(7, "VariableDayCount", "JulDays = 1 100.5 200 366;"),
         ""},
        {"no sample day", Block(7, "VariableDayCount", "JulDays = ;"),
         "\"JulDays\" gives no sample day"},
        {"invalid cultivation", Block(7, "VariableDayCount", days + " SR_cultivation = ploughed;"),
         "no valid value for parameter \"SR_cultivation\" for land use 7\n"},
        {"F* absent",
         Block(7, "DynamicPhenology_1",
               "JulDays = 1 -1 30 366; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1; "
               "maxStartJDforDP1 = 1;"),
         "parameter \"F*\" not found for land use 7\n"},
        {"no start fix point",
         Block(7, "DynamicPhenology_1",
               "JulDays = 1 10 30 366; F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; "
               "JDReset_TStart = 1; maxStartJDforDP1 = 1;"),
         "a dynamic phenology needs a start fix point"},
        {"last day of DynamicPhenology_3",
         Block(7, "DynamicPhenology_3", "JulDays = 1 120 300 365;"),
         "Error in Landuse Table (Code: 7): for Method DynamicPhenology_3 the last sample day "
         "(JulDay) "
         "must be 366 and not 365\n"},
        {"first day of DynamicPhenology_3",
         Block(7, "DynamicPhenology_3", "JulDays = 2 120 300 366;"),
         "the first sample day (JulDay) must be 1 and not 2\n"},
        {"name too long", Block(7, "VariableDayCount", days).replace(2, 4, std::string(200, 'n')),
         "landuse table code 7: the name is longer than 199 characters: "},
        {"key given twice", Block(7, "VariableDayCount", days + " LAI = 9 9 9 9;"),
         "landuse table code 7: key \"LAI\" is given twice in the block\n"},
        {"phenology key given twice",
         Block(7, "DynamicPhenology_1",
               "JulDays = 1 -1 30 366; F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1;\n"
               "maxStartJDforDP1 = 1; F*=2;"),
         "landuse table code 7: key \"F*\" is given twice in the block\n"},
        {"root weights negative at depth",
         Block(7, "VariableDayCount", days).replace(Block(7, "VariableDayCount", days).find("RootDist = 1;"), 13,
                                                     "RootDist = -2;"),
         "landuse table code 7: -2 is out of range for RootDist (>= -1)"},
        {"n-factor negative", Block(7, "VariableDayCount", days + " nf_thawing = -1;"),
         "landuse table code 7: -1 is out of range for nf_thawing (>= 0)"},
        {"phenology day before the year",
         Block(7, "DynamicPhenology_1",
               "JulDays = 1 -1 30 366; F* = 1; DP1_t1_dorm = 0; DP1_T_Bf = 1; JDReset_TStart = 1; "
               "maxStartJDforDP1 = 1;"),
         "landuse table code 7: 0 is out of range for DP1_t1_dorm (a whole number 1 to 366)"},
        {"base temperature in kelvin",
         Block(7, "DynamicPhenology_1",
               "JulDays = 1 -1 30 366; F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 278.15; JDReset_TStart = 1; "
               "maxStartJDforDP1 = 1;"),
         "landuse table code 7: 278.15 is out of range for DP1_T_Bf (-50 to 50)"},
        {"chilling optimum above the upper chilling temperature",
         Block(7, "DynamicPhenology_2",
               "JulDays = 1 -1 30 366; F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1; "
               "maxStartJDforDP1 = 1; DP2_t0_dorm = 250; DP2_t1_dorm = 45; DP2_T_Bf = 4.5; DP2_T_Bc = 20; "
               "DP2_Par_a = 100; DP2_Par_b = -0.01;"),
         "landuse table code 7: 12 is out of range for DP2_Offset_2 (>= DP2_T_Bc (20))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshLog();
        LanduseTable table;
        // A valid entry goes first, so the test can show that it survives the failure of the
        // second.
        EXPECT_EQ(Failure(Section({OneLine, c.entry}), table), 29);
        const std::string console = Console();
        // The general message is followed by the text of the block, beginning with its brace. That
        // keeps this search from matching a shorter message.
        const std::string general = "landuse table code 7: some values could not be read\n{";
        const std::size_t at = console.find(general);
        EXPECT_NE(at, std::string::npos) << console;
        if (!c.earlier.empty()) {
            // When the specific text is missing, find returns npos, the largest value there is, so
            // this comparison also fails for a message that was never logged.
            EXPECT_LT(console.find(c.earlier), at) << console;
        }
        EXPECT_TRUE(FatalLogged("landuse table code 7: some values could not be read"));
        // The table stays with its owner: entry 1 read, entry 2 holds the values read before the
        // failure.
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table[1].name, "grass");
        EXPECT_EQ(table[2].code, 7);
    }
}

// Errors in the header of the section give code 17. Once the count is accepted, a file that holds
// too few entries fails with 29.
TEST_F(LanduseTableTest, WrongSectionOrEntryCountFails)
{
    struct Case {
        std::string text;
        int code;
        std::string console;
    };
    // A huge count is compared with the number of characters left in the file, because that many
    // entries could not fit. It is refused with a message that states both numbers, before any
    // entry is read.
    const std::vector<Case> cases = {
        {"[soil_table]\n1\n", 17, "error in control file, [landuse_table]; (EOF)not found!"},
        {"[landuse_table]\nmany\n", 17,
         "error in control file, number of entries in [landuse_table]; settings not found!"},
        {"[landuse_table]\n-1\n", 17, "number of entries in [landuse_table] is negative: -1"},
        {"[landuse_table]\n2000000000\n" + OneLine, 17,
         "number of entries in [landuse_table] is 2000000000, but only " +
             std::to_string(OneLine.size()) + " characters follow"},
        {"[landuse_table]\n3\n" + OneLine + OneLine, 29,
         "the control file ends before entry 3 of 3"},
    };
    for (const Case& c : cases) {
        FreshLog();
        EXPECT_EQ(Failure(c.text), c.code) << c.text;
        EXPECT_NE(Console().find(c.console), std::string::npos) << Console();
    }
}

// The block ends at the next section header or at the end of the file, whichever comes first, and
// the message still names code 12 from its first line.
TEST_F(LanduseTableTest, BlockWithoutClosingBraceFailsWithItsCodeAtTheEndOfSectionOrFile)
{
    const std::string open =
        "12 t method = VariableDayCount {\n" + Required + "JulDays = 1 100 200 366;\n";
    // In the third text a header that is indented ends the block as well, so the brace behind it
    // comes too late to close it.
    for (const std::string& text : {Section({open}), "[landuse_table]\n1\n" + open,
                                    "[landuse_table]\n1\n" + open + "  [x]\n}\n"}) {
        FreshLog();
        EXPECT_EQ(Failure(text), 29) << text;
        EXPECT_NE(
            Console().find("landuse table code 12: the block ends before its closing \"}\"\n"),
            std::string::npos);
        EXPECT_NE(Console().find("landuse table code 12: some values could not be read\n{"),
                  std::string::npos);
    }
}

// The newline does not count towards the 1199 characters. The limit holds for one-line entries and
// for lines inside a block.
TEST_F(LanduseTableTest, LinesUpTo1199CharactersAreReadAndLongerOnesFail)
{
    const std::string line = OneLine.substr(0, OneLine.size() - 1);
    const std::string longest = line + std::string(1199 - line.size(), ' ');
    // The entry after the longest line has to be read intact, which shows that nothing of the long
    // line was left over for it.
    const LanduseTable table = Read(Section({longest + "\n", OneLine}));
    EXPECT_EQ(table[2].name, "grass");

    // Both texts have a line of 1200 characters, one more than allowed. The message gives the
    // position of the entry and not its code.
    for (const std::string& entry :
         {longest + " \n", Block(5, "VariableDayCount", std::string(1200, ' '))}) {
        FreshLog();
        EXPECT_EQ(Failure(Section({OneLine, entry})), 29);
        EXPECT_TRUE(
            Console().find("landuse table entry 2: a line is longer than 1199 characters") !=
            std::string::npos)
            << Console();
    }
}

TEST_F(LanduseTableTest, OneLineEntryEndingEarlyOrWithTooLongANameFails)
{
    // Cuts off the last RootDepth value together with the two optional ones, so the entry lacks
    // one value that it needs. The general message then quotes the line itself, since there is no
    // block to show.
    const std::string shortLine = OneLine.substr(0, OneLine.find(" 0.4 2.5")) + "\n";
    EXPECT_EQ(Failure(Section({shortLine})), 29);
    EXPECT_NE(Console().find("landuse table code 1: some values could not be read\n" + shortLine),
              std::string::npos);

    // "1 grass" is 7 characters long, so the rest of the line begins with the blank after the
    // name. 200 letters are one too many, and the 199 tried below are accepted in full.
    const std::string longName = "1 " + std::string(200, 'g') + OneLine.substr(7);
    EXPECT_EQ(Failure(Section({longName})), 29);
    EXPECT_NE(Console().find("landuse table code 1: the name is longer than 199 characters: "),
              std::string::npos);
    const std::string longestName = "1 " + std::string(199, 'g') + OneLine.substr(7);
    EXPECT_EQ(Read(Section({longestName}))[1].name, std::string(199, 'g'));
}

// Calls the block reader directly with a method name it does not know. The text begins with a
// valid code and name, yet the entry has to keep code 0 and an empty name, so the method is
// checked before a value is stored.
TEST(LanduseBlock, UnknownMethodFailsBeforeAnythingIsRead)
{
    kelvotest::LogCapture capture;
    LanduseEntry entry;
    try {
        entry.ReadLanduseBlock(&capture.log, "5 x method = Monthly { }", "Monthly");
        // Reached only when no error was thrown. FAIL records the failure and returns from the
        // test, so the checks further down are not run on an entry that was read.
        FAIL() << "no failure";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 29);
    }
    EXPECT_NE(capture.Console().find("landuse table method unknown 5 x method = Monthly { }"),
              std::string::npos);
    EXPECT_EQ(entry.code, 0);
    EXPECT_TRUE(entry.name.empty());
}

}  // namespace

}  // namespace landuse_table_test
}  // namespace
