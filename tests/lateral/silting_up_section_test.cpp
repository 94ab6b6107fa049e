/*
 * Writes short control files and reads them with ReadSiltingUpSection, checking the stored section
 * or the error code and its console message. Section() assembles the text in the order the reader
 * expects: method and statistics lines, grid files, zone codes, pauses, then the read code with
 * parameters or statements. Reading moves forward through an open file, so each case builds its
 * own SectionReader and calls Read once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/zone_record.h"
#include "lateral/silting_up/silting_up_section.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace silting_up_section_test {

namespace {

using kelvotest::ErrorCodeOf;

// A reader over a control-file text and a zone table of the codes 1..8.
struct SectionReader {
    kelvotest::LogCapture capture;
    std::vector<ZoneRecord> zones = std::vector<ZoneRecord>(9);
    std::vector<int> indexOfCode = std::vector<int>(9);
    ModelObject reader;
    SiltingUpSection section;

    explicit SectionReader(const std::string& text)
    {
        // Index 0 stays unused and code equals index, so expected pauses can be looked up by zone
        // code. The reader below keeps plain pointers into these vectors, so the object must stay
        // where it was built.
        for (int i = 1; i <= 8; ++i) {
            zones[i].zoneCode = i;
            indexOfCode[i] = i;
        }
        const std::string path = capture.dir.file("control.txt");
        kelvotest::WriteFile(path, text);
        reader.log = &capture.log;
        reader.ModuleName = "SiltingUpModel";
        reader.ControlFileName = path;
        reader.ControlFile = std::fopen(path.c_str(), "r");
        reader.zoneTable = zones.data();
        reader.zoneIndexOfCode = indexOfCode.data();
        reader.zoneCount = 8;
        reader.maxZoneCode = 8;
    }
    ~SectionReader() { std::fclose(reader.ControlFile); }
    int Read() { return ErrorCodeOf([&] { ReadSiltingUpSection(reader, section); }); }
};

// Five pairs of file name and write code, stored from index 0 in this order; text after # is no
// part of a name.
const std::string GridLines =
    "disp.asc # disposition\n1\nrp.asc\n2\nekin.asc\n0\ntsbb.asc\n0\nqdsu.asc\n1\n";

std::string Section(const std::string& head, const std::string& codes, const std::string& pauses,
                    const std::string& tail = "0 # read code\n")
{
    // The head holds the optional method line and the first statistics line, the tail everything
    // from the read code on.
    return head + "qdsu.txt 1001\n" + GridLines + codes + "\n" + pauses + "\n" + tail;
}

TEST(SiltingUpSection, StatisticsLineWithoutMethodMeansMethodOne)
{
    SectionReader r(Section("sdisp.txt 1001\n", "1 8", "0.4 0.1"));
    ASSERT_EQ(r.Read(), 0) << r.capture.Console();
    EXPECT_EQ(r.section.method, 1);
    EXPECT_EQ(r.section.statFileSDISP, "sdisp.txt");
    EXPECT_EQ(r.section.statCodeSDISP, 1001);
    EXPECT_EQ(r.section.statFileQDSU, "qdsu.txt");
    EXPECT_EQ(r.section.gridFileNames[0], "disp.asc");
    EXPECT_EQ(r.section.gridWriteCodes[1], 2);
    EXPECT_EQ(r.section.gridFileNames[4], "qdsu.asc");
    EXPECT_EQ(r.section.parameters.A, 65.0);
    EXPECT_EQ(r.section.parameters.H, -0.19);
}

TEST(SiltingUpSection, AFileNameStartingWithDigitsIsNoMethodLine)
{
    // Taking just the leading number would give method 2, so the whole word has to decide.
    SectionReader r(Section("2sdisp.txt 1001\n", "1 8", "0.4 0.1"));
    ASSERT_EQ(r.Read(), 0) << r.capture.Console();
    EXPECT_EQ(r.section.method, 1);
    EXPECT_EQ(r.section.statFileSDISP, "2sdisp.txt");
}

TEST(SiltingUpSection, MethodTwoReadsItsEightParameters)
{
    std::string parameters;
    // Parameter p gets p * 1.5, so A = 1.5, D = 4 * 1.5 = 6 and H = 12, all exact in binary and
    // thus fit for a test of equality.
    for (int p = 1; p <= 8; ++p) parameters += std::to_string(p * 1.5) + " # parameter\n";
    SectionReader r(Section("2\nsdisp.txt 1001\n", "1 8", "0.4 0.1", "1\n" + parameters));
    ASSERT_EQ(r.Read(), 0) << r.capture.Console();
    EXPECT_EQ(r.section.method, 2);
    EXPECT_EQ(r.section.storageReadCode, 1);
    EXPECT_EQ(r.section.parameters.A, 1.5);
    EXPECT_EQ(r.section.parameters.D, 6.0);
    EXPECT_EQ(r.section.parameters.H, 12.0);

    // The first 1 is the read code, so 1, 2 and 3 fill A, B and C, and the file ends before D.
    SectionReader missing(Section("2\nsdisp.txt 1001\n", "1 8", "0.4 0.1", "1\n1\n2\n3\n"));
    EXPECT_EQ(missing.Read(), 17);
    EXPECT_NE(missing.capture.Console().find("parameter D for method 2 (I_inf)"), std::string::npos);
}

TEST(SiltingUpSection, CodeListsSpreadTheirRainPausesOverTheZones)
{
    struct Case {
        std::string codes, pauses;
        std::vector<double> expected;  // zones 1..8
    };
    // A pause holds from its code up to the zone before the next code, and zones before the first
    // code take the first pause: with codes 1 3 8, zones 1 and 2 get 0.4, zones 3 to 7 get 0.2 and
    // zone 8 gets 0.1. A list may run over tabs and line breaks.
    const std::vector<Case> cases = {
        {"1 3 8", "0.4 0.2 0.1", {0.4, 0.4, 0.2, 0.2, 0.2, 0.2, 0.2, 0.1}},
        {"3 8", "0.4 0.1", {0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.1}},
        {"8", "0.4", {0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4}},
        {"1\t2\n3 4 5 6 7 8", "1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SectionReader r(Section("sdisp.txt 1001\n", c.codes, c.pauses));
        ASSERT_EQ(r.Read(), 0) << c.codes << "\n" << r.capture.Console();
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(r.section.minRainPause[i], c.expected[i - 1]) << c.codes << " zone " << i;
    }
}

TEST(SiltingUpSection, CodesNamingNoSubbasinStopWithTheHelpText)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0 8", "error! there is no code 0 (from "},
        {"-1 8", "error! there is no code -1 (from "},
        {"1 9", "error! there is no code 9 (from "},
        {"1 x", "error reading code[1] for SiltingUpModel"},
    };
    for (const auto& [codes, entry] : cases) {
        SectionReader r(Section("sdisp.txt 1001\n", codes, "0.4 0.1"));
        EXPECT_EQ(r.Read(), 10) << codes;
        const std::string console = r.capture.Console();
        EXPECT_NE(console.find(entry), std::string::npos) << console;
        EXPECT_NE(console.find("Then, to all subcatchments with zone-codes ranging from 1 to 7"), std::string::npos);
    }
    // The second pause is unreadable, and the bracket in the message shows 3, the second code in
    // the list.
    SectionReader pause(Section("sdisp.txt 1001\n", "1 3 8", "0.4 x"));
    EXPECT_EQ(pause.Read(), 10);
    EXPECT_NE(pause.capture.Console().find("error reading RainPause[3] for SiltingUpModel (minimum rainpause)"),
              std::string::npos);
}

struct BlockCase {
    std::string block;  // text after the storage read code
    int code;
    std::vector<std::string> expressions;
};

TEST(SiltingUpSection, ExpressionBlocksGiveTheirStatementsOrTheirCodes)
{
    // Blanks and line breaks vanish from statements and a semicolon ends each, so "Z = 1 0;" gives
    // Z=10, ";;" adds an empty statement, and text after the last semicolon is dropped. If the
    // first keyword is indented or its block has no finished statement, the block on the next line
    // is taken. An empty line before the block gives 402, and text ahead of the bracket 400. A
    // file ending right at the closing bracket gives 400 for a one-line block, otherwise 401.
    const std::vector<BlockCase> cases = {
        {"SiltingUpExpressions { X = 1; Y = 2 ; Z = 3 ; V = 4; }\n[next]\n", 0, {"X=1", "Y=2", "Z=3", "V=4"}},
        {"comment line\nSiltingUpExpressions\n  \t\n{\n Z = 1 0;\r\n W=2;;\n V=Q; ignored\n}\nend\n", 0,
         {"Z=10", "W=2", "", "V=Q"}},
        {" SiltingUpExpressions { X=1; }\nSiltingUpExpressions { Y=2; }\nx\n", 0, {"Y=2"}},
        {"SiltingUpExpressions { X=1 }\nSiltingUpExpressions { Y=2; }\nx\n", 0, {"Y=2"}},
        {"\nSiltingUpExpressions { X=1; }\nx\n", 402, {}},
        {"SiltingUpExpressions { X=1 }\n\nSiltingUpExpressions { Y=2; }\nx\n", 402, {}},
        {"other\n", 402, {}},
        {"SiltingUpExpressions Z=1;\n{ X=1; }\nx\n", 400, {}},
        {"SiltingUpExpressions { X=1; }", 400, {}},
        {"SiltingUpExpressions {\n X=1;\n }", 401, {}},
        {"SiltingUpExpressions {\n X=1;\n", 401, {}},
    };
    for (const BlockCase& c : cases) {
        SectionReader r(Section("3\nsdisp.txt 1001\n", "1 8", "0.4 0.1", "0\n" + c.block));
        EXPECT_EQ(r.Read(), c.code) << c.block << "\n" << r.capture.Console();
        if (c.code == 0) {
            EXPECT_EQ(r.section.method, 3);
            EXPECT_EQ(r.section.expressions, c.expressions) << c.block;
        }
    }
    SectionReader r(Section("3\nsdisp.txt 1001\n", "1 8", "0.4 0.1", "0\nSiltingUpExpressions x\n"));
    EXPECT_EQ(r.Read(), 400);
    EXPECT_NE(r.capture.Console().find("error looking for opening bracket \"{\" after "
                                       "\"SiltingUpExpressions\" in control file \"" + r.reader.ControlFileName + "\""),
              std::string::npos);
}

}  // namespace

}  // namespace silting_up_section_test
}  // namespace
