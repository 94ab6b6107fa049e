/*
 * Drives a netCDF grid writer and reader through real files: writer tests check the text ncdump
 * prints, reader tests load fixtures or files written moments before and compare them with known
 * numbers. Grids travel as one flat vector, column by column with the northernmost row first, so
 * writing and reading share the same expected values. A LogCapture or TempDir owns the temporary
 * directory and is declared before the writer or reader, so the log and the files outlive their
 * user. Failures are checked by the code of the KelvoError together with the console text. The
 * ncdump program must be found on the shell's path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/netcdf_grid_files.h"
#include "support/test_log.h"

namespace {
namespace netcdf_grid_files_test {

namespace {

// A whole number that float holds exactly, so a float grid's -9999.0f still compares equal to it
// after widening to double.
constexpr double ND = -9999.0;

// Fixtures are found beside this source file through __FILE__. If the compiler is given a relative
// path, the tests must run from the directory that path starts at.
std::string Fixture(const std::string& name)
{
    const std::string source = __FILE__;
    // Keeps the part before the last slash: "/a/b/x.cpp" gives "/a/b", to which the fixture
    // directory is added. The source path must contain a slash.
    return source.substr(0, source.rfind('/')) + "/fixtures/netcdf/" + name;
}

// The output of ncdump with the given options for a file.
std::string Ncdump(const std::string& options, const std::string& file)
{
    // The dump is written next to the dumped file, so a second dump of the same file replaces the
    // first one.
    const std::string out = file + ".cdl";
    // ASSERT_EQ is not possible here because it returns without a value. After a failed command
    // the function therefore goes on and returns whatever the output file holds.
    EXPECT_EQ(kelvotest::RunCommand("ncdump " + options + " '" + file + "' > '" + out + "'"), 0);
    return kelvotest::ReadFile(out);
}

// The attribute lines of one variable in an ncdump header ("name:attribute = value ;").
std::vector<std::string> AttributeLines(const std::string& header, const std::string& variable)
{
    std::vector<std::string> lines;
    std::istringstream in(header);
    for (std::string line; std::getline(in, line);) {
        // Skips the tabs ncdump indents with; an empty line gives npos and is passed over. The
        // colon belongs to the compared text, so asking for "t" does not also collect the lines of
        // "tsoil".
        const std::size_t text = line.find_first_not_of('\t');
        if (text != std::string::npos && line.compare(text, variable.size() + 1, variable + ":") == 0)
            lines.push_back(line.substr(text));
    }
    return lines;
}

// Compares whole lines, so the expected text needs the closing " ;" and no leading tabs.
bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Grid of rows x columns, column by column with the northernmost row first, holding
// 100*record + 10*row + column at (row, column), both 1-based.
std::vector<double> NumberedGrid(int record, int rows, int columns)
{
    // With record 2, 3 rows and 2 columns the result is 211, 221, 231, 212, 222, 232. Rows and
    // columns have to stay below 10 for the digits to name the cell uniquely.
    std::vector<double> values;
    for (int j = 1; j <= columns; ++j)
        for (int i = 1; i <= rows; ++i) values.push_back(100.0 * record + 10.0 * i + j);
    return values;
}

// Runs an operation that must fail; returns its error code and the console text (which
// shows the entry without its "FATAL: " prefix).
std::pair<int, std::string> Failure(const std::function<void(DiagnosticsLog&)>& operation)
{
    // A log of its own for each call, so the returned text holds no entries of an earlier
    // operation.
    kelvotest::LogCapture capture;
    int code = 0;
    try {
        operation(capture.log);
        // Does not end the function: an operation that succeeds is reported here and then returns
        // code 0, so the caller's check of the code fails as well.
        ADD_FAILURE() << "no error";
    } catch (const KelvoError& e) {
        code = e.code();
    }
    return {code, capture.Console()};
}

// Values in the order of NumberedGrid: the cell at 1-based row i and column j is at index (j - 1)
// * rows + i - 1.
struct Grid {
    std::vector<double> values;
    int rows = 0;
    int columns = 0;
};

// Rows and columns start at 0 and are set by the reader, so a test that checks them sees what the
// file gave.
Grid Read(NetCDFReader& reader, const std::string& readName, double nodata = ND)
{
    Grid grid;
    reader.ReadGrid(grid.values, readName, grid.rows, grid.columns, nodata);
    return grid;
}

// Uses a new reader for each call, so a file held open by an earlier read cannot influence the
// result.
Grid ReadOnce(const std::string& readName, double nodata = ND)
{
    kelvotest::LogCapture capture;
    NetCDFReader reader(&capture.log);
    return Read(reader, readName, nodata);
}

// Writes through the double branch of WriteLayer: the flag is true and the float pointer stays
// null. File and variable both come from the one grid name, so "tsoil_1.grd" goes to variable
// "tsoil" in "tsoil_1.grd.nc".
void WriteDoubles(NetCDFWriter& writer, const std::string& name, const std::vector<double>& values,
                  int rows, int columns)
{
    writer.WriteLayer(true, values.data(), nullptr, NetCDFFileName(name), NetCDFVariableName(name),
                      ND, rows, columns);
}

}  // namespace

TEST(NetCDFNames, FileAddsNcAndVariableIsTheBaseNameCutAtDotThenUnderscore)
{
    EXPECT_EQ(NetCDFFileName("out/tsoil.grd"), "out/tsoil.grd.nc");
    // The directory goes first, or the dot in "run.v2/qd_sum.v1" would cut the name at "run". What
    // remains, "qd_sum.v1", loses its extension and then the part from the underscore, leaving
    // "qd". Both kinds of slash separate directories, even mixed in one name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"out/tsoil.grd", "tsoil"},   {"/data/run1/tsoil_2.grd", "tsoil"},
        {"tsoil", "tsoil"},           {"C:\\run\\out\\tsoil.grd", "tsoil"},
        {"run.v2/qd_sum.v1", "qd"},   {"out/mixed\\path/a.b_c", "a"},
    };
    for (const auto& [name, variable] : cases) EXPECT_EQ(NetCDFVariableName(name), variable) << name;
}

TEST(NetCDFWriter, RepeatedWritesOfAGridAppendRecordsNumberedAlongT)
{
    kelvotest::LogCapture capture;
    // The directory has to exist before the first write; a missing one ends in error 26, as a
    // later test checks.
    std::filesystem::create_directory(capture.dir.file("out"));
    const std::string name = capture.dir.file("out/tsoil.grd");
    NetCDFWriter writer(&capture.log);
    for (int record = 0; record < 3; ++record) {
        // Reference point (1000, 2000) and cell size 500 put the columns at x = 1000 and 1500. The
        // rows run from the north, so y begins at 2000 + 2 * 500 = 3000 and ends at 2000. Setting
        // it again before each write must not start the file anew.
        writer.SetGeoReference(1000.0, 2000.0, 500.0);
        WriteDoubles(writer, name, NumberedGrid(record, 3, 2), 3, 2);
    }
    const std::string file = capture.dir.file("out/tsoil.grd.nc");
    const std::string dump = Ncdump("", file);
    // Columns become x and rows become y. Only t is unlimited, which is what lets further records
    // be appended.
    EXPECT_NE(dump.find("\tx = 2 ;\n\ty = 3 ;\n\tt = UNLIMITED ; // (3 currently)"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("double tsoil(t, x, y) ;"), std::string::npos);
    EXPECT_NE(dump.find(" x = 1000, 1500 ;"), std::string::npos);
    EXPECT_NE(dump.find(" y = 3000, 2500, 2000 ;"), std::string::npos);
    EXPECT_NE(dump.find(" t = 0, 1, 2 ;"), std::string::npos);
    // The last dimension, y, varies fastest, so each printed line is one column from north to
    // south: "11, 21, 31" is column 1 of record 0. This is the order of the vector passed in.
    EXPECT_NE(dump.find(" tsoil =\n  11, 21, 31,\n  12, 22, 32,\n  111, 121, 131,\n  112, 122, 132,\n"
                        "  211, 221, 231,\n  212, 222, 232 ;"),
              std::string::npos);
}

TEST(NetCDFWriter, VariablesCarryUnitsMissingValueAndDeflateLevel9WithoutShuffle)
{
    kelvotest::LogCapture capture;
    const std::string name = capture.dir.file("tsoil.grd");
    NetCDFWriter writer(&capture.log);
    // The float branch: the flag is false, the double pointer is null and the values come from the
    // third argument.
    const std::vector<float> values(6, 1.5f);
    writer.WriteLayer(false, nullptr, values.data(), NetCDFFileName(name), "tsoil", ND, 3, 2);

    // The option -s adds the storage properties, such as _Format and _DeflateLevel, which a plain
    // header dump leaves out.
    const std::string header = Ncdump("-hs", NetCDFFileName(name));
    EXPECT_NE(header.find("float tsoil(t, x, y) ;"), std::string::npos) << header;
    EXPECT_NE(header.find(":_Format = \"netCDF-4\" ;"), std::string::npos);
    EXPECT_TRUE(HasLine(AttributeLines(header, "x"), "x:units = \"m East of reference point\" ;"));
    EXPECT_TRUE(HasLine(AttributeLines(header, "y"), "y:units = \"m North of reference point\" ;"));
    // ncdump would end a float attribute with "f"; "-9999." shows that the attribute is stored as
    // double although the variable is float.
    EXPECT_TRUE(HasLine(AttributeLines(header, "tsoil"), "tsoil:missing_value = -9999. ;"));
    for (const std::string variable : {"x", "y", "tsoil"}) {
        const auto lines = AttributeLines(header, variable);
        EXPECT_TRUE(HasLine(lines, variable + ":_DeflateLevel = 9 ;")) << variable;
        // ncdump prints the _Shuffle line only when the filter is on, so its absence is the proof.
        EXPECT_FALSE(HasLine(lines, variable + ":_Shuffle = \"true\" ;")) << variable;
    }
    // "t" is neither compressed nor given attributes (only the storage lines of "-s").
    const auto time = AttributeLines(header, "t");
    EXPECT_FALSE(HasLine(time, "t:_DeflateLevel = 9 ;")) << header;
    EXPECT_EQ(std::count_if(time.begin(), time.end(),
                            [](const std::string& l) { return l.find("t:_") != 0; }),
              0);
}

TEST(NetCDFWriter, AStackWrittenTwiceHoldsEveryLevelAsARecord)
{
    kelvotest::LogCapture capture;
    const std::string name = capture.dir.file("theta.stack");
    NetCDFWriter writer(&capture.log);
    // The writer is not told the level, it just appends: level 0 of the second pass becomes record
    // 4, and two passes of four levels end at t = 7.
    for (int pass = 0; pass < 2; ++pass)
        for (int level = 0; level <= 3; ++level)
            WriteDoubles(writer, name, NumberedGrid(level, 2, 2), 2, 2);
    const std::string dump = Ncdump("-v t", NetCDFFileName(name));
    EXPECT_NE(dump.find("t = UNLIMITED ; // (8 currently)"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" t = 0, 1, 2, 3, 4, 5, 6, 7 ;"), std::string::npos);
}

TEST(NetCDFWriter, ANewWriterReplacesTheFileAtItsFirstWrite)
{
    kelvotest::LogCapture capture;
    const std::string name = capture.dir.file("tsoil.grd");
    {
        // The inner block destroys the first writer before the second one opens the same file, as
        // with two separate runs.
        NetCDFWriter firstRun(&capture.log);
        for (int record = 0; record < 3; ++record)
            WriteDoubles(firstRun, name, NumberedGrid(record, 2, 1), 2, 1);
    }
    NetCDFWriter secondRun(&capture.log);
    WriteDoubles(secondRun, name, NumberedGrid(7, 2, 1), 2, 1);
    const std::string dump = Ncdump("", NetCDFFileName(name));
    EXPECT_NE(dump.find("t = UNLIMITED ; // (1 currently)"), std::string::npos) << dump;
    // One record with 100 * 7 + 10 + 1 = 711 and 721 is left; nothing of the three earlier records
    // may remain.
    EXPECT_NE(dump.find(" tsoil =\n  711, 721 ;"), std::string::npos);
}

TEST(NetCDFWriter, NumberedNamesGoToTwoFilesWithTheSameVariable)
{
    kelvotest::LogCapture capture;
    NetCDFWriter writer(&capture.log);
    // The number stays in the file name but is cut from the variable name, so the two grids must
    // not end up as two records of one file.
    for (const std::string stem : {"tsoil_1.grd", "tsoil_2.grd"})
        WriteDoubles(writer, capture.dir.file(stem), NumberedGrid(0, 2, 2), 2, 2);
    for (const std::string file : {"tsoil_1.grd.nc", "tsoil_2.grd.nc"}) {
        const std::string header = Ncdump("-h", capture.dir.file(file));
        EXPECT_NE(header.find("double tsoil(t, x, y) ;"), std::string::npos) << file << header;
    }
}

TEST(NetCDFWriter, LatitudeAndLongitudeGoOnlyIntoFilesCreatedWithThem)
{
    kelvotest::LogCapture capture;
    NetCDFWriter writer(&capture.log);
    const std::string plain = capture.dir.file("plain.grd");
    const std::string geo = capture.dir.file("geo.grd");
    // This write has to come before the coordinates are set: it creates the file without lat and
    // lon. The second write to it, after they are set, only appends and must not add them.
    WriteDoubles(writer, plain, NumberedGrid(0, 2, 3), 2, 3);
    // Same cell order as the grids: latitude alternates between the northern and southern row,
    // longitude stays the same within a column.
    const std::vector<double> latitudes = {47.5, 47.0, 47.5, 47.0, 47.5, 47.0};
    const std::vector<double> longitudes = {8.0, 8.0, 8.5, 8.5, 9.0, 9.0};
    writer.SetLatitudes(latitudes.data());
    writer.SetLongitudes(longitudes.data());
    WriteDoubles(writer, plain, NumberedGrid(1, 2, 3), 2, 3);
    WriteDoubles(writer, geo, NumberedGrid(0, 2, 3), 2, 3);

    const std::string plainDump = Ncdump("-h", NetCDFFileName(plain));
    // Searches the whole header, names included, so the grid and variable name used here must not
    // contain "lat" or "lon".
    EXPECT_EQ(plainDump.find("lat"), std::string::npos) << plainDump;
    EXPECT_EQ(plainDump.find("lon"), std::string::npos);
    const std::string geoDump = Ncdump("-v lat,lon", NetCDFFileName(geo));
    EXPECT_NE(geoDump.find("double lat(x, y) ;\n\t\tlat:units = \"degrees north\" ;"),
              std::string::npos) << geoDump;
    EXPECT_NE(geoDump.find("double lon(x, y) ;\n\t\tlon:units = \"degrees east\" ;"),
              std::string::npos);
    EXPECT_NE(geoDump.find(" lat =\n  47.5, 47,\n  47.5, 47,\n  47.5, 47 ;"), std::string::npos);
    EXPECT_NE(geoDump.find(" lon =\n  8, 8,\n  8.5, 8.5,\n  9, 9 ;"), std::string::npos);
}

TEST(NetCDFWriter, FilesThatCannotBeCreatedOrReopenedOrDoNotFitEndWithError26)
{
    kelvotest::TempDir dir;
    const std::string missingDirectory = dir.file("no/such/dir/tsoil.grd.nc");
    const std::string removed = dir.file("removed.grd.nc");
    const std::string resized = dir.file("resized.grd.nc");
    // Nine values are enough for the 3 x 3 layers and for the smaller 2 x 3 one.
    const std::vector<double> values(9, 1.0);
    const std::vector<std::pair<std::string, std::function<void(NetCDFWriter&)>>> cases = {
        {missingDirectory,
         [&](NetCDFWriter& w) { w.WriteLayer(true, values.data(), nullptr, missingDirectory, "tsoil", ND, 3, 3); }},
        {removed,
         [&](NetCDFWriter& w) {
             // This first write creates the file and makes it known to the writer. The second one
             // then has to reopen it, and must fail instead of quietly creating a new file.
             w.WriteLayer(true, values.data(), nullptr, removed, "removed", ND, 3, 3);
             std::filesystem::remove(removed);
             w.WriteLayer(true, values.data(), nullptr, removed, "removed", ND, 3, 3);
         }},
        {resized,
         [&](NetCDFWriter& w) {
             // Fixes y at 3 for this file, so the following layer of 2 rows no longer fits its
             // dimensions.
             w.WriteLayer(true, values.data(), nullptr, resized, "resized", ND, 3, 3);
             w.WriteLayer(true, values.data(), nullptr, resized, "resized", ND, 2, 3);
         }},
    };
    for (const auto& [file, operation] : cases) {
        const auto [code, console] = Failure([&](DiagnosticsLog& log) {
            // A new writer for each case, so no case depends on files that another one created.
            NetCDFWriter writer(&log);
            operation(writer);
        });
        EXPECT_EQ(code, 26) << file;
        EXPECT_NE(console.find("error creating " + file + " for writing in netCDF: "), std::string::npos)
            << console;
    }
}

// The library writes the buffered data when it closes a file; a failure there (here the
// file-size limit standing in for a full disk) must end in the fatal entry. The library's
// state after a failed close does not survive the process's exit, so the write runs in a
// child that leaves through _Exit and reports through its exit status.
TEST(NetCDFWriter, AFileThatCannotBeCompletedEndsWithError26NamingIt)
{
    kelvotest::LogCapture capture;
    const std::string file = capture.dir.file("full.grd.nc");
    const std::string console = capture.dir.file("console.txt");
    std::vector<double> values(200 * 200);
    unsigned state = 12345;
    // Pseudo-random values between 0 and 1, because they hardly compress: 40000 doubles are 320000
    // bytes and stay well above the limit of 65536 after deflation, whereas a constant grid would
    // fit below it. The unsigned arithmetic wraps around by definition, and the fixed start value
    // makes each run the same.
    for (double& v : values) v = (state = state * 1103515245u + 12345u) / 4294967296.0;

    // Expectations checked in the child would be recorded in its own copy of the memory and lost,
    // so it only leaves an exit status and a console file for the parent to check.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Stays 1 if the write throws nothing, so a missing error can be told from a wrong code,
        // which gives 2.
        int status = 1;
        // By default this signal kills the process at the limit. Ignored, it lets the write call
        // fail with an error that the library can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Lowers only the soft limit and keeps the hard limit that getrlimit returned. It holds
        // for the child alone, so the parent can go on writing files of any size.
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            NetCDFWriter writer(&capture.log);
            writer.WriteLayer(true, values.data(), nullptr, file, "full", ND, 200, 200);
        } catch (const KelvoError& e) {
            status = e.code() == 26 ? 0 : 2;
        }
        // The temporary stream is closed at the end of this statement. That matters because _Exit
        // runs no destructors and would drop unflushed text; it also leaves the temporary
        // directory for the parent.
        std::ofstream(console) << capture.Console();
        std::_Exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit, so a child killed by a signal stops
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another error code";
    EXPECT_NE(kelvotest::ReadFile(console).find("error creating " + file + " for writing in netCDF: "),
              std::string::npos)
        << kelvotest::ReadFile(console);
}

TEST(NetCDFReader, SpecificationNamesFileVariableAndRecordWithStepZeroByDefault)
{
    const std::string file = Fixture("precip.nc");
    // The step is optional and may have leading zeros: nothing after ">" means record 0, and
    // "0001" is record 1. The record shows in the hundreds of the values, so "<precip>2" must
    // begin with 211.
    const std::vector<std::pair<std::string, int>> cases = {
        {file + "<precip>0", 0}, {file + "<precip>", 0}, {file + "<precip>2", 2}, {file + "<precip>0001", 1}};
    for (const auto& [readName, record] : cases) {
        const Grid grid = ReadOnce(readName);
        EXPECT_EQ(grid.rows, 3);
        EXPECT_EQ(grid.columns, 4);
        EXPECT_EQ(grid.values, NumberedGrid(record, 3, 4)) << readName;
    }
}

TEST(NetCDFReader, BadSpecificationsAndMissingContentFailWithTheirCodes)
{
    const std::string file = Fixture("precip.nc");
    const std::string format = "Give netcdf input files as filename<varname>timestep.";
    const std::string exception = "exception occured when reading from netCDF file ";
    // The message is the part to look for in the console, not the whole entry.
    struct Case {
        std::string readName;
        int code;
        std::string message;
    };
    // Text that does not follow the format gives 50, including a step with trailing letters or one
    // too large for a 32-bit int. Text that follows it but names nothing usable gives 26: an empty
    // or unknown variable, record 3 where the last is 2, a variable without a record dimension, or
    // a file that does not exist. For the last one the library's own wording is left out of the
    // comparison.
    const std::vector<Case> cases = {
        {file, 50, format},
        {"<precip>3", 50, format},
        {file + ">precip<0", 50, format},
        {file + "<precip>1x", 50, format},
        {file + "<precip>12345678901", 50, format},
        {file + "<>0", 26, "No variable name given for reading from netCDF."},
        {file + "<rain>0", 26, "cannot find variable rain in file " + file + " for reading from netCDF."},
        {file + "<precip>3", 26, exception + file + ". Internal message is: variable precip has no record 3"},
        {file + "<height>0", 26, exception + file + ". Internal message is: variable height has 2 dimensions"},
        {Fixture("nosuch.nc") + "<precip>0", 26, exception + Fixture("nosuch.nc") + ". Internal message is: "},
    };
    for (const Case& c : cases) {
        const auto [code, console] = Failure([&](DiagnosticsLog& log) {
            NetCDFReader reader(&log);
            std::vector<double> values;
            int rows = 0, columns = 0;
            reader.ReadGrid(values, c.readName, rows, columns, ND);
        });
        EXPECT_EQ(code, c.code) << c.readName;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.readName << "\n" << console;
    }
}

TEST(NetCDFReader, AtMost200FilesStayOpenAndTheNextDifferentFileFailsWith1100)
{
    kelvotest::LogCapture capture;
    std::vector<std::string> files;
    // Makes 201 copies, one more than the limit. Their content is the same, so it is the differing
    // paths that make them count as different files.
    for (int i = 0; i <= 200; ++i) {
        files.push_back(capture.dir.file("p" + std::to_string(i) + ".nc"));
        std::filesystem::copy_file(Fixture("precip.nc"), files.back());
    }
    NetCDFReader reader(&capture.log);
    for (int i = 0; i < 200; ++i) Read(reader, files[i] + "<precip>0");
    EXPECT_EQ(reader.OpenFileCount(), 200u);
    // A file that is already open can still be read at the limit, since it takes no further place.
    EXPECT_EQ(Read(reader, files[0] + "<precip>1").values, NumberedGrid(1, 3, 4));

    try {
        Read(reader, files[200] + "<precip>0");
        ADD_FAILURE() << "no error";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 1100);
    }
    EXPECT_NE(capture.Console().find(
                  "more than 200 different netCDF files can not be hold open at the same time. If you "
                  "read time series of input grids from netCDF, please put all the single nc files "
                  "into one large file or into some groups of files"),
              std::string::npos);
    // The refused file has neither been added nor pushed another one out.
    EXPECT_EQ(reader.OpenFileCount(), 200u);

    reader.CloseAll();
    EXPECT_EQ(reader.OpenFileCount(), 0u);
    // The file refused before can now be read, so the earlier failure came from the limit and not
    // from the file, and the reader works on after CloseAll.
    EXPECT_EQ(Read(reader, files[200] + "<precip>2").values, NumberedGrid(2, 3, 4));
}

// The result has to be turned from rows to columns in both files, but the row order only in the
// first, where y grows with the index. Both must therefore give the same numbering as files from
// the writer.
TEST(NetCDFReader, RowByRowFilesComeBackNorthFirstWhateverTheDirectionOfY)
{
    // ascending_y.nc stores the southernmost row first with y = 0, 100, 200; geographic.nc
    // stores the northernmost first with y = 47.0166, 47.0083, 47 (one whole degree).
    EXPECT_EQ(ReadOnce(Fixture("ascending_y.nc") + "<tair>1").values, NumberedGrid(1, 3, 4));
    const Grid geographic = ReadOnce(Fixture("geographic.nc") + "<tair>0");
    EXPECT_EQ(geographic.rows, 3);
    EXPECT_EQ(geographic.columns, 4);
    EXPECT_EQ(geographic.values, NumberedGrid(0, 3, 4));
}

TEST(NetCDFReader, PackedValuesAreUnpackedAndMissingCellsBecomeTheGivenNodata)
{
    // Column by column, northernmost row first: row 1 holds the marked cells.
    const Grid packed = ReadOnce(Fixture("packed.nc") + "<temp>0", -7777.0);
    // The first value of each column. The nodata passed in, -7777, differs from ND, so a cell
    // holding it was replaced by the reader.
    const std::vector<double> packedRow1 = {283.15, -7777.0, 268.15, 273.15};
    for (int j = 0; j < 4; ++j) {
        // With 3 rows, index j * 3 is row 1 of column j + 1 and the next index is row 2. Unpacking
        // computes in floating point, hence the tolerance instead of equality.
        EXPECT_NEAR(packed.values[j * 3], packedRow1[j], 1e-9) << "column " << j + 1;
        EXPECT_NEAR(packed.values[j * 3 + 1], 273.15, 1e-9);
    }

    const Grid rain = ReadOnce(Fixture("missing.nc") + "<rain>0", -7777.0);
    const Grid snow = ReadOnce(Fixture("missing.nc") + "<snow>0", -7777.0);
    // In column 2 the rain value -998 is an ordinary number and must come through, while snow has
    // a missing cell there.
    const std::vector<double> rainRow1 = {-7777.0, -998.0, 5.0, 6.0};
    const std::vector<double> snowRow1 = {-7777.0, -7777.0, 7.0, 8.0};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(rain.values[j * 3], rainRow1[j]) << "column " << j + 1;
        EXPECT_EQ(snow.values[j * 3], snowRow1[j]) << "column " << j + 1;
        // Row 3 has no marked cells and keeps its numbers 31 to 34.
        EXPECT_EQ(rain.values[j * 3 + 2], 31.0 + j);
    }
}

TEST(NetCDFReader, DoublesComeBackExactlyAndFloatsWithFloatRounding)
{
    kelvotest::LogCapture capture;
    NetCDFWriter writer(&capture.log);
    // Includes ND itself: it is the missing value of the file and also the nodata asked for on
    // reading, so it comes back unchanged.
    const std::vector<double> doubles = {0.1, 1.0 / 3.0, 1e-300, -2.5e12, ND, 7.0};
    const std::vector<float> floats = {0.1f, 1.0f / 3.0f, 1e-30f, -2.5e12f, -9999.0f, 7.0f};
    const std::string doubleFile = capture.dir.file("d.grd.nc");
    const std::string floatFile = capture.dir.file("f.grd.nc");
    writer.WriteLayer(true, doubles.data(), nullptr, doubleFile, "d", ND, 3, 2);
    writer.WriteLayer(false, nullptr, floats.data(), floatFile, "f", ND, 3, 2);

    // The writer still exists at this point, so each file has to be complete when WriteLayer
    // returns, not only when the writer is destroyed.
    NetCDFReader reader(&capture.log);
    EXPECT_EQ(Read(reader, doubleFile + "<d>0").values, doubles);
    const Grid read = Read(reader, floatFile + "<f>0");
    // The decimal expansion of 0.1f. Widening a float to double is exact, so equality can be
    // tested; 0.1 as a double would not match.
    EXPECT_EQ(read.values[0], 0.100000001490116119384765625);
    EXPECT_EQ(read.values[1], 0.3333333432674407958984375);
    EXPECT_EQ(read.values[4], ND);
    EXPECT_EQ(read.values[5], 7.0);
}

TEST(NetCDFReader, RecordsAVariableNeverGotReadAsNodata)
{
    // A second variable of a file starts at record 0 and later writes take the file's next
    // record along t, so record 1 of "b" is never written.
    kelvotest::LogCapture capture;
    NetCDFWriter writer(&capture.log);
    const std::string file = capture.dir.file("shared.nc");
    // The writes land as follows: "a" at record 0, "b" at record 0, "a" at record 1, and the
    // second "b" at record 2, because record 1 already exists by then.
    for (int record = 0; record < 2; ++record)
        for (const std::string variable : {"a", "b"}) {
            const std::vector<double> values = NumberedGrid(record, 2, 2);
            writer.WriteLayer(true, values.data(), nullptr, file, variable, ND, 2, 2);
        }
    NetCDFReader reader(&capture.log);
    EXPECT_EQ(Read(reader, file + "<b>0").values, NumberedGrid(0, 2, 2));
    // Asking for -5555 instead of ND shows that the cells get the nodata of this call and not the
    // missing value stored in the file.
    EXPECT_EQ(Read(reader, file + "<b>1", -5555.0).values, std::vector<double>(4, -5555.0));
    EXPECT_EQ(Read(reader, file + "<b>2").values, NumberedGrid(1, 2, 2));
}

TEST(NetCDFModelObject, AModelObjectOwnsAWriterAndAReaderUntilDeleteModule)
{
    kelvotest::LogCapture capture;
    ModelObject object(&capture.log, "control.ini", 0, 0, 1, "", "");
    // Stops the test if a pointer is empty, because the lines below dereference the reader.
    ASSERT_TRUE(object.netcdfWriter);
    ASSERT_TRUE(object.netcdfReader);
    std::vector<double> values;
    int rows = 0, columns = 0;
    object.netcdfReader->ReadGrid(values, Fixture("precip.nc") + "<precip>1", rows, columns, ND);
    // The values are in the test's own vector, so they do not depend on the reader that
    // DeleteModule removes.
    EXPECT_EQ(values, NumberedGrid(1, 3, 4));
    object.DeleteModule();
    EXPECT_FALSE(object.netcdfWriter);
    EXPECT_FALSE(object.netcdfReader);
}

}  // namespace netcdf_grid_files_test
}  // namespace
