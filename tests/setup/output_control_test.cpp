/*
 * Checks how the run-wide sections of a control file are read, corrected or refused. A Sections
 * value supplies a valid text in which a test replaces single sections; SettingsRun writes it to a
 * temporary file, has a settings object read it and catches the error code. Accepted input is
 * judged by a one-line summary of the resulting values, refused input by its code, the console
 * text, a fatal entry in the diagnostics file and that file's XML form. The substep count is read
 * on its own through the same fixture, and month lengths are tested directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "setup/day_of_year.h"
#include "setup/model_settings.h"
#include "support/test_files.h"

namespace {
namespace output_control_test {

namespace {

// The sections of a control file; [output_interval] comes last, so that its key lines may
// run to the end of the file.
struct Sections {
    // The first number is the count, the rest are the codes: two codes, 3 and 7, which Summary
    // shows as 2:3,7.
    std::string outputList = "2\n3\n7\n";
    std::string meteo = "[meteo_data_count]\n2\n\n[meteo_names]\nprecipitation  # comment\ntemperature\n";
    // Hour, day, month and year of the start, then the same four for the end: 0h 1.1.2004 to 23h
    // 31.12.2004.
    std::string modelTime = "0\n1\n1\n2004\n23\n31\n12\n2004\n";
    std::string radiation = "[radiation_correction]\n0\n";
    // In order: progress interval, radius warning switch, a third value that Summary does not
    // show, and min_to_int_end. Key lines may follow.
    std::string outputInterval = "24\n0\n0\n60\n";

    std::string Text() const
    {
        return "[output_list]\n" + outputList + "\n[coordinates]\n47.5\n8.25\n15\n1\n\n" + meteo +
               "\n[model_time]\n" + modelTime + "\n" + radiation + "\n[output_interval]\n" + outputInterval;
    }
};

// Replaces one section and keeps the valid defaults elsewhere, so the outcome of a case depends on
// the given text alone. List and Time do the same for their sections.
Sections Interval(const std::string& text)
{
    Sections sections;
    sections.outputInterval = text;
    return sections;
}

Sections List(const std::string& text)
{
    Sections sections;
    sections.outputList = text;
    return sections;
}

Sections Time(const std::string& text)
{
    Sections sections;
    sections.modelTime = text;
    return sections;
}

// One settings object with its own log and directory, reading the run-wide sections of one
// control file.
struct SettingsRun {
    // Members are built in this order and destroyed in reverse: the log needs dir and console, and
    // settings gets the raw log pointer, so each has to be declared after what it uses.
    kelvotest::TempDir dir;
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log = std::make_unique<DiagnosticsLog>(dir.file("diag.xml"), 4, &console);
    // A copy of the name, still usable after LogIsWellFormed has destroyed the log.
    std::string logFile = log->FileName();
    int constructorCode = -1;
    std::string controlFile = dir.file("control.txt");
    ModelSettings settings{constructorCode, log.get(), controlFile, nullptr, 0, 2, nullptr};
    OutputControl values;

    // Reads [output_interval], [output_list], [coordinates], the meteorological sections,
    // [model_time] and [radiation_correction]; the error code, 0 on success.
    int Read(const std::string& text)
    {
        kelvotest::WriteFile(controlFile, text);
        int code = 0;
        try {
            settings.ReadOutputControl(controlFile, values);
            // ReadOutputControl gets the path, but the next two calls take no argument and rely on
            // this open file. If ReadOutputControl throws, the opening and both reads are skipped.
            settings.ControlFile = std::fopen(controlFile.c_str(), "r");
            settings.ReadModelTime();
            settings.ReadRadiationCorrection();
        } catch (const KelvoError& error) {
            code = error.code();
        }
        // Reached after success and after a KelvoError alike. Clearing the pointer keeps the
        // closed file from being used or closed again.
        if (settings.ControlFile) std::fclose(settings.ControlFile);
        settings.ControlFile = nullptr;
        return code;
    }
    std::string Summary() const
    {
        std::ostringstream text;
        text << "progress=" << values.progressInterval << " radius=" << values.radiusWarning
             << " min=" << values.min_to_int_end << " ascii=" << int(settings.WriteAsciiGrids)
             << " double=" << int(settings.WriteDoubleGrids) << " netcdf=" << int(settings.WriteNetcdfGrids)
             << " in=" << (settings.InitialStateDirectory ? settings.InitialStateDirectory : "-")
             << " out=" << (settings.DefaultOutputDirectory ? settings.DefaultOutputDirectory : "-")
             << " list=" << values.outputListCount << ":";
        // A null code array prints as "-", so an empty list ends as 0:-. The codes are stored from
        // index 1, hence the loop from 1 up to and including the count.
        if (!values.outputListCodes) text << "-";
        for (int i = 1; values.outputListCodes && i <= values.outputListCount; ++i)
            text << (i > 1 ? "," : "") << values.outputListCodes[i];
        text << " start=" << settings.startHour << "h " << settings.startDay << "." << settings.startMonth
             << "." << settings.startYear << " end=" << settings.endHour << "h " << settings.endDay << "."
             << settings.endMonth << "." << settings.endYear;
        return text.str();
    }
    // True when the console shows text and the diagnostics file holds first on a fatal line.
    bool LoggedFatal(const std::string& text, const std::string& first) const
    {
        const std::string xml = kelvotest::ReadFile(logFile);
        const std::size_t at = xml.find(first);
        const std::string head = "<line level=\"";
        // From the position of first, rfind goes back to the nearest line head, and the one
        // character behind it is the level: 0 passes, the 2 of a warning does not. Testing for
        // npos beforehand makes an entry absent from the file give false.
        return console.str().find(text) != std::string::npos && at != std::string::npos &&
               xml.compare(xml.rfind(head, at) + head.size(), 1, "0") == 0;
    }
    // Closes the log and tells whether its file is well-formed XML.
    bool LogIsWellFormed()
    {
        // The settings object loses its pointer before the log is destroyed, so it is not left
        // with a dangling one. The run has no log after this call, which therefore belongs at the
        // end of a case.
        settings.log = nullptr;
        log.reset();
        return kelvotest::RunCommand("xmllint --noout '" + logFile + "' 2>/dev/null") == 0;
    }
};

// Summary of the default sections without the times; cases that change just [model_time] append
// their own.
const std::string Base = "progress=24 radius=0 min=60 ascii=0 double=0 netcdf=0 in=- out=- list=2:3,7";
const std::string BaseTime = " start=0h 1.1.2004 end=23h 31.12.2004";

}  // namespace

TEST(OutputControl, ReadsTheRunWideSectionsWithTheirCorrections)
{
    struct Case {
        const char* what;
        Sections sections;
        // In the case of the line naming two keys, double ends as 1 and netcdf as 0 although
        // WriteNetcdfGrids stands first in that line, so position in the line does not decide. The
        // same case shows 1.0 accepted as a whole number.
        std::string expected;
    };
    const std::string head = "24\n0\n0\n60\n";
    // The expectations show the corrections: a radius warning of 5 or -1 becomes 1 and an
    // unreadable one 0, with the 7.5 two lines on still read; a min_to_int_end of -30 becomes 0;
    // WriteNetcdfGrids=2 shows as 1; year 95 becomes 1995; the folder "in" becomes in/. Hour 24 is
    // accepted, and so is a start equal to the end.
    const Case cases[] = {
        {"defaults", Sections(), Base + BaseTime},
        {"key lines up to the end of the file",
         Interval(head + "WriteAsciiGrids = 1\nno key here\nWriteNetcdfGrids=2\n"
                         "InitialStateDirectory = /in put/ \t\n \tDefaultOutputDirectory=\t/out/\n"),
         "progress=24 radius=0 min=60 ascii=1 double=0 netcdf=1 in=/in put/ out=/out/ list=2:3,7" + BaseTime},
        {"a last key line without a line end", Interval(head + "WriteAsciiGrids = 1\nDefaultOutputDirectory = /out/"),
         "progress=24 radius=0 min=60 ascii=1 double=0 netcdf=0 in=- out=/out/ list=2:3,7" + BaseTime},
        {"an empty line ends the key lines", Interval(head + "WriteAsciiGrids = 1\n\nnotes of the run\n"),
         "progress=24 radius=0 min=60 ascii=1 double=0 netcdf=0 in=- out=- list=2:3,7" + BaseTime},
        {"a line of blanks ends the key lines", Interval(head + "WriteDoubleGrids = 1\n \t\nnotes\n"),
         "progress=24 radius=0 min=60 ascii=0 double=1 netcdf=0 in=- out=- list=2:3,7" + BaseTime},
        {"directories without their separator are folders",
         Interval(head + "InitialStateDirectory = in\nDefaultOutputDirectory = /out\n"),
         "progress=24 radius=0 min=60 ascii=0 double=0 netcdf=0 in=in/ out=/out/ list=2:3,7" + BaseTime},
        {"the later line wins, an empty value is off, the first key in order decides",
         Interval(head + "WriteAsciiGrids = 1\nWriteAsciiGrids =\nWriteNetcdfGrids WriteDoubleGrids = 1.0\n"),
         "progress=24 radius=0 min=60 ascii=0 double=1 netcdf=0 in=- out=- list=2:3,7" + BaseTime},
        {"radius warning 5", Interval("24\n5\n0\n60\n"),
         "progress=24 radius=1 min=60 ascii=0 double=0 netcdf=0 in=- out=- list=2:3,7" + BaseTime},
        {"radius warning -1", Interval("24\n-1\n0\n60\n"),
         "progress=24 radius=1 min=60 ascii=0 double=0 netcdf=0 in=- out=- list=2:3,7" + BaseTime},
        {"unreadable radius warning", Interval("3\nx\n0\n7.5\n"),
         "progress=3 radius=0 min=7.5 ascii=0 double=0 netcdf=0 in=- out=- list=2:3,7" + BaseTime},
        {"negative min_to_int_end", Interval("24\n1\n0\n-30\n"),
         "progress=24 radius=1 min=0 ascii=0 double=0 netcdf=0 in=- out=- list=2:3,7" + BaseTime},
        {"an empty output list", List("0\n"),
         "progress=24 radius=0 min=60 ascii=0 double=0 netcdf=0 in=- out=- list=0:-" + BaseTime},
        {"years 95 and 1995", Time("0\n1\n1\n95\n0\n2\n1\n1995\n"), Base + " start=0h 1.1.1995 end=0h 2.1.1995"},
        {"29 February of leap years, 2000 among them", Time("0\n29\n2\n2000\n24\n29\n2\n2004\n"),
         Base + " start=0h 29.2.2000 end=24h 29.2.2004"},
        {"start and end at the same hour", Time("12\n30\n9\n2001\n12\n30\n9\n2001\n"),
         Base + " start=12h 30.9.2001 end=12h 30.9.2001"},
    };
    for (const Case& c : cases) {
        // A new run for each case, so no setting or file carries over from the one before.
        SettingsRun run;
        ASSERT_EQ(run.Read(c.sections.Text()), 0) << c.what << "\n" << run.console.str();
        EXPECT_EQ(run.Summary(), c.expected) << c.what;
    }
}

// A key line after the empty line that ends the key lines would be ignored without a word.
TEST(OutputControl, AKeyLineAfterAnEmptyLineIsRefusedWith17)
{
    // The second text starts with blank lines right after the four numbers, so the key lines end
    // before one was read. Plain notes after an empty line are accepted in the test above; here it
    // is the key behind it that leads to the refusal.
    for (const char* keys : {"WriteAsciiGrids = 1\n\nWriteDoubleGrids = 1\n", "\n \t\nDefaultOutputDirectory = /out/\n"}) {
        SettingsRun run;
        EXPECT_EQ(run.Read(Interval(std::string("24\n0\n0\n60\n") + keys).Text()), 17) << keys;
        EXPECT_NE(run.console.str().find("stands after a blank line, which ends the key lines"), std::string::npos)
            << run.console.str();
    }
}

TEST(OutputControl, KeyLinesWarnOfUnknownKeysWithTheNearestKeyAndOfKeysGivenTwice)
{
    SettingsRun run;
    ASSERT_EQ(run.Read(Interval("24\n0\n0\n60\nDefautOutputDirectory = /out/\nWriteAsciiGrids = 1\n"
                                "WriteAsciiGrids = 0\nInitialStateDirectory = /in/\n")
                           .Text()),
              0);
    // out=- because the misspelt key has no effect, ascii=0 because the second WriteAsciiGrids
    // line overrides the first.
    EXPECT_EQ(run.Summary(), "progress=24 radius=0 min=60 ascii=0 double=0 netcdf=0 in=/in/ out=- list=2:3,7" + BaseTime);
    const std::string xml = kelvotest::ReadFile(run.logFile);
    // Level 2 marks a warning, against 0 for the fatal entries that LoggedFatal looks for, and the
    // reading goes on. Quotes in the message are escaped because it stands in an XML attribute.
    EXPECT_NE(xml.find("<line level=\"2\" description= \"[output_interval]: unknown key &quot;DefautOutputDirectory&quot; "
                       "in the line &quot;DefautOutputDirectory = /out/&quot; is ignored; the nearest known key is "
                       "DefaultOutputDirectory\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<line level=\"2\" description= \"[output_interval]: key WriteAsciiGrids is given twice, in the "
                       "lines &quot;WriteAsciiGrids = 1&quot; and &quot;WriteAsciiGrids = 0&quot;; the later one acts\"/>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("InitialStateDirectory is given twice"), std::string::npos);
}

TEST(OutputControl, BadSectionsEndWithTheirCodeAndAWellFormedLog)
{
    const std::string order =
        "\nError in control file: order of subbasin codes in output_list!\n"
        "if output should be written for a specified set of subbasins,\n"
        "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
        "than the codes has to be arranged in ascendend order\n.look in [output_list]\n";
    // Clearing the member drops the header too, so the search for [radiation_correction] runs to
    // the end of the file.
    Sections noRadiation;
    noRadiation.radiation.clear();
    Sections negativeMeteoCount;
    negativeMeteoCount.meteo = "[meteo_data_count]\n-1\n\n[meteo_names]\n";
    Sections longMeteoName;
    // 201 characters, one more than the accepted 200.
    longMeteoName.meteo = "[meteo_data_count]\n1\n\n[meteo_names]\n" + std::string(201, 'n') + "\n";
    // The date cases work at the edges of the calendar: 29.2.1900 fails because 1900 is divisible
    // by 100 but not by 400, 31.9.2001 because September has 30 days. Where the start lies after
    // the end, both dates exist: 95 is read as 1995, so 1.1.95 comes before 2.1.1995, and on the
    // same day 13h comes after 12h.
    struct Case {
        std::string text;
        // 97 is expected for codes out of order in [output_list], 17 in the other cases.
        int code;
        std::string entry;
        std::string first;  // the entry's text in the diagnostics file, up to its first line end
    };
    // Large numbers must not wrap: 4294967296 is 2^32 and would become 0 in 32 bits, a valid
    // switch, and -4294967297 would become -1. The directory is a slash plus 1200 letters, 1201
    // characters. List 2, 3, 3 repeats a code and 3, 5, 7, 6 ends with a falling one, so codes
    // have to rise strictly; 2, 3 announces two codes and gives one.
    const Case cases[] = {
        {Interval("0\n0\n0\n60\n").Text(), 17,
         "error in control file, [output_interval]: invalid value 0 for the output control", ""},
        {Interval("-2\n0\n0\n60\n").Text(), 17, "invalid value -2 for the output control", ""},
        {Interval("abc\n").Text(), 17, "error in control file, output control; defaultsnot found!", ""},
        {Interval("24\n0\n0\nnan\n").Text(), 17,
         "error in control file, [output_interval]: nan is out of range for min_to_int_end (a finite number)", ""},
        {Interval("24\n0\n0\n30,5\n").Text(), 17, "[output_interval]: 30,5 is out of range for min_to_int_end", ""},
        // A switch that is no whole number would be off without a word.
        {Interval("24\n0\n0\n60\nWriteAsciiGrids = yes\n").Text(), 17,
         "error in control file, [output_interval]: yes is out of range for WriteAsciiGrids (a whole number)", ""},
        {Interval("24\n0\n0\n60\nWriteNetcdfGrids = 1x\n").Text(), 17,
         "[output_interval]: 1x is out of range for WriteNetcdfGrids (a whole number)", ""},
        // A second word would be dropped without a word.
        {Interval("24\n0\n0\n60\nWriteDoubleGrids = 1 0\n").Text(), 17,
         "[output_interval]: 1 0 is out of range for WriteDoubleGrids (a whole number)", ""},
        {Interval("24\n4294967296\n0\n60\n").Text(), 17,
         "[output_interval]: 4294967296 is out of range for the radius warning switch", ""},
        {Interval("24\n0\n-4294967297\n60\n").Text(), 17,
         "[output_interval]: -4294967297 is out of range for the third value", ""},
        {Interval("24\n0\n0\n60\nDefaultOutputDirectory = /" + std::string(1200, 'd') + "\n").Text(), 17,
         "directory longer than 1200 characters", ""},
        {Sections().Text().substr(0, Sections().Text().find("[output_interval]")), 17,
         "error in control file, [output_interval]; (EOF)not found!", ""},
        {List("2\n3\n3\n").Text(), 97, order, "Error in control file: order of subbasin codes"},
        {List("3\n5\n7\n6\n").Text(), 97, order, "Error in control file: order of subbasin codes"},
        {List("2\n3\n").Text(), 17, "error in control file, codes in output-list; defaultsnot found!", ""},
        {negativeMeteoCount.Text(), 17, "invalid value -1 for the number of meteorological variables", ""},
        {longMeteoName.Text(), 17, "[meteo_names]: name longer than 200 characters", ""},
        {Time("25\n1\n1\n2004\n0\n1\n1\n2005\n").Text(), 17, "[model_time]: invalid hour 25 (0 to 24)", ""},
        {Time("0\n1\n1\n2004\n-1\n1\n1\n2005\n").Text(), 17, "[model_time]: invalid hour -1 (0 to 24)", ""},
        {Time("0\n1\n1\n2004\n0\nx\n").Text(), 17, "error in control file, and day in ; defaultsnot found!", ""},
        // Dates that the calendar does not have, each by its own year (Gregorian).
        {Time("0\n30\n2\n2004\n0\n1\n3\n2004\n").Text(), 17,
         "[model_time]: the start date 30.2.2004 does not exist (months 1 to 12, days 1 to the length of the month)", ""},
        {Time("0\n1\n1\n2001\n0\n31\n9\n2001\n").Text(), 17, "[model_time]: the end date 31.9.2001 does not exist", ""},
        {Time("0\n29\n2\n1900\n0\n1\n1\n2004\n").Text(), 17, "the start date 29.2.1900 does not exist", ""},
        {Time("0\n29\n2\n2003\n0\n1\n1\n2004\n").Text(), 17, "the start date 29.2.2003 does not exist", ""},
        {Time("6\n0\n1\n2001\n0\n1\n12\n2001\n").Text(), 17, "the start date 0.1.2001 does not exist", ""},
        {Time("6\n1\n1\n2001\n0\n1\n13\n2001\n").Text(), 17, "the end date 1.13.2001 does not exist", ""},
        {Time("6\n1\n0\n2001\n0\n1\n12\n2001\n").Text(), 17, "the start date 1.0.2001 does not exist", ""},
        {Time("0\n2\n1\n1995\n0\n1\n1\n95\n").Text(), 17,
         "[model_time]: the start 2.1.1995 0h lies after the end 1.1.1995 0h", ""},
        {Time("13\n1\n1\n2001\n12\n1\n1\n2001\n").Text(), 17, "the start 1.1.2001 13h lies after the end", ""},
        {noRadiation.Text(), 17, "error in control file, [radiation_correction]; (EOF)not found!", ""},
    };
    for (const Case& c : cases) {
        SettingsRun run;
        EXPECT_EQ(run.Read(c.text), c.code) << c.entry;
        // With an empty first, the entry itself is searched for in the file. The check for
        // well-formed XML comes last because it destroys the log.
        EXPECT_TRUE(run.LoggedFatal(c.entry, c.first.empty() ? c.entry : c.first)) << c.entry << "\n"
                                                                                   << run.console.str();
        EXPECT_TRUE(run.LogIsWellFormed()) << c.entry;
    }

    // Read would create the file first, so the missing path goes straight to ReadOutputControl.
    SettingsRun run;
    const std::string missing = run.dir.file("missing.txt");
    EXPECT_THROW(run.settings.ReadOutputControl(missing, run.values), KelvoError);
    EXPECT_TRUE(run.LoggedFatal("Error opening " + missing, "Error opening " + missing));
    EXPECT_EQ(run.settings.ControlFile, nullptr);
    EXPECT_TRUE(run.LogIsWellFormed());
}

TEST(OutputControl, SubstepCountIsOneWithoutItsSectionAndRequiresANumberWithIt)
{
    struct Case {
        const char* text;
        int code;
        int count;
    };
    // Without the section the count is 1 and no error is raised; with it, 4 is read and the text
    // from # on is ignored; "many" is refused with 17 while the stored count stays 1.
    const Case cases[] = {
        {"[model_time]\n0\n", 0, 1},
        {"[soil_surface_groundwater_substeps]\n4 # sub-steps\n[x]\n", 0, 4},
        {"[soil_surface_groundwater_substeps]\nmany\n[x]\n", 17, 1},
    };
    for (const Case& c : cases) {
        SettingsRun run;
        kelvotest::WriteFile(run.controlFile, c.text);
        int code = 0;
        // Starts at 0, which no case expects, so a successful call has to deliver the count
        // itself.
        int count = 0;
        try {
            count = run.settings.ReadSubstepCount();
        } catch (const KelvoError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, c.code) << c.text;
        if (code == 0) {
            EXPECT_EQ(count, c.count) << c.text;
        }
        EXPECT_EQ(run.settings.subStepCount, c.count) << c.text;
        // The pointer has to be null on both ways out, after a normal return and after the error.
        EXPECT_EQ(run.settings.ControlFile, nullptr) << c.text;
    }

    SettingsRun run;
    // ReadSubstepCount takes no path and opens the file named in this member, so changing it is
    // enough to provoke the failed open.
    run.settings.ControlFileName = run.dir.file("missing.txt");
    EXPECT_THROW(run.settings.ReadSubstepCount(), KelvoError);
    EXPECT_TRUE(run.LoggedFatal("Error opening " + run.settings.ControlFileName,
                                "Error opening " + run.settings.ControlFileName));
}

TEST(Calendar, MonthLengthsFollowTheGregorianRule)
{
    struct Case {
        long month, year;
        int days;
    };
    // A year divisible by 4 is a leap year unless it is divisible by 100 and not by 400: 2004,
    // 2000 and 2400 give February 29 days; 2003, 1900 and 2100 give it 28.
    const Case cases[] = {{2, 2004, 29}, {2, 2003, 28}, {2, 2000, 29}, {2, 1900, 28}, {2, 2100, 28},
                          {2, 2400, 29}, {1, 2003, 31}, {4, 2004, 30}, {12, 1999, 31}, {9, 2001, 30}};
    for (const Case& c : cases) EXPECT_EQ(MonthLength(c.month, c.year), c.days) << c.month << "." << c.year;
}

}  // namespace output_control_test
}  // namespace
