/*
 * Checks how control point records become tab-separated lines, how buffer capacity and file names
 * are derived, and how buffered lines reach their file. Records are filled from a small head grid
 * and handed over together with a count of those still waiting. That count drops to 0 only after a
 * successful write, so a failed one loses nothing.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "gw_domain.h"
#include "lateral/groundwater/gw_output.h"
#include "support/error_code.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace gw_output_test {

namespace {

// Counts tabs plus one, so a tab at the end of a line would count as one more, empty field.
int Fields(const std::string& line)
{
    int fields = 1;
    for (const char ch : line) fields += ch == '\t';
    return fields;
}

// Element 0 of values stays unused; layer k fills six values from 6 * (k - 1) + 1, so layer 2
// begins at 7. Every layer is filled from the same head grid.
ControlPointRecord RecordOf(int layers, GwTestGrid& heads, double baseflow, int row, int col, int n)
{
    ControlPointRecord record{2024, 2, 29, 13, std::vector<double>(6 * layers + 1, 0.0)};
    for (int k = 1; k <= layers; ++k)
        FillControlPointValues(heads.Rows(), baseflow, row, col, n, n, &record.values[6 * (k - 1) + 1]);
    return record;
}

TEST(GroundwaterOutput, ControlPointLinesHoldFourPlusSixFieldsPerLayer)
{
    const int n = 4;
    GwTestGrid heads(n, n, 0.0);
    // A head spells its own position, so a mixed-up neighbour shows at once: cell 2,3 holds 23,
    // with 13 to the north, 24 to the east and 33 to the south.
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) heads.Rows()[r][c] = 10.0 * r + c;
    for (const int layers : {1, 3}) {
        const std::string line = ControlPointLine(RecordOf(layers, heads, 0.25, 2, 3, n), layers);
        EXPECT_EQ(Fields(line), layers == 1 ? 10 : 22);
        EXPECT_EQ(line.substr(0, 24), "2024\t2\t29\t13\t23\t13\t24\t33");
        EXPECT_EQ(line.back(), '\n');
    }
    // Column 1: no west neighbour; the baseflow is the control cell's own value.
    const std::string edge = ControlPointLine(RecordOf(1, heads, 0.25, 1, 1, n), 1);
    EXPECT_EQ(edge, "2024\t2\t29\t13\t11\t-8888\t12\t21\t-8888\t0.25\n");
    const std::string corner = ControlPointLine(RecordOf(1, heads, 0.5, 4, 4, n), 1);
    EXPECT_EQ(corner, "2024\t2\t29\t13\t44\t34\t-8888\t-8888\t43\t0.5\n");
}

TEST(GroundwaterOutput, CapacityHeaderAndFileNames)
{
    // One layer needs 7 values of 8 bytes plus 32, and 2097152 / 88 rounds down to 23831. With
    // 50000 layers a record exceeds the whole budget, yet room for one must remain.
    EXPECT_EQ(ControlPointCapacity(1), 23831);
    EXPECT_EQ(ControlPointCapacity(3), 2097152 / (19 * 8 + 32));
    EXPECT_EQ(ControlPointCapacity(50000), 1);
    EXPECT_EQ(ControlPointHeader(5, 7, 1),
              "YY\tMM\tDD\tHH\tcontrol_point_fluxes[5][7][lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t"
              "[lr: 1, 4]\t[lr: 1, up]\t[lr: 1, down]\t\n");
    // The tracer name is cut to three characters and the module name to four. The layer number
    // ends the statistics name but follows the tracer in the grid name.
    EXPECT_EQ(TracerStatisticsFileName("o/", "NO3x", "groundwater_flow", 1, "txt"), "o/NO3grou1.txt");
    EXPECT_EQ(TracerGridFileName("o/", "NO3", "groundwater_flow", 1, "asc"), "o/NO31grou.asc");
}

TEST(GroundwaterOutput, BufferIsAppendedAndEmptiedOrKeptWhenTheFileFails)
{
    kelvotest::LogCapture capture;
    MemoryHandling owner;
    owner.log = &capture.log;
    GwTestGrid heads(3, 3, 1.5);
    std::vector<ControlPointRecord> records(3);
    records[1] = RecordOf(2, heads, 0.0, 2, 2, 3);
    records[2] = RecordOf(2, heads, 0.0, 2, 2, 3);
    records[2].hour = 14;
    const std::string name = capture.dir.file("points.txt");
    kelvotest::WriteFile(name, ControlPointHeader(2, 2, 2));
    // The count covers records[1] and records[2]; element 0 is never written.
    long count = 2;
    WriteControlPointBuffer(owner, name, records, count, 2);
    EXPECT_EQ(count, 0);
    const std::string text = kelvotest::ReadFile(name);
    std::istringstream lines(text);
    std::string line;
    int lineCount = 0;
    while (std::getline(lines, line)) ++lineCount;
    EXPECT_EQ(lineCount, 3);
    EXPECT_NE(text.find("2024\t2\t29\t14\t1.5"), std::string::npos);
    WriteControlPointBuffer(owner, name, records, count, 2);  // nothing buffered: no change
    EXPECT_EQ(kelvotest::ReadFile(name), text);

    count = 2;
    const std::string missing = capture.dir.file("no/such/dir/points.txt");
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { WriteControlPointBuffer(owner, missing, records, count, 2); }), 65);
    EXPECT_EQ(count, 2);
    EXPECT_NE(capture.Console().find("error opening file " + missing), std::string::npos);
}

}  // namespace

}  // namespace gw_output_test
}  // namespace
