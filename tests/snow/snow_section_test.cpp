// Reading "[snow_model]": defaults, bounds, the messages and codes of its failures.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "snow/snow_fixture.h"

namespace {
namespace snow_section_test {

namespace {

using snowtest::Section;
using snowtest::SnowRun;

// Counts how often part occurs in text. The search restarts one character after each hit, so
// overlapping matches count as well: "aa" occurs twice in "aaa".
int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(SnowSection, InactiveSectionReadsTwoValuesAndRegistersNothing)
{
    // The section of this test switches the model off with a 0 in its first line, so a read that
    // went on past the interval would meet "not a method".
    SnowRun run;
    Section section;
    section.active = "0";
    // Starts at a value that is not expected, so the 0 below must have been written by Make.
    int code = -1;
    // Nothing after the interval is read, not even a broken method line.
    auto module = run.Make("[snow_model]\n0 off\n60\nnot a method\n[end]\nx\n", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(module->GetMethod(), 0);
    EXPECT_EQ(module->GetSnowStorageGrid(), nullptr);
    EXPECT_EQ(run.FirstFree(), 4);  // zone, elevation and subbasin grids only
    // With the model off, asking for the inputs must leave the pointer null.
    module->SetInputGrid(false);
    EXPECT_EQ(module->precipitationInput, nullptr);
}

TEST(SnowSection, MissingSectionIsFatal)
{
    SnowRun run;
    // Starts at 0 because a failure is expected here; the 17 has to come from Make.
    int code = 0;
    auto module = run.Make("[other]\n1\n60\n[end]\nx\n", code);
    EXPECT_EQ(code, 17);
}

// The expected numbers are the defaults themselves, so changing one of them in the module fails
// here first. The last two lines check that the output names for the total storage are read with
// method 3 too.
TEST(SnowSection, MethodThreeKeepsTheDefaultsOfTheLaterMethods)
{
    SnowRun run;
    run.CommonInputs();
    int code = -1;
    auto module = run.Make(Section(3), code);
    // Asserted, not just expected, since the members say nothing about defaults after a failed
    // read.
    ASSERT_EQ(code, 0);
    EXPECT_EQ(module->GetMethod(), 3);
    EXPECT_EQ(module->maxDepositionSlope, 55.0);
    EXPECT_EQ(module->maxDepositionFactor, 1.0);
    EXPECT_EQ(module->minSlideSlope, 30.0);
    EXPECT_EQ(module->slideMassFrac, 0.01);
    EXPECT_EQ(module->LWINcorr, 1.0);
    EXPECT_EQ(module->LWOUTcorr, 1.0);
    EXPECT_EQ(module->EnBalScaling, 1.0);
    EXPECT_EQ(module->transzone, 2.0);
    EXPECT_EQ(module->RMFmean, 1.25);
    EXPECT_EQ(module->RMFamplitude, 0.75);
    EXPECT_EQ(module->section.total.fileName, "total.asc");
    EXPECT_EQ(module->section.totalStat.fileName, "total.stat");
}

// Each case bends one line of an accepted method 5 section. Values at both ends of a range show
// whether a bound belongs to it: a slope of 0 or 90 passes, while a deposition factor of 0 is
// refused.
TEST(SnowSection, ParameterBoundsAndMissingLines)
{
    struct Case {
        const char* name;
        // Index into Section::lines of the line that is replaced.
        int line;
        std::string value;
        // Several failures share a code, such as 408 for the slide fraction and both long wave
        // factors, so the message is needed to tell them apart.
        int code;
        std::string message;  // part of the console copy of the FATAL entry (without its prefix)
    };
    // The messages are compared letter for letter as parts of the console text; a change of
    // wording in the module has to be repeated here.
    const std::string extra = "cannot read additional parameters for snow model methods 5 to 11 from ";
    const std::vector<Case> cases = {
        {"empty line after readgrid", 42, "", 404, extra},
        {"one character after readgrid", 42, "=x", 404, extra},
        {"two characters after readgrid", 42, "=xy", 0, ""},
        {"deposition slope 0", 57, "0", 0, ""},
        {"deposition slope 90", 57, "90", 0, ""},
        {"deposition slope -1", 57, "-1", 405,
         "maxDepositionSlope not within parameter bounds of [0...90] Here: -1"},
        {"deposition factor 0", 58, "0", 406,
         "maxDepositionFactor not within parameter bounds of (0...inf). Here: 0"},
        {"slide slope 0", 59, "0", 0, ""},
        {"slide slope 90", 59, "90", 0, ""},
        {"slide slope 90.5", 59, "90.5", 407,
         "minSlideSlope not within parameter bounds of [0...90]. Here: 90.5"},
        {"slide fraction 1", 60, "1", 0, ""},
        {"slide fraction 0", 60, "0", 408, "slideMassFrac not within parameter bounds of (0...1.0]. Here: 0"},
        {"long wave in 3", 61, "3", 0, ""},
        {"long wave in 0", 61, "0", 408,
         "incoming long wave radiation correction factor LWINcorr not within parameter bounds of "
         "(0...3.0]. Here: 0"},
        {"long wave out 3.5", 62, "3.5", 408,
         "outgoing long wave radiation correction factor LWOUTcorr not within parameter bounds of "
         "(0...3.0]. Here: 3.5"},
        {"energy balance scaling 0", 63, "0", 0, ""},
        {"energy balance scaling negative", 63, "-1", 17, "[snow_model]: -1 is out of range for EnBalScaling (>= 0)"},
        {"missing readgrid line", 41, Section::Drop, 17,
         "error in control file, readgrid forr storage grids for ; snow_modelnot found!"},
        {"missing statistics pair", 17, "rain.stat", 17, "Name of the rain statistics for "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run for each case keeps the console text and inputs of one case out of the next.
        SnowRun run;
        run.CommonInputs();
        // Added for method 5 on top of the common inputs; the tests with methods 1 and 3 do
        // without it.
        run.Add("cloudiness", 0.5);
        Section section(5);
        // An empty string keeps the line but leaves it blank, whereas Section::Drop stands for a
        // missing line. The two give different codes for the readgrid cases, 404 and 17.
        section.lines[c.line] = c.value;
        int code = -1;
        auto module = run.Make(section, code);
        EXPECT_EQ(code, c.code);
        const std::string console = run.capture.Console();
        // Accepted values carry an empty message, and just their code is checked.
        if (!c.message.empty()) { EXPECT_NE(console.find(c.message), std::string::npos) << console; }
    }
}

TEST(SnowSection, MissingEnergyBalanceScalingWarnsOnceAndTakesOne)
{
    SnowRun run;
    run.CommonInputs();
    run.Add("cloudiness", 0.5);
    Section section(5);
    section.lines[63] = Section::Drop;
    int code = -1;
    std::ostringstream console;
    std::string xmlFile;
    {
        // The log lives in a block of its own, so it is destroyed before its file is read and
        // handed to xmllint below.
        DiagnosticsLog log(run.capture.dir.file("warning.xml"), 4, &console);
        // Taken from the log while it exists, because the name is needed after the block.
        xmlFile = log.FileName();
        auto module = run.Make(section.Text(), code, &log);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(module->EnBalScaling, 1.0);
    }
    EXPECT_EQ(CountOf(console.str(), "Could not read the optional parameter EnBalScaling (double),"), 1)
        << console.str();
    // The console keeps the byte 0xF6; the log file holds it as the UTF-8 character and stays well-formed.
    EXPECT_NE(console.str().find("energy ba\xf6" "ance"), std::string::npos);
    const std::string xml = kelvotest::ReadFile(xmlFile);
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // "a" of "ance" would become part of the escape.
    EXPECT_NE(xml.find("energy ba\xc3\xb6" "ance"), std::string::npos) << xml;
    // Needs the xmllint program on the machine; its exit code is 0 for a well-formed file.
    EXPECT_EQ(kelvotest::RunCommand("xmllint --noout '" + xmlFile + "'"), 0);

    // A value given is taken, and nothing is logged about it.
    SnowRun given;
    given.CommonInputs();
    given.Add("cloudiness", 0.5);
    Section scaled(5);
    scaled.lines[63] = "0.75";
    auto other = given.Make(scaled, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(other->EnBalScaling, 0.75);
    EXPECT_EQ(given.capture.Console().find("EnBalScaling"), std::string::npos);
}

// The comparison is strict: -1 against 0 is raised to 0 with one entry, while 0 against 0 stays as
// it is without an entry.
TEST(SnowSection, RainThresholdBelowMeltThresholdIsRaisedWithOneErrorEntry)
{
    const std::string text = "T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)";
    struct Case {
        const char* T0R;
        const char* T0;
        double expected;
        // How many times the entry must appear on the console, 0 or 1.
        int entries;
    };
    for (const Case& c : {Case{"-1", "0", 0.0, 1}, Case{"0", "0", 0.0, 0}, Case{"1.5", "0", 1.5, 0}}) {
        SCOPED_TRACE(c.T0R);
        SnowRun run;
        run.CommonInputs();
        Section section(1);
        section.lines[3] = c.T0R;
        section.lines[4] = c.T0;
        int code = -1;
        auto module = run.Make(section, code);
        // Raising the threshold is logged as an error but does not stop the read, so the code
        // stays 0.
        ASSERT_EQ(code, 0);
        EXPECT_EQ(module->T0R, c.expected);
        const std::string console = run.capture.Console();
        EXPECT_EQ(CountOf(console, text), c.entries);
        if (c.entries) { EXPECT_NE(console.find("T0R was set to T0!"), std::string::npos); }
    }
}

}  // namespace

}  // namespace snow_section_test
}  // namespace
