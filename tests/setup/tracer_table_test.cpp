/*
 * Reads tracer tables from small control files and checks the table, the code and the log that
 * each reading leaves. ValidLine is a complete tracer line from which Replace and LineNamed derive
 * variants; ControlText places such lines in their section, and TracerRead writes the text to a
 * temporary file and constructs a TracerTable on it. Successful cases compare fields, counts or
 * just the code. Control files that must be rejected go through ExpectFatal, which compares the
 * exact message and checks that count and table kept the values they had before the construction.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "setup/tables/tracer_table.h"
#include "support/test_log.h"

namespace {
namespace tracer_table_test {

namespace {

// A complete tracer line; the cases change one keyword of it.
const std::string ValidLine =
    "NO3 non_radioactive evaporating min_conc = 0 max_conc = 50 mg/l soilini = 1 gwini = 2 "
    "statcode = 1001 gridcode = 0 path = out/ statext = sta gridext = grd";

// This section holds none of the tracer keywords. When the count promises more tracers than there
// are lines, the header is taken for the next tracer line and the reading fails there.
const std::string NextSection = "[next_section]\n1 flag\n";

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced. When it is missing, the test is marked as failed and
    // the text comes back unchanged, so a case that no longer fits ValidLine cannot pass
    // unnoticed.
    const std::size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "fixture text without " << from;
    else text.replace(at, from.size(), to);
    return text;
}

// The name takes the place of the three characters NO3, so ValidLine must go on beginning with a
// name of exactly that length.
std::string LineNamed(const std::string& name) { return name + ValidLine.substr(3); }

// A control file whose [substance_transport] section stands between two other sections.
std::string ControlText(const std::string& countLine, const std::vector<std::string>& lines,
                        const std::string& after = NextSection)
{
    // Another section stands in front, so the reader has to search for its header. With an empty
    // after, the last tracer line is also the end of the file.
    std::string text = "[model_time]\n2000 start year\n[substance_transport]\n" + countLine + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text + after;
}

// One construction of the tracer table from a control file written to a temporary file.
struct TracerRead {
    // The start values show whether the reader wrote its outputs: success sets code to 0, an
    // accepted count is not negative, and table points to an entry outside the reader's own table.
    // The reader is declared last and so destroyed first, while the log it was given still exists.
    kelvotest::LogCapture capture;
    TracerInfo untouched;
    int code = -1;
    int count = -7;
    TracerInfo* table = &untouched;
    std::unique_ptr<TracerTable> reader;

    explicit TracerRead(const std::string& controlText)
    {
        const std::string path = capture.dir.file("control.txt");
        kelvotest::WriteFile(path, controlText);
        Construct(path);
    }
    void Construct(const std::string& path)
    {
        reader = std::make_unique<TracerTable>(code, &capture.log, path, count, table, 0, 0, 0,
                                               nullptr, nullptr);
    }

    // Text of the last finished entry as the console shows it (without its level prefix).
    std::string LastEntry() const
    {
        // A finished entry is followed by a newline and the rank prefix of the next one, so the
        // console ends with this text of 15 characters. Entries may contain newlines themselves,
        // which is why the whole prefix is the separator.
        const std::string head = "\n(mpi-rank  0) ";
        const std::string console = capture.Console();
        if (console.size() < head.size()) return "";
        const std::size_t end = console.size() - head.size();
        // The search starts one character before the closing prefix and so finds the one in front
        // of the last entry. With "a", a prefix, "done." and a prefix the console has 36
        // characters: end is 21, previous 1 and start 16, which gives "done.". The test for 0
        // keeps end - 1 from wrapping around, and without an earlier prefix the entry starts at 0.
        const std::size_t previous = end == 0 ? std::string::npos : console.rfind(head, end - 1);
        const std::size_t start = previous == std::string::npos ? 0 : previous + head.size();
        return console.substr(start, end - start);
    }

    // The failure wrote exactly the message as a fatal entry, set the code, closed the
    // control file and left the outputs alone.
    void ExpectFatal(int expectedCode, const std::string& message) const
    {
        EXPECT_EQ(code, expectedCode) << message;
        // The message is given with its prefix of seven characters, which the console entry lacks;
        // the level is checked in the log file instead. A failed ASSERT leaves only this method,
        // so a loop over cases goes on with the next one.
        ASSERT_EQ(message.rfind("FATAL: ", 0), 0u);
        EXPECT_EQ(LastEntry(), message.substr(7));
        EXPECT_NE(kelvotest::ReadFile(capture.log.FileName()).find("<line level=\"0\""), std::string::npos)
            << message;
        EXPECT_EQ(count, -7);
        EXPECT_EQ(table, &untouched);
        EXPECT_EQ(reader->ControlFile, nullptr);
    }
};

}  // namespace

TEST(TracerTable, ReadsEveryFieldWhateverTheKeywordOrder)
{
    // The two lines give the keywords in different orders and with varying blanks around the
    // equals sign. The words after the count are ignored.
    TracerRead read(ControlText(
        "2 number of tracers",
        {"  Cs137 radioactive half_time=30.17 d evaporating gridext = asc statext = sts "
         "path = /data/tracer/ gwini = 0.25 soilini=1.5e-3 max_conc= 3 mg/l min_conc =-1 "
         "statcode = 2001 gridcode = 15",
         "N non_radioactive non_evaporating min_conc = 0 soilini = 0 gwini = 7 statcode = -3 "
         "gridcode = 0 path = ./ statext = s gridext = g max_conc = 0.5"}));
    ASSERT_EQ(read.code, 0) << read.capture.Console();
    ASSERT_EQ(read.count, 2);
    ASSERT_EQ(read.table, read.reader->Table().data());
    EXPECT_EQ(read.reader->ControlFile, nullptr);

    // Entry 0 belongs to water and stays blank, so tracer 1 stands at index 1 and the table has
    // one entry more than the count.
    const TracerInfo& water = read.table[0];
    EXPECT_EQ(water.name, "");
    EXPECT_EQ(water.radioactive, 0);
    EXPECT_EQ(water.half_time, 0.0);
    EXPECT_EQ(water.path, "");

    const TracerInfo& cesium = read.table[1];
    // A name is cut to three lower-case characters and filled up with underscores: Cs137 becomes
    // cs1 and N becomes n__.
    EXPECT_EQ(cesium.name, "cs1");
    EXPECT_EQ(cesium.radioactive, 1);
    EXPECT_EQ(cesium.half_time, 30.17);
    EXPECT_EQ(cesium.evaporating, 1);
    EXPECT_EQ(cesium.min_conc, -1.0);
    EXPECT_EQ(cesium.max_conc, 3.0);
    EXPECT_EQ(cesium.soilini, 0.0015);
    EXPECT_EQ(cesium.gwini, 0.25);
    // The reader stores the half-life but leaves the decay factor at 0, even for a radioactive
    // tracer.
    EXPECT_EQ(cesium.decay_factor, 0.0);
    EXPECT_EQ(cesium.path, "/data/tracer/");
    EXPECT_EQ(cesium.statext, "sts");
    EXPECT_EQ(cesium.gridext, "asc");
    EXPECT_EQ(cesium.statcode, 2001);
    EXPECT_EQ(cesium.gridcode, 15);

    const TracerInfo& nitrogen = read.table[2];
    EXPECT_EQ(nitrogen.name, "n__");
    EXPECT_EQ(nitrogen.radioactive, 0);
    // A non-radioactive tracer needs no half_time keyword and gets -9999 instead, unlike the water
    // entry, which keeps 0.
    EXPECT_EQ(nitrogen.half_time, -9999.0);
    EXPECT_EQ(nitrogen.evaporating, 0);
    EXPECT_EQ(nitrogen.max_conc, 0.5);
    EXPECT_EQ(nitrogen.gwini, 7.0);
    EXPECT_EQ(nitrogen.statcode, -3);
    EXPECT_EQ(nitrogen.path, "./");

    const std::string console = read.capture.Console();
    EXPECT_NE(console.find("reading parameters for tracer 1 ...\n"), std::string::npos);
    EXPECT_NE(console.find("reading parameters for tracer 2 ...\n"), std::string::npos);
    EXPECT_EQ(read.LastEntry(), "done.");

    // The references water, cesium and nitrogen point into the reader's table and must not be used
    // after this call.
    read.reader->DeleteModule();
    EXPECT_TRUE(read.reader->Table().empty());
    EXPECT_EQ(read.reader->TracerCount(), 0);
    EXPECT_EQ(read.LastEntry(), "deleting module tracer_ini");
}

TEST(TracerTable, CountIsReadAsDecimalOctalOrHexadecimalInteger)
{
    struct Case {
        const char* countLine;
        int count;
    };
    // A leading 0 makes the count octal and 0x makes it hexadecimal, so 010 gives 8. The file
    // holds nine lines with different names in each case: a smaller count leaves the rest unread,
    // and 9, the largest allowed, still finds enough.
    const Case cases[] = {{"0", 0}, {"2 tracers", 2}, {"02", 2}, {"0x3", 3}, {"010", 8}, {"0x9", 9}, {"9", 9}};
    std::vector<std::string> lines;
    for (int i = 1; i <= 9; ++i) lines.push_back(LineNamed("t" + std::to_string(i)));
    for (const Case& c : cases) {
        TracerRead read(ControlText(c.countLine, lines));
        ASSERT_EQ(read.code, 0) << c.countLine << read.capture.Console();
        EXPECT_EQ(read.count, c.count) << c.countLine;
        // A count of 0 gives no water entry either: the table is empty and the pointer null. A
        // count of 8 gives nine entries.
        EXPECT_EQ(read.reader->Table().size(), c.count == 0 ? 0u : static_cast<std::size_t>(c.count) + 1);
        if (c.count == 0) EXPECT_EQ(read.table, nullptr);
        else EXPECT_EQ(read.table[c.count].name, "t" + std::to_string(c.count) + "_") << c.countLine;
    }
}

TEST(TracerTable, MaxConcIsKeptAsWrittenWithAnAllowedMeasureOrNone)
{
    // The keyword is taken out and put back at the end of the line, because without a measure the
    // next word would be read as one. The value is not converted: 3 mg/l and 3 g/l both give 3.
    const std::string withoutMax = Replace(ValidLine, "max_conc = 50 mg/l ", "");
    const char* const endings[] = {"max_conc = 3 mg/l", "max_conc = 3 g/l", "max_conc = 3 kg/kg",
                                   "max_conc = 3 Kg/Kg", "max_conc=3mg/l",   "max_conc = 3",
                                   "max_conc = +3.0g/l", "max_conc = 3e0 mg/l"};
    for (const char* ending : endings) {
        TracerRead read(ControlText("1", {withoutMax + " " + ending}));
        ASSERT_EQ(read.code, 0) << ending << read.capture.Console();
        EXPECT_EQ(read.table[1].max_conc, 3.0) << ending;
    }
}

TEST(TracerTable, TextValuesAndLinesUpToTheirLimitsAreAccepted)
{
    // The longest text value allowed has 299 characters; a case below shows that 300 are refused.
    const std::string longestPath(299, 'p');
    TracerRead pathRead(ControlText("1", {Replace(ValidLine, "path = out/", "path = " + longestPath)}));
    ASSERT_EQ(pathRead.code, 0) << pathRead.capture.Console();
    EXPECT_EQ(pathRead.table[1].path, longestPath);

    // One extension for statistics and grids when the grids are not written.
    TracerRead unwritten(ControlText("1", {Replace(ValidLine, "gridext = grd", "gridext = sta")}));
    EXPECT_EQ(unwritten.code, 0) << unwritten.capture.Console();

    // 1200 characters before the newline, the last tracer line of the file without a newline.
    const std::string longestLine = ValidLine + std::string(1200 - ValidLine.size(), ' ');
    for (const std::string& after : {NextSection, std::string()}) {
        std::string text = ControlText("1", {longestLine}, after);
        // Without a following section the text ends in the newline of the tracer line. Taking it
        // off makes the line end with the file, still at 1200 characters.
        if (after.empty()) text.pop_back();
        TracerRead lineRead(text);
        EXPECT_EQ(lineRead.code, 0) << lineRead.capture.Console();
        EXPECT_EQ(lineRead.count, 1);
    }
}

TEST(TracerTable, SectionAndCountFailuresGiveTheirCodes)
{
    struct Case {
        std::string text;
        int code;
        std::string message;
    };
    // The number is reported in decimal whatever its notation, so 012 and 0xA both end the message
    // with 10.
    const std::string tooMany =
        "FATAL: not more than 9 tracer species are allowed at one time (they need a very lot of memory!), read here: ";
    // The count is checked before any tracer line is read, so the cases with a count out of range
    // can do without lines. 4294967298 is 2 to the power of 32 plus 2 and must be refused at its
    // full size.
    const Case cases[] = {
        {"[model_time]\n2000\n[next_section]\n1\n", 17,
         "FATAL: error in control file, [substance_transport]; (EOF)not found!"},
        {ControlText("many tracers", {ValidLine}), 17,
         "FATAL: error in control file,  number of tracers in ; tracer_ininot found!"},
        {ControlText("10", {}), 58, tooMany + "10"},
        {ControlText("012", {}), 58, tooMany + "10"},  // octal 10
        {ControlText("0xA", {}), 58, tooMany + "10"},
        {ControlText("4294967298", {ValidLine}), 58, tooMany + "4294967298"},  // would wrap around to 2 as an int
        {ControlText("-1", {}), 58,
         "FATAL: the number of tracers in [substance_transport] must not be negative, read here: -1"},
    };
    for (const Case& c : cases) {
        TracerRead read(c.text);
        read.ExpectFatal(c.code, c.message);
    }

    // TracerRead writes its control file before reading, so a missing file needs a construction of
    // its own. Here code starts at 0, which means that 28 must come from the reader.
    kelvotest::LogCapture capture;
    int code = 0, count = -7;
    TracerInfo* table = nullptr;
    const std::string missing = capture.dir.file("missing.txt");
    const TracerTable reader(code, &capture.log, missing, count, table, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(code, 28);
    EXPECT_NE(capture.Console().find("error opening " + missing + "\n"), std::string::npos);
    EXPECT_EQ(count, -7);
}

TEST(TracerTable, FaultyTracerLinesGiveCode56NamingTheTracer)
{
    struct Case {
        std::string text;
        std::string message;
    };
    auto one = [](const std::string& line) { return ControlText("1", {line}); };
    // This line is radioactive but has no half_time. It is a failing case as it stands, and the
    // others append a faulty half_time at its end.
    const std::string radioactive = Replace(ValidLine, "non_radioactive", "radioactive");
    const std::string withoutMax = Replace(ValidLine, "max_conc = 50 mg/l ", "");
    const std::string longPath(300, 'p');
    // Each text has one fault, so the expected message belongs to that fault alone. A measure must
    // match exactly: "days" is not "d", and mg/L is not mg/l. When max_conc = 3 stands in the
    // middle of the line without a measure, the next word, soilini, is reported as the wrong one.
    // The extensions sta and stack clash only because gridcode is 3 here; with gridcode 0 equal
    // extensions are accepted.
    const Case cases[] = {
        {one(Replace(ValidLine, "non_radioactive", "radioactive half_time = 0 d")),
         "FATAL: error in half_time for tracer 1: must be greater than 0!"},
        {one(Replace(ValidLine, "non_radioactive", "radioactive half_time = -2 d")),
         "FATAL: error in half_time for tracer 1: must be greater than 0!"},
        {one(Replace(ValidLine, "non_radioactive", "radioactive half_time = 5 days")),
         "FATAL: error reading half_time for tracer 1: no \"d\" for measure found!"},
        {one(radioactive), "FATAL: error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!"},
        {one(radioactive + " half_time 5 d"),
         "FATAL: error reading half_time for tracer 1: no \"half_time =\" found!"},
        {one(radioactive + " half_time = 5"), "FATAL: error reading half_time for tracer 1"},
        {one(radioactive + " half_time = nan d"), "FATAL: error reading half_time for tracer 1"},
        {one(Replace(ValidLine, "non_radioactive ", "")),
         "FATAL: error reading parameters for tracer 1:\n need a key word \"radioactive\" or "
         "\"non_radioactive\"\n(may be, the number of tracers (1) is wrong?\n"},
        {one(Replace(ValidLine, "evaporating ", "")),
         "FATAL: error reading parameters for tracer 1:\n need a key word \"evaporating\" or "
         "\"non_evaporating\"\n(may be, the number of tracers (1) is wrong?"},
        {one(Replace(ValidLine, "min_conc = 0 ", "")),
         "FATAL: error reading parameters for tracer 1:\nneed a key word \"min_conc = xxxx\""},
        {one(Replace(ValidLine, "min_conc = 0", "min_conc = inf")), "FATAL: error reading min_conc for tracer 1"},
        {one(Replace(ValidLine, "max_conc = 50 mg/l", "max_conc = 3")),
         "FATAL: error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no measure "
         "are allowed!)\nread here: soilini"},
        {one(withoutMax + " max_conc = 3 mg/L"),
         "FATAL: error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no measure "
         "are allowed!)\nread here: mg/L"},
        {one(Replace(ValidLine, "max_conc = 50", "max_conc = high")), "FATAL: error reading max_conc for tracer 1"},
        {one(withoutMax + " max_conc"), "FATAL: error reading max_conc for tracer 1: no \"max_conc =\" found!"},
        {one(Replace(ValidLine, "soilini = 1", "soilini = x")), "FATAL: error reading soilini for tracer 1!"},
        {one(Replace(ValidLine, "gwini = 2 ", "") + " gwini"),
         "FATAL: error reading gwini for tracer 1: no \"gwini =\" found!"},
        {one(Replace(ValidLine, "statcode = 1001", "statcode=1001")),
         "FATAL: error reading statcode for tracer 1:\nneed a key word \"statcode = xxxx\""},
        {one(Replace(ValidLine, "statcode = 1001", "statcode = 99999999999")),
         "FATAL: error reading statcode for tracer 1!"},
        {one(Replace(ValidLine, "gridcode = 0", "gridcode = x")), "FATAL: error reading gridcode for tracer 1!"},
        {one(Replace(ValidLine, "path = out/ ", "")),
         "FATAL: error reading path for tracer 1:\nneed a key word \"path = xxxx\""},
        {one(Replace(ValidLine, "gridext = grd", "gridext =")), "FATAL: error reading gridext for tracer 1!"},
        {one(Replace(ValidLine, "path = out/", "path = " + longPath)),
         "FATAL: error reading path for tracer 1: longer than 299 characters: " + longPath},
        {one(Replace(ValidLine, "statext = sta", "statext = " + longPath)),
         "FATAL: error reading statext for tracer 1: longer than 299 characters: " + longPath},
        // Grids and statistics of one name: the extensions agree in their first three characters.
        {one(Replace(Replace(ValidLine, "gridcode = 0", "gridcode = 3"), "gridext = grd", "gridext = stack")),
         "FATAL: error reading parameters for tracer 1: statext sta and gridext stack give its statistics and its "
         "grids one file name: one would overwrite the other"},
        {one(ValidLine + std::string(1201 - ValidLine.size(), ' ')),
         "FATAL: error reading parameters for tracer 1: line longer than 1200 characters"},
        // Fewer tracer lines than the count: the next section's header, or the end of the file.
        {ControlText("2", {ValidLine}),
         "FATAL: error reading parameters for tracer 2:\n need a key word \"radioactive\" or "
         "\"non_radioactive\"\n(may be, the number of tracers (2) is wrong?\n"},
        {ControlText("3", {ValidLine, LineNamed("CL")}, ""),
         "FATAL: error reading parameters for tracer 3:\n need a key word \"radioactive\" or "
         "\"non_radioactive\"\n(may be, the number of tracers (3) is wrong?\n"},
    };
    for (const Case& c : cases) {
        TracerRead read(c.text);
        read.ExpectFatal(56, c.message);
    }
}

TEST(TracerTable, ANumberThatGoesOnBeforeItsMeasureIsNamedWithCode56)
{
    // Reading 3,5 as a number would stop after the 3, and 3.5.1 after 3.5, so a shortened value
    // could pass for the intended one. The field named holds the text expected in the log, which
    // runs up to the next blank: "3,5" without its measure, but "3.5.1mg/l" with it.
    const struct {
        std::string from, to, named, message;
    } cases[] = {
        {"max_conc = 50 mg/l", "max_conc = 3,5 mg/l", "max_conc = 3,5", "error reading max_conc for tracer 1"},
        {"max_conc = 50 mg/l", "max_conc = 3.5.1mg/l", "max_conc = 3.5.1mg/l", "error reading max_conc for tracer 1"},
        {"non_radioactive", "radioactive half_time = 3,5 d", "half_time = 3,5", "error reading half_time for tracer 1"},
        {"non_radioactive", "radioactive half_time = 2.5.1d", "half_time = 2.5.1d", "error reading half_time for tracer 1"},
    };
    for (const auto& c : cases) {
        TracerRead read(ControlText("1", {Replace(ValidLine, c.from, c.to)}));
        read.ExpectFatal(56, "FATAL: " + c.message);
        // ExpectFatal has just shown that the last entry is the general message alone, so the text
        // naming the faulty number must stand in an entry before it.
        EXPECT_NE(read.capture.Console().find("tracer 1: " + c.named + " is no number"), std::string::npos)
            << read.capture.Console();
    }
}

TEST(TracerTable, NamesEqualInTheirFirstThreeLowerCaseCharactersGiveCode59)
{
    // The names are compared after shortening: NO3 and no3x both become no3, while N between them
    // becomes n__ and does not clash. The message names the later tracer first, so it reads #3 and
    // #1.
    const std::string message =
        "FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #3 and substance #1 have the "
        "same\nfirst 3 chars (lowercase) in its name (no3 <-> no3)\n\n"
        "--------------------------------------------------\n";
    TracerRead read(ControlText("3", {LineNamed("NO3"), LineNamed("N"), LineNamed("no3x")}));
    read.ExpectFatal(59, message);
}

}  // namespace tracer_table_test
}  // namespace
