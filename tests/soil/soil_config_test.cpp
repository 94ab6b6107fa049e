// Reading of the soil model's sections: the subbasin table, the conversions of its values,
// the tuning block and the checks of the control point, the method and the loop limits.
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soil/soil_config.h"
#include "soil_fixture.h"

namespace {
namespace soil_config_test {

namespace {

using kelvotest::ErrorCodeOf;

// A model object reading text as its control file.
struct TextReader {
    // The reader keeps pointers into this object (its log and the stream over copy), so a
    // TextReader must stay where it was built; copying it would leave two owners of one FILE.
    explicit TextReader(const std::string& text) : copy(text)
    {
        reader.log = &capture.log;
        reader.ModuleName = "unsatzon_model";
        reader.ControlFileName = "run.ini";
        reader.nrows = 4;
        reader.ncols = 5;
        // fmemopen reads the bytes of copy in place, so the string must neither change nor go away
        // while the stream is open. The size leaves out the terminating null, so the text ends
        // where the string ends.
        reader.ControlFile = fmemopen(copy.data(), copy.size(), "r");
    }
    ~TextReader() { std::fclose(reader.ControlFile); }
    // capture and copy stand before reader and are therefore destroyed after it, which keeps what
    // reader points to alive for its whole life.
    kelvotest::LogCapture capture;
    std::string copy;
    ModelObject reader;
};

// Zones with the codes 1..n.
struct Zones {
    // One element more than there are zones, so that a code is its own index: with n = 3 the
    // vector holds 0, 1, 2, 3 and element 0 belongs to no zone.
    explicit Zones(int n) : index(static_cast<std::size_t>(n) + 1)
    {
        std::iota(index.begin(), index.end(), 0);
        zones.count = n;
        // Points into this object's own vector; a copied Zones would still refer to the vector of
        // the original.
        zones.indexOfCode = index.data();
        zones.largestCode = n;
        zones.firstCode = 1;
    }
    std::vector<int> index;
    SubbasinZones zones;
};

// One table text and the values expected for every zone after reading. The expected vectors count
// from 0 while the parameters count from 1, hence the k - 1 in the comparison.
struct TableCase {
    const char* name;
    int n;
    std::string text;
    std::vector<double> kelsqd;  // 1..n in minutes
    // Reciprocals of the numbers in the text: 2 becomes 0.5 and 4 becomes 0.25.
    std::vector<double> kelsqlat;
};

TEST(SoilSubbasinTable, UnlistedSubbasinsTakeTheValuesOfTheListedCodeBelowThem)
{
    // The rows are the codes, kelsqd, kelsqi, one row not checked here, kelsqlat, the largest base
    // flow and the snow runoff fraction. Each code list ends with the largest code n, also where
    // it runs over two lines. With codes 1, 3 and 8, zone 2 takes the values of code 1 and zones 4
    // to 7 those of code 3: 3 * 60 = 180 minutes and 1 / 2 = 0.5. Where the list starts at code 2,
    // zone 1 has no listed code below it and takes the values of code 2.
    const TableCase cases[] = {
        {"first and last", 8, "1 8\n1 2\n1 1\n1 1\n2 4\n1 1\n1 1\n",
         {60, 60, 60, 60, 60, 60, 60, 120}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.25}},
        {"gap after the smallest code", 8, "3 8\n1 3 8\n1 1 1\n1 1 1\n1 2 4\n1 1 1\n1 1 1\n",
         {60, 60, 180, 180, 180, 180, 180, 480}, {1, 1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.25}},
        {"first listed code is zone 2's", 3, "2 3\n2 3\n1 1\n1 1\n0.5 4\n1 1\n1 1\n",
         {120, 120, 180}, {2, 2, 0.25}},
        {"codes over two lines", 3, "1\n3\n1 3\n1 1\n1 1\n1 1\n1 1\n1 1\n", {60, 60, 180}, {1, 1, 1}},
    };
    for (const TableCase& c : cases) {
        Zones zones(c.n);
        TextReader text(c.text);
        SubbasinParameters s;
        ASSERT_EQ(ErrorCodeOf([&] { ReadSubbasinTable(text.reader, zones.zones, s); }), 0) << c.name;
        for (int k = 1; k <= c.n; ++k) {
            EXPECT_DOUBLE_EQ(s.kelsqd[k], c.kelsqd[k - 1]) << c.name << ", zone " << k;
            EXPECT_DOUBLE_EQ(s.kelsqlat[k], c.kelsqlat[k - 1]) << c.name << ", zone " << k;
            EXPECT_EQ(s.code[k], k) << c.name;
        }
        // Element 0 is no zone and must stay 0, not be filled from the first listed code.
        EXPECT_EQ(s.kelsqd[0], 0.0) << c.name;
    }
}

// kelsqd and kelsqi are multiplied by 60 and held at 0.06 or more: 0.0005 gives 0.03 and is raised
// to 0.06, while 2 gives 120. kelsqlat is stored as its reciprocal, and -1 gives 0 instead of -1.
TEST(SoilSubbasinTable, ValuesAreConvertedAsStored)
{
    struct Case {
        std::string kelsqd, kelsqlat;
        double minutes, reciprocal;
    };
    // Stored tables write -1 for a constant not given: the shortest storage, a reciprocal of 0.
    const Case cases[] = {{"0.0005", "1", 0.06, 1.0}, {"2", "0.5", 120.0, 2.0}, {"0.001", "4", 0.06, 0.25},
                          {"0", "4", 0.06, 0.25},       {"-1", "-1", 0.06, 0.0}};
    for (const Case& c : cases) {
        Zones zones(1);
        // The same text fills the kelsqd and kelsqi rows, since both are expected to convert
        // alike. The last two rows, 3 and 0.2, are stored unchanged.
        TextReader text("1\n" + c.kelsqd + "\n" + c.kelsqd + "\n1\n" + c.kelsqlat + "\n3\n0.2\n");
        SubbasinParameters s;
        ReadSubbasinTable(text.reader, zones.zones, s);
        EXPECT_DOUBLE_EQ(s.kelsqd[1], c.minutes) << c.kelsqd;
        EXPECT_DOUBLE_EQ(s.kelsqi[1], c.minutes) << c.kelsqd;
        EXPECT_DOUBLE_EQ(s.kelsqlat[1], c.reciprocal) << c.kelsqlat;
        EXPECT_DOUBLE_EQ(s.maxBaseflow[1], 3.0);
        EXPECT_DOUBLE_EQ(s.SnowRunoff_fraction[1], 0.2);
    }
}

TEST(SoilSubbasinTable, FaultsNameTheCodeOrTheLine)
{
    struct Case {
        std::string text, message;
    };
    // The number in brackets differs by row: for the code list it is the position counted from 0,
    // so code[1] is the second entry, while for the value rows it is the code itself. In the last
    // case the sixth row has one number for the two codes 1 and 3, so the value of code 3 is the
    // one not found.
    const Case cases[] = {
        {"1 9\n", "error! there is no code 9 (from run.ini) for a subbasin in unsatzon_model\npossible error"},
        {"0 3\n", "there is no code 0"},
        {"1 x\n", "error reading code[1] for unsatzon_model\npossible error by using the same parameters"},
        // 2^32 + 1 would be code 1 again if it wrapped around.
        {"1 4294967297\n", "error reading code[1] for unsatzon_model\npossible error by using the same parameters"},
        {"1 3\n1 1\nx\n", "error reading kelsqi[1] for unsatzon_model"},
        {"1 3\n1 1\n1 1\n1 1\n1 1\n1\n", "error reading QB-Red.Faktor[3] for unsatzon_model"},
    };
    for (const Case& c : cases) {
        Zones zones(3);
        TextReader text(c.text);
        SubbasinParameters s;
        EXPECT_EQ(ErrorCodeOf([&] { ReadSubbasinTable(text.reader, zones.zones, s); }), 10) << c.text;
        EXPECT_NE(text.capture.Console().find(c.message), std::string::npos) << text.capture.Console();
    }
    // A code read in part is refused with its text, not taken as its start.
    for (const std::string code : {"3x", "2,5", "3.5"}) {
        // With three zones the leading parts 3, 2 and 3 are all existing codes, so a reader that
        // stopped at the first odd character would accept them without a message.
        Zones zones(3);
        TextReader read("1 " + code + "\n");
        SubbasinParameters s;
        EXPECT_EQ(ErrorCodeOf([&] { ReadSubbasinTable(read.reader, zones.zones, s); }), 17) << code;
        EXPECT_NE(read.capture.Console().find(code + " is out of range for the subbasin codes (a whole number)"),
                  std::string::npos)
            << read.capture.Console();
    }
}

TEST(SoilTuning, BlockLinesAreTakenWithEitherLineEndUpToAnEmptyLine)
{
    struct Case {
        const char* name;
        std::string text;
        double maxError, maxIterations;
    };
    // The line after the empty one carries a different max_error, which would show in the result
    // if reading went on. Values not set keep the defaults 1e-5 and 100. Where both names stand on
    // a line, max_error takes the value and max_iterations keeps its default.
    const Case cases[] = {
        {"line feeds", "max_error = 1e-6\nmax_iterations = 50\n\nmax_error = 3\n", 1e-6, 50},
        {"carriage returns", "  max_error = 1e-6\r\n\tmax_iterations = 50\r\n\r\nmax_error = 3\r\n", 1e-6, 50},
        {"both names on a line", "max_error max_iterations = 0.001\n", 0.001, 100},
        {"other keys ignored", "tolerance = 5\nmax_iterations=7\n", 1e-5, 7},
        {"next section ends it", "max_iterations = 8\n[other]\nmax_error = 4\n", 1e-5, 8},
        {"empty block", "\nmax_error = 4\n", 1e-5, 100},
    };
    for (const Case& c : cases) {
        TextReader text(c.text);
        SoilTuning t;
        ASSERT_EQ(ErrorCodeOf([&] { ReadTuningSection(text.reader, t); }), 0) << c.name;
        EXPECT_DOUBLE_EQ(t.max_error, c.maxError) << c.name;
        EXPECT_DOUBLE_EQ(t.max_iterations, c.maxIterations) << c.name;
    }
}

TEST(SoilTuning, ValuesThatStopNoIterationAreRefused)
{
    for (const std::string line : {"max_error = 0", "max_error = -1e-5", "max_iterations = 0.5",
                                   "max_iterations = abc", "max_error 1e-6"}) {
        // The message is expected to close its quote right after the line's text, so the carriage
        // return must be gone before the line is quoted.
        TextReader text(line + "\r\n");
        SoilTuning t;
        EXPECT_EQ(ErrorCodeOf([&] { ReadTuningSection(text.reader, t); }), 17) << line;
        EXPECT_NE(text.capture.Console().find("[unsatzon_tuning], line \"" + line + "\""), std::string::npos)
            << text.capture.Console();
    }
    // A number that is not finite or goes on after its token is refused with the text read.
    for (const std::string word : {"nan", "inf", "1e-5x", "0,001"}) {
        // strtod accepts nan and inf, and it would take 1e-5 from the third word and 0 from the
        // fourth, so a successful conversion alone does not refuse any of these.
        TextReader text("max_error = " + word + "\n");
        SoilTuning t;
        EXPECT_EQ(ErrorCodeOf([&] { ReadTuningSection(text.reader, t); }), 17) << word;
        EXPECT_NE(text.capture.Console().find(word + " is out of range for max_error"), std::string::npos)
            << text.capture.Console();
    }
}

TEST(SoilSection, ControlPointMethodAndLoopLimitsAreChecked)
{
    struct Case {
        std::string control, method;
        int code;
        std::string message;
    };
    // Only 0 0 may leave the range of rows 1 to 2 and columns 1 to 4; a single 0 is refused. Codes
    // 8, 9 and 91 stand for row, column and method. The last case has a wrong row and a wrong
    // method and expects 8, which fixes the order: the control point is checked before the method.
    const Case cases[] = {
        {"0 0", "2", 0, ""},
        {"0 0", "3", 0, ""},
        {"2 3", "2", 0, ""},
        {"-1 0", "2", 8, "in modul unsatzon_model:\nrow index (-1) for output-cell must be between 1 and 2"},
        {"0 -2", "2", 9, "column index (-2) for output-cell must be between 1 and 4 (Input as row col) "},
        {"3 1", "2", 8, "row index (3)"},
        {"1 5", "2", 9, "column index (5)"},
        {"2 0", "2", 9, "column index (0)"},
        {"0 2", "2", 8, "row index (0)"},
        {"0 0", "4", 91, "invalid method (4)\npossible values are:\n 2 for Finite Differences with fixed timestep\n"},
        {"-1 0", "4", 8, "row index (-1)"},
    };
    for (const Case& c : cases) {
        soiltest::SoilRun run;
        soiltest::Section section;
        section.control = c.control;
        section.method = c.method;
        int code = -1;
        auto module = run.Module(section, code);
        EXPECT_EQ(code, c.code) << c.control << " method " << c.method;
        // Accepted cases have no message, and a search for an empty string would succeed on any
        // console text.
        if (!c.message.empty()) {
            EXPECT_NE(run.capture.Console().find(c.message), std::string::npos) << run.capture.Console();
        }
    }
    struct Limit {
        std::string text;
        std::string message;
    };
    soiltest::Section dynamic;
    dynamic.method = "3";
    dynamic.method3 = "0 s\nsubsteps.stat 0\nsubsteps.asc\n0\n";
    // Each text has one limit that is not above 0: the minimum step of method 3, then the shortest
    // and the longest heat step.
    const Limit limits[] = {
        {dynamic.Text(), "[unsatzon_model]: 0 is out of range for minimum dynamic time step in secounds (> 0)"},
        {soiltest::Section{}.Text() + soiltest::HeatSection("0"), "[heat_transfer]: 0 is out of range for dTModShortestStep (> 0)"},
        {soiltest::Section{}.Text() + soiltest::HeatSection("60", "-5"), "[heat_transfer]: -5 is out of range for dTModLongestStep (> 0)"},
    };
    for (const Limit& l : limits) {
        soiltest::SoilRun run;
        run.Add("temperature", 0.0);
        int code = -1;
        auto module = run.Module(l.text, code);
        EXPECT_EQ(code, 17);
        EXPECT_NE(run.capture.Console().find(l.message), std::string::npos) << run.capture.Console();
    }
}

}  // namespace

namespace {

TEST(SoilSection, PermafrostIsReadOnlyWithoutHeatTransferAndWithItsThreeGrids)
{
    const std::string permafrost = "[permafrost]\n1\n0.5\n0.2\nthaw.txt 0\n2e-8 reduced k_sat (in m/s)\n";
    struct Case {
        const char* name;
        std::string sections;
        bool grids;
        int code;
        double reducedKsat;
        bool heat;
    };
    // The section is read only in the first two cases. With heat transfer on, or without the
    // grids, it is passed over without an error and reducedKsat stays at 1e-9. With the grids
    // there and heat transfer off, a missing section is an error.
    const Case cases[] = {
        {"read", permafrost, true, 0, 2e-8, false},
        {"heat section switched off", "[heat_transfer]\n0 off\n" + permafrost, true, 0, 2e-8, false},
        {"heat transfer on", soiltest::HeatSection() + permafrost, true, 0, 1e-9, true},
        {"grids missing", permafrost, false, 0, 1e-9, false},
        {"section missing", "", true, 17, 1e-9, false},
    };
    for (const Case& c : cases) {
        soiltest::SoilRun run;
        run.Add("temperature", 0.0);
        if (c.grids)
            for (const char* id : {"PermafrostThawDepth", "SnowFreeDaysGrid", "ThawCoeffPermaFrost"}) run.Add(id, 0.0);
        soiltest::Section section;
        section.extra = c.sections;
        int code = -1;
        auto module = run.Module(section, code);
        EXPECT_EQ(code, c.code) << c.name;
        // Tests the code returned, not the one expected, so that module is not dereferenced after
        // a read that failed unexpectedly.
        if (code != 0) {
            EXPECT_NE(run.capture.Console().find("error in control file, [permafrost]; (EOF)not found!"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(module->reducedKsat, c.reducedKsat) << c.name;
        EXPECT_EQ(module->IsHeatTransferActive(), c.heat) << c.name;
        // 1e-9 marks the cases in which the section was not read; the thaw depth input must then
        // be null, even where the grid itself was added to the run.
        EXPECT_EQ(module->inputs.permafrostThawDepth != nullptr, c.reducedKsat != 1e-9) << c.name;
    }
}

}  // namespace

}  // namespace soil_config_test
}  // namespace
