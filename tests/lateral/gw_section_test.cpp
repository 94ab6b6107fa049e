/*
 * Feeds control-file text from memory to the readers of the groundwater section and of the tuning
 * section, and checks the values or the error code they return. Body composes a valid section,
 * from which a test varies one part at a time; SectionReader turns the text into the open stream
 * that a ModelObject reads from. A reader moves the stream forward, so each reading starts with a
 * new SectionReader.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/model_object.h"
#include "lateral/groundwater/gw_section.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace gw_section_test {

namespace {

using kelvotest::ErrorCodeOf;

// A reader of a control-file text, positioned at its start.
struct SectionReader {
    kelvotest::LogCapture capture;
    std::string text;
    ModelObject reader;
    // fmemopen reads directly from the buffer of the member text, so the stream is opened on the
    // member and not on the parameter, and text must stay unchanged until the destructor has
    // closed the stream.
    explicit SectionReader(std::string body) : text(std::move(body))
    {
        reader.log = &capture.log;
        reader.ModuleName = "groundwater_flow";
        reader.ControlFile = fmemopen(text.data(), text.size(), "r");
    }
    ~SectionReader() { std::fclose(reader.ControlFile); }
    std::string Log() { return capture.Console(); }
};

// The value leads its line and descriptive text follows. An empty pondLine leaves that line out
// altogether, and the layer block is appended twice to match the layer count of 2.
std::string Body(const std::string& control, const std::string& pondLine, const std::string& firstName)
{
    std::string layer = firstName + " name of grid with hydraulic heads in\n"
                        "1 Writegrid (hydraulic heads) in\n"
                        "flowx.asc name of grid with x-transmissivities in\n"
                        "2 Writegrid x-transmissivities in\n"
                        "flowy name of grid with y-transmissivities in\n"
                        "3 Writegrid y-transmissivities in\n"
                        "bal.asc name of grid with balances in\n"
                        "4 Writegrid balances in\n";
    return "1 method in\n20 maxiter in\n0.001 maxerror_allowed in\n0.7 alpha in\n"
           "0 sor-parameter in\n0 grid read parameter in\n2 number of layers in\n" +
           control + " control_row/column for control point fluxes in\n"
           "gwcontrol.txt name of the control point file\n" +
           pondLine + layer + layer;
}

TEST(GroundwaterSection, ReadsTheValuesAndTheLayerFiles)
{
    SectionReader s(Body("3 4", "", "heads.asc"));
    const GroundwaterSection g = ReadGroundwaterSection(s.reader, 10, 10);
    EXPECT_EQ(g.method, 1);
    EXPECT_EQ(g.maxIter, 20);
    EXPECT_DOUBLE_EQ(g.alpha, 0.7);
    // The sor-parameter of 0 in the text asks for the adaptive factor instead of a fixed one.
    EXPECT_TRUE(g.AdaptiveSor());
    EXPECT_EQ(g.layerCount, 2);
    EXPECT_EQ(g.controlRow, 3);
    EXPECT_EQ(g.controlCol, 4);
    EXPECT_EQ(g.controlFileName, "gwcontrol.txt");
    // -1 tells a missing flag line from a flag that was set to 0.
    EXPECT_EQ(g.usePondFlag, -1);
    // Layers count from 1, so two layers need three elements.
    ASSERT_EQ(g.layers.size(), 3u);
    EXPECT_EQ(g.layers[2].heads, "heads.asc");
    EXPECT_EQ(g.layers[2].oldHeads, "heads_old.asc");
    EXPECT_EQ(g.layers[2].flowY, "flowy");
    EXPECT_EQ(g.layers[2].balanceCode, 4);
    // _old goes before the file extension, or to the end when there is none; the dot in the
    // directory name must not be taken for an extension.
    EXPECT_EQ(OldHeadFileName("dir.v2/heads"), "dir.v2/heads_old");
}

// 0 0 stands for no control cell and passes, though 0 lies outside the range of 1 to 10. A bad row
// ends with 8 and a bad column with 9.
TEST(GroundwaterSection, ControlCellOutsideTheGridFailsWith8Or9)
{
    struct Case {
        std::string cell;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"0 0", 0, ""},
        {"10 10", 0, ""},  // the last row and column are accepted
        {"11 1", 8, "row index (11) for output-cell must be between 1 and 10 (Input as row col) or 0 0 "},
        {"-1 1", 8, "row index (-1)"},
        {"1 11", 9, "column index (11) for output-cell must be between 1 and 10 (Input as row col) "},
    };
    for (const Case& c : cases) {
        SectionReader s(Body(c.cell, "", "heads.asc"));
        EXPECT_EQ(ErrorCodeOf([&] { ReadGroundwaterSection(s.reader, 10, 10); }), c.code) << c.cell;
        if (c.code) {
            EXPECT_NE(s.Log().find("in modul groundwater_flow:\n" + c.text), std::string::npos)
                << c.cell << s.Log();
        }
    }
}

// Telling the flag from a file name means looking at a line that may belong to the first layer.
// The test therefore also checks that layer's name: 1heads.asc must arrive whole, both without a
// flag line and after one.
TEST(GroundwaterSection, UsePondFlagIsALoneDigitBeforeTheHeadFiles)
{
    struct Case {
        std::string pondLine, firstName;
        int flag;
    };
    const Case cases[] = {
        {"1\n", "heads.asc", 1},
        {"0 Use-Pond-Flag\n", "heads.asc", 0},
        {"", "1heads.asc", -1},   // a name beginning with a digit is a name
        {"", "0heads.asc", -1},
        {"", "heads.asc", -1},
        {"1\r\n", "1heads.asc", 1},
    };
    for (const Case& c : cases) {
        SectionReader s(Body("0 0", c.pondLine, c.firstName));
        const GroundwaterSection g = ReadGroundwaterSection(s.reader, 10, 10);
        EXPECT_EQ(g.usePondFlag, c.flag) << c.pondLine << c.firstName;
        EXPECT_EQ(g.layers[1].heads, c.firstName) << c.pondLine;
    }
}

TEST(GroundwaterSection, BadMethodOrLayerCountFails)
{
    std::string body = Body("0 0", "", "h.asc");
    // The text begins with the method, so exchanging its first character gives method 3, while the
    // rest stays valid. The layer count is replaced by 0 in the same way below.
    SectionReader method("3" + body.substr(1));
    EXPECT_EQ(ErrorCodeOf([&] { ReadGroundwaterSection(method.reader, 10, 10); }), 17);
    const std::size_t at = body.find("2 number of layers");
    SectionReader layers(body.substr(0, at) + "0" + body.substr(at + 1));
    EXPECT_EQ(ErrorCodeOf([&] { ReadGroundwaterSection(layers.reader, 10, 10); }), 17);
}

// The key counts only inside its own section, which ends at an empty line or at the next heading;
// otherwise the scaling keeps its default of 1.0. Indentation, missing blanks around the equals
// sign and carriage returns make no difference.
TEST(GroundwaterSection, TuningScalingFromLfAndCrlfFiles)
{
    struct Case {
        std::string text;
        double scaling;
    };
    const Case cases[] = {
        {"[groundwater_flow]\n1\n\n[groundwater_tuning]\nfrozenDepthScaling = 0.5\n\n", 0.5},
        {"[groundwater_tuning]\r\n  other = 3\r\n\tfrozenDepthScaling=0.5\r\n\r\n", 0.5},
        {"[groundwater_tuning]\nfrozenDepthScaling = 0.5", 0.5},  // last line without line end
        {"[groundwater_tuning]\n\nfrozenDepthScaling = 0.5\n", 1.0},  // after the empty line
        {"[groundwater_tuning]\nx = 1\n[snow]\nfrozenDepthScaling = 0.5\n", 1.0},
        {"[groundwater_flow]\nfrozenDepthScaling = 0.5\n", 1.0},
    };
    for (const Case& c : cases) {
        SectionReader s(c.text + "\n[end]\n");
        EXPECT_DOUBLE_EQ(ReadGroundwaterTuning(s.reader), c.scaling) << c.text;
    }
    // A value that is no number must end with 17 and not fall back to the default.
    SectionReader bad("[groundwater_tuning]\nfrozenDepthScaling = x\n\n[end]\n");
    EXPECT_EQ(ErrorCodeOf([&] { ReadGroundwaterTuning(bad.reader); }), 17);
}

}  // namespace

}  // namespace gw_section_test
}  // namespace
