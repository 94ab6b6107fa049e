/*
 * Checks the point output from control file to text file: a section is written, a PointOutput is
 * built from it, values are collected step by step and the file is read back. PointOutputRun holds
 * the grids, the log and the error code, and is declared before the output in each test so that it
 * outlives it. Block and Entity compose the section text. Lines wait in a buffer until it is full
 * or until FlushAll or DeleteModule is called, so a test brings about one of these before it looks
 * for values. The last test calls the key readers directly with short texts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/point_output.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "support/module_fixture.h"
#include "support/test_files.h"

namespace {
namespace point_output_test {

namespace {

// With cells of 100 m the grid spans 400 m in x and 300 m in y, the limits that the coordinate
// cases further down test.
constexpr int Columns = 4, Rows = 3;
constexpr double CellSize = 100.0;

// A grid of rows 1..Rows whose cell (r, c) holds 10 * r + c + offset.
struct TestGrid {
    // With offset 0.5 cell (1, 2) holds 12.5, so a value in the output tells both its cell and its
    // grid.
    explicit TestGrid(double offset)
    {
        // The cells are filled by index because the row pointers are set only in the next loop.
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) cells[r * (Columns + 1) + c] = 10.0 * r + c + offset;
        // The pointers lead into this object's own cells. A copy would still point to the cells of
        // its source, so the struct is used in place.
        for (int r = 1; r <= Rows; ++r) rows[r] = &cells[r * (Columns + 1)];
    }
    void Fill(double value)
    {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) rows[r][c] = value;
    }
    std::vector<double> cells = std::vector<double>((Rows + 1) * (Columns + 1), 0.0);
    std::vector<double*> rows = std::vector<double*>(Rows + 1, nullptr);
};

// A stack of levels 0..2 whose cell (r, c) holds 100 * level + 10 * r + c.
struct TestStack {
    // Cell values are reached as rows[r][c][level]. The levels of a cell lie side by side: cell
    // (1, 2) starts at index (5 + 2) * 3 = 21 and holds 12, 112 and 212.
    TestStack()
    {
        for (int r = 1; r <= Rows; ++r) {
            rows[r] = &cellPointers[r * (Columns + 1)];
            for (int c = 1; c <= Columns; ++c) {
                double* levels = &cells[(r * (Columns + 1) + c) * 3];
                for (int l = 0; l < 3; ++l) levels[l] = 100.0 * l + 10.0 * r + c;
                rows[r][c] = levels;
            }
        }
    }
    std::vector<double> cells = std::vector<double>((Rows + 1) * (Columns + 1) * 3, 0.0);
    // Entries of row 0 and column 0 stay null, as indices count from 1.
    std::vector<double*> cellPointers = std::vector<double*>((Rows + 1) * (Columns + 1), nullptr);
    std::vector<double**> rows = std::vector<double**>(Rows + 1, nullptr);
};

// A run of 4 x 3 cells of 100 m whose zone grid leaves cell (3, 1) out, with the grids
// "theta" (offset 0), "directflow" (offset 0.5), "DirectRunoffSiltingUp" (offset 0) and the
// stack "soil_layers".
struct PointOutputRun : kelvotest::ModuleRaster {
    PointOutputRun() : ModuleRaster({Rows, Columns, CellSize})
    {
        // The members declared further down are already built when this body runs, so their row
        // pointers can be registered here.
        zones->cells[3][1] = -9999.0;
        Put("theta", theta.rows.data(), 2);
        Put("directflow", flow.rows.data(), 3);
        Put("DirectRunoffSiltingUp", siltingUp.rows.data(), 5);
        // A stack has no plain grid, so it is registered with null and linked through its entry.
        // The level count is the highest level, not the number of levels: 2 stands for levels 0, 1
        // and 2.
        GridEntry& layers = Put("soil_layers", nullptr, 4);
        layers.stack = stack.rows.data();
        layers.levelCount = 2;
    }
    // Builds the point output from the blocks after "numfiles" with the given sub-steps.
    std::unique_ptr<PointOutput> Make(const std::string& blocks, int subSteps = 1)
    {
        // The leading 1 switches the section on; a 0 in its place gives no files. After the call
        // the member code holds the result of the constructor.
        WriteControlFile("[special_output]\n1\n60\n" + blocks + "[end]\n");
        return std::make_unique<PointOutput>(code, &capture.log, nullptr, 0, "special_output", settings,
                                             subSteps);
    }
    std::string Output(const std::string& name = "points.txt") const
    {
        // Reads the file from disk at each call, so lines still waiting in the buffer do not show.
        return kelvotest::ReadFile(capture.dir.file(name));
    }
    // The console copy of the log shows an entry without its level prefix.
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }
    // Buffer-write lines reach the diagnostics file only.
    bool InDiagnosticsFile(const std::string& text) const
    {
        return kelvotest::ReadFile(capture.log.FileName()).find(text) != std::string::npos;
    }

    TestGrid theta{0.0}, flow{0.5}, siltingUp{0.0};
    TestStack stack;
    // Starts at -1, so a constructor that sets no code cannot pass for a success.
    int code = -1;
};

// The file name is fixed to the one Output reads by default. Tests that need another name, or
// none, write their block out.
std::string Block(const std::string& entities, const std::string& header = "run_a")
{
    return "{\nfilename = points.txt;\nheader = " + header + ";\n" + entities + "}\n";
}

// The extra text lands inside the braces of the entity, which is where a Level list belongs.
std::string Entity(const std::string& id, const std::string& x, const std::string& y, const std::string& extra = "")
{
    return "entity = { ID = " + id + "; Symbol = s_" + id + "; Xcoords = " + x + "; Ycoords = " + y + ";" + extra +
           " }\n";
}

}  // namespace

TEST(PointOutput, HeadNamesEveryPointByCellAndCoordinatesAndLinesFollowPerStep)
{
    // One list is split by a comma and the other by a tab; both must give two numbers. Rows count
    // from the north, so y = 250 lies in row 1 and y = 0 in row 3.
    PointOutputRun run;
    // (150, 250) lies in column 2 of row 1; (400, 0) in the south-east corner cell.
    auto output = run.Make("numfiles = 1;\n" + Block(Entity("theta", "150, 400", "250\t0")));
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(output->FileCount(), 1);
    // The head is on disk right after construction, without a flush: the points by column and row,
    // the header text, then the points by coordinates.
    EXPECT_EQ(run.Output(), "YY\tMM\tDD\tHH\ts_theta/2/1\ts_theta/4/3\nrun_a\nYY\tMM\tDD\tHH\ts_theta/150/250\t"
                            "s_theta/400/0\n");
    output->CollectValues(0, 1, 1, 2020, 0, 0);
    run.theta.Fill(7.25);
    output->CollectValues(1, 1, 1, 2020, 0, 0);
    output->FlushAll();
    EXPECT_NE(run.Output().find("2020\t1\t1\t0\t12\t34\n2020\t1\t1\t1\t7.25\t7.25\n"), std::string::npos)
        << run.Output();
    EXPECT_TRUE(run.InDiagnosticsFile("write " + run.capture.dir.file("points.txt")));
    // Two lines of two points are waiting: 2 * (8 * 2 + 32) = 96 bytes.
    EXPECT_TRUE(run.InDiagnosticsFile("(" + std::to_string(2 * (8 * 2 + 32)) + " of 2097152 buffer-bytes)"));
    EXPECT_FALSE(run.Logged("buffer-bytes"));
    output->DeleteModule();
}

TEST(PointOutput, UnknownGridsCellsOutsideTheZonesAndLevelsBeyondTheStackGiveNodata)
{
    PointOutputRun run;
    // The point (50, 50) lies in cell (3, 1), where theta holds 31, so its -9999 can only come
    // from the zone grid. An unknown grid keeps its column and does not fail the construction.
    const std::string blocks = "numfiles = 1;\n" +
                               Block(Entity("missing_grid", "150", "250") + Entity("theta", "50", "50") +
                                     Entity("soil_layers", "150 150 150", "250 250 250", " Level = 0 2 3;"));
    auto output = run.Make(blocks);
    ASSERT_EQ(run.code, 0);
    output->CollectValues(0, 1, 1, 2020, 0, 0);
    output->DeleteModule();
    const std::string text = run.Output();
    // A level becomes a third part of the column name, even the level 3 that the stack does not
    // have.
    EXPECT_NE(text.find("\ts_soil_layers/2/1/0\ts_soil_layers/2/1/2\ts_soil_layers/2/1/3\n"), std::string::npos);
    EXPECT_NE(text.find("\ts_soil_layers/150/250/3\n"), std::string::npos);
    // Level 0 and 2 of cell (1, 2); level 3 lies beyond the stack's levels 0..2.
    EXPECT_NE(text.find("2020\t1\t1\t0\t-9999\t-9999\t12\t212\t-9999\n"), std::string::npos) << text;
}

TEST(PointOutput, FluxEntitiesSumTheSubStepsAndStatesKeepTheEndOfStep)
{
    PointOutputRun run;
    // With 3 sub-steps directflow is summed over the calls 1 to 3, which gives 1 + 2 + 3 = 6. The
    // second step must give 6 again and not 12, so the sum starts anew with each step.
    auto output = run.Make("numfiles = 1;\n" + Block(Entity("directflow", "150", "250") + Entity("theta", "150", "250")),
                           3);
    ASSERT_EQ(run.code, 0);
    for (int step = 0; step < 2; ++step) {
        for (int j = 1; j <= 3; ++j) {
            run.flow.Fill(j);       // 1 + 2 + 3 per step
            run.theta.Fill(j * 10);  // only the end-of-step value counts
            output->CollectValues(step, 1, 1, 2020, 1, j);
        }
        run.theta.Fill(99);
        run.flow.Fill(1000);  // read by no call of the end of the step
        output->CollectValues(step, 1, 1, 2020, 0, 0);
    }
    output->DeleteModule();
    EXPECT_NE(run.Output().find("HH\ts_directflow/150/250\ts_theta/150/250\n2020\t1\t1\t0\t6\t99\n2020\t1\t1\t1\t6\t99\n"),
              std::string::npos)
        << run.Output();
}

// The silting-up writes its direct runoff once a step, for the whole step: each sub-step reads
// the step's amount, which the output gives once.
TEST(PointOutput, TheSiltingUpsDirectRunoffOfAStepIsGivenOnceWhateverTheSubSteps)
{
    PointOutputRun run;
    // A plain sum over the 4 sub-steps would give 4 * 7.5 = 30, while the line must show 7.5.
    auto output = run.Make("numfiles = 1;\n" + Block(Entity("DirectRunoffSiltingUp", "150", "250")), 4);
    ASSERT_EQ(run.code, 0);
    run.siltingUp.Fill(7.5);  // mm in the step
    for (int j = 1; j <= 4; ++j) output->CollectValues(0, 1, 1, 2020, 1, j);
    output->CollectValues(0, 1, 1, 2020, 0, 0);
    output->DeleteModule();
    EXPECT_NE(run.Output().find("2020\t1\t1\t0\t7.5\n"), std::string::npos) << run.Output();
}

TEST(PointOutput, WithoutSubStepsAFluxNameIsAnOrdinaryGrid)
{
    PointOutputRun run;
    // With a single sub-step the value comes from the call at the end of the step: 10 * 1 + 2 +
    // 0.5 = 12.5. If the sub-step call were added as well, the line would show 25.
    auto output = run.Make("numfiles = 1;\n" + Block(Entity("directflow", "150", "250")), 1);
    output->CollectValues(0, 1, 1, 2020, 1, 1);
    output->CollectValues(0, 1, 1, 2020, 0, 0);
    output->DeleteModule();
    EXPECT_NE(run.Output().find("2020\t1\t1\t0\t12.5\n"), std::string::npos) << run.Output();
}

TEST(PointOutput, AFullBufferIsWrittenAtTheEndOfTheStepThatFillsIt)
{
    PointOutputRun run;
    auto output = run.Make("numfiles = 1;\n" + Block(Entity("theta", "150 250 350", "250 250 250")));
    // The capacity reckons one value more than the line has points: 2097152 / 64 = 32768 lines.
    ASSERT_EQ(output->File(0).Capacity(), 32768) << "2097152 / (8 * (3 + 1) + 32)";
    const std::size_t headSize = run.Output().size();
    // One line less than the capacity, so the buffer is still waiting after the loop.
    for (long step = 0; step < 32767; ++step) output->CollectValues(step % 24, 1, 1, 2020, 0, 0);
    EXPECT_EQ(run.Output().size(), headSize) << "nothing written before the buffer is full";
    EXPECT_FALSE(run.InDiagnosticsFile("buffer-bytes"));
    output->CollectValues(0, 2, 1, 2020, 0, 0);
    EXPECT_EQ(output->File(0).Lines(), 0);
    // The bytes reported count only the 3 real values, 56 per line, so a full buffer stays below
    // the limit of 2097152.
    EXPECT_TRUE(run.InDiagnosticsFile("(1835008 of 2097152 buffer-bytes)")) << "(8 * 3 + 32) * 32768";
    const std::string text = run.Output();
    std::size_t lines = 0;
    for (char c : text.substr(headSize)) lines += c == '\n';
    EXPECT_EQ(lines, 32768u);
    const std::string last = "2020\t1\t2\t0\t12\t13\t14\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    output->DeleteModule();
}

TEST(PointOutput, MisplacedPointsAndMismatchedListsFailWithTheirCodes)
{
    struct Case {
        std::string entity;
        int code;
        std::string message;
    };
    // Together with the first test the cases fix the borders: x = 0 and x = 401 fail while x = 400
    // is accepted, and y = 300 fails while y = 0 is accepted. Points are counted from 0 in the
    // messages. When both coordinates of a point are outside, as in 999 and 300, x is reported. A
    // value such as 1e300, far beyond any int, must also end as outside the grid. Lists of unequal
    // length have codes of their own, 1006 for X against Y and 1007 for the levels.
    const std::vector<Case> cases = {
        {Entity("theta", "0", "250"), 1008,
         "Error in section [special_output]: x-coordinate 0, defined as point 0 for entity theta, is "
         "located outside the actual grid."},
        {Entity("theta", "150 401", "250 250"), 1008, "x-coordinate 401, defined as point 1 for entity theta"},
        {Entity("theta", "150 999", "250 300"), 1008, "x-coordinate 999, defined as point 1"},
        {Entity("theta", "150", "300"), 1008,
         "Error in section [special_output]: y-coordinate 300, defined as point 0 for entity theta, is "
         "located outside the actual grid."},
        {Entity("theta", "1e300", "250"), 1008, "x-coordinate 1e+300"},
        {Entity("theta", "150 250", "250"), 1006,
         "Error in section [special_output]: count of X coordinates dos not match the number of Y "
         "coordinates for entity theta"},
        {Entity("soil_layers", "150 250", "250 250", " Level = 1;"), 1007,
         "Error in section [special_output]: number of levels dos not match the number of X and Y "
         "coordinates for entity soil_layers. EIther each point has a level or none has."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        // A new run for each case brings a fresh code and a log without the entries of earlier
        // cases.
        PointOutputRun run;
        run.Make("numfiles = 1;\n" + Block(c.entity));
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(run.Logged(c.message)) << run.capture.Console();
    }
}

TEST(PointOutput, ASectionThatCannotBeReadFailsWith104AndNamesTheFault)
{
    struct Case {
        std::string blocks;
        std::string message;
    };
    // The key "files" must not pass for "numfiles". In the last case the first block is complete
    // and the second has no closing brace, so the reader meets the end of the section while still
    // inside a block.
    const std::vector<Case> cases = {
        {"files = 1;\n", "the key \"numfiles\" is missing"},
        {"numfiles = 1;\n{\nheader = h;\n" + Entity("theta", "150", "250") + "}\n", "the key \"filename\" is missing"},
        {"numfiles = 1;\n" + Block(Entity("theta", "150", "250") + "entity = ID = t; Xcoords = 1; Ycoords = 1;\n"),
         "an entity without \"{\""},
        {"numfiles = 1;\n" + Block(Entity("theta", "150 east", "250 250")), "\"east\" in \"Xcoords\" is no number"},
        {"numfiles = 2;\n" + Block(Entity("theta", "150", "250")) + "{\nfilename = b.txt;\n",
         "the control file ends inside a block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        PointOutputRun run;
        run.Make(c.blocks);
        EXPECT_EQ(run.code, 104);
        EXPECT_TRUE(run.Logged("Error in section [special_output]: " + c.message)) << run.capture.Console();
    }
}

TEST(PointOutput, AFileThatCannotBeCreatedFailsWith1007)
{
    PointOutputRun run;
    run.Make("numfiles = 1;\n{\nfilename = no_such_dir/points.txt;\nheader = h;\n" + Entity("theta", "150", "250") +
             "}\n");
    // A level list of the wrong length also gives 1007, so only the logged text tells the two
    // apart.
    EXPECT_EQ(run.code, 1007);
    EXPECT_TRUE(run.Logged("error opening file for special output of file\n" + run.directory +
                           "no_such_dir/points.txt\n-> check file name, disk space or user rights"));
}

TEST(PointOutput, NoFilesWithoutBlocksOrWhenInactive)
{
    PointOutputRun run;
    auto none = run.Make("numfiles = 0;\n");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(none->FileCount(), 0);
    // Collecting with no file at all must simply do nothing.
    none->CollectValues(0, 1, 1, 2020, 0, 0);
    run.WriteControlFile("[special_output]\n0\n60\nnumfiles = 1;\n" +
                                              Block(Entity("theta", "150", "250")) + "[end]\n");
    // Built by hand because Make puts a 1 at the head of the section. The block itself is
    // complete, so only the 0 keeps points.txt from being created.
    PointOutput inactive(run.code, &run.capture.log, nullptr, 0, "special_output", run.settings, 1);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(inactive.FileCount(), 0);
    EXPECT_FALSE(kelvotest::FileExists(run.capture.dir.file("points.txt")));
}

TEST(PointOutputKeys, ScalarsTakeTheFirstOccurrenceAndListsTheLast)
{
    // The key x occurs twice, and its first list mixes commas, a semicolon and a tab.
    const std::string text = "filename = a.txt b.txt; header= two words ;count=5.0 ; x = 1, 2;3\t4; x = 7 8;";
    std::string word = "kept";
    GetKeyString(text, "filename", word);
    EXPECT_EQ(word, "a.txt");
    GetKeyString(text, "header", word);
    EXPECT_EQ(word, "two");
    GetKeyString("header = ;", "header", word);
    EXPECT_EQ(word, "two") << "no word keeps the previous value";
    int number = 0;
    GetKeyInt(text, "count", number);
    // "5.0" counts as a whole number, while the 2.5 tried further down is refused.
    EXPECT_EQ(number, 5);
    std::vector<double> list;
    GetKeyDoubleList(text, "x", list);
    EXPECT_EQ(list, (std::vector<double>{7, 8}));
    std::vector<int> levels;
    // An absent list key is no error and leaves the list empty, whereas an absent scalar key
    // throws out_of_range.
    GetKeyIntList(text, "Level", levels);
    EXPECT_TRUE(levels.empty());
    EXPECT_THROW(GetKeyInt(text, "numfiles", number), std::out_of_range);
    EXPECT_THROW(GetKeyDoubleList("x = 1 2a;", "x", list), std::invalid_argument);
    // A number fills its token: read in part it is refused, not taken as its start.
    for (const char* value : {"count = 5 apples;", "count = 3,5;", "count = 2.5;", "count = 0x;", "count = nan;"})
        EXPECT_THROW(GetKeyInt(value, "count", number), std::invalid_argument) << value;
    for (const char* value : {"Level = 1,5x;", "Level = 1.2.3;"})
        EXPECT_THROW(GetKeyIntList(value, "Level", levels), std::invalid_argument) << value;
    // Emptied first, so the next check holds whatever the refused call left in the list.
    list.clear();
    GetKeyDoubleList("x = +5, 1e-3;", "x", list);
    EXPECT_EQ(list, (std::vector<double>{5, 1e-3}));

    // Each call returns the text after the next opening brace up to and including the first
    // closing one, and cuts it from the block. The first piece therefore still carries the keys of
    // the file in front of its entity. Once no opening brace is left, the call throws.
    std::string block = "{ filename = f; entity = { ID = a; } entity = { ID = b; } }";
    EXPECT_EQ(TakeEntityBlock(block), " filename = f; entity = { ID = a; }");
    EXPECT_EQ(TakeEntityBlock(block), " ID = b; }");
    EXPECT_EQ(block, " }");
    EXPECT_THROW(TakeEntityBlock(block), std::out_of_range);
}

}  // namespace point_output_test
}  // namespace
