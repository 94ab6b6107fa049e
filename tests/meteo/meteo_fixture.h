#pragma once
// One interpolator on a raster of two rows and three columns: the grids it takes from the grid
// memory, the settings of a run from 1.1.2000 0 h to 31.12.2000 24 h, and a control file with
// the variable's section written into a temporary directory.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "framework/sub_model.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "support/error_code.h"
#include "support/module_fixture.h"

namespace meteotest {

constexpr int Rows = 2, Columns = 3;

// The lines of a variable's section, each with the defaults a test may replace.
struct Section {
    std::string name = "temperature";
    std::string method = "1";
    std::vector<std::string> stationLines = {"stations.txt"};
    std::string regressionLine = "regression.txt";  // methods other than 9..12
    std::string methodLine;                          // methods 9..12
    std::string resultGrid = "temperature_grid 0";
    std::string writeCode = "0";
    std::string statistic = "temperature_stat.txt 0";
    std::string nodataBound = "9000";
    std::string idwWeight = "2";
    std::string maxDistance = "50000";
    std::string scaling = "1.0";
    std::string limits = "-100\n-100\n100\n100";  // lower limit and replacement, upper ones
    std::string scenario = "0";  // SzenUse and what follows it

    std::string Text() const;
};

// A station file: caption, head lines with the altitudes, x and y given, names, records.
std::string StationFile(const std::vector<double>& altitudes, const std::vector<double>& x,
                        const std::vector<double>& y, const std::vector<std::string>& records,
                        int extraColumns = 0);

class MeteoRun : public kelvotest::ModuleRaster {
public:
    MeteoRun();

    std::string File(const std::string& name) const { return capture.dir.file(name); }
    void Write(const std::string& name, const std::string& text) const;
    // The interpolator of the section, or null with code holding the failure's code.
    // after: what the control file holds after the section.
    std::unique_ptr<MeteoInterpolation> Make(const Section& section, int& code,
                                             const std::string& after = "[end]\n");
    void SetPeriod(long startHour, long startDay, long startMonth, long startYear, long endHour,
                   long endDay, long endMonth, long endYear);
    std::string Console() const { return capture.Console(); }
    std::string File() const { return capture.File(); }
    // True when the diagnostics file has an entry of level 0 (FATAL) holding text, whose line
    // ends the file writes as ";".
    bool FatalEntry(const std::string& text) const;
};


inline std::string Section::Text() const
{
    std::string text = "[" + name + "]\n" + method + "     method\n";
    for (const std::string& line : stationLines) text += line + "\n";
    const int number = std::stoi(method);
    text += number >= 9 && number <= 12 ? methodLine + "\n" : regressionLine + "\n";
    text += resultGrid + "\n" + writeCode + "\n" + scaling + "   scaling\n" + statistic + "\n" + nodataBound +
            "\n" + idwWeight + "\n0.5\n" + maxDistance + "\n30\n1\n" + limits + "\n" + scenario + "\n";
    return text;
}

inline std::string StationFile(const std::vector<double>& altitudes, const std::vector<double>& x,
                        const std::vector<double>& y, const std::vector<std::string>& records,
                        int extraColumns)
{
    std::ostringstream text;
    text << "caption line\n";
    std::string label = "YY MM DD HH";
    for (int e = 0; e < extraColumns; ++e) label += " E" + std::to_string(e);
    for (const std::vector<double>* line : {&altitudes, &x, &y}) {
        text << label;
        for (double value : *line) text << " " << value;
        text << "\n";
    }
    text << label;
    for (std::size_t i = 0; i < altitudes.size(); ++i) text << " S" << i + 1;
    text << "\n";
    for (const std::string& record : records) text << record << "\n";
    return text.str();
}

inline MeteoRun::MeteoRun() : ModuleRaster({Rows, Columns})
{
    Add("[elevation_model]", 500.0, 2);
    Add("RelCellArea", 1.0);
    Add("CoordX", 1000.0);
    Add("CoordY", 2000.0);
    Add("MPIRegions", 0.0);
    settings.controlFile = File("run.ctl.$$$");
    // Statistic files are named as the sections name them; no states are read.
    settings.DefaultOutputDirectory = nullptr;
    settings.InitialStateDirectory = nullptr;
    SetPeriod(0, 1, 1, 2000, 24, 31, 12, 2000);
}

inline void MeteoRun::Write(const std::string& name, const std::string& text) const
{
    kelvotest::WriteFile(File(name), text);
}

inline void MeteoRun::SetPeriod(long startHour, long startDay, long startMonth, long startYear, long endHour,
                         long endDay, long endMonth, long endYear)
{
    settings.startHour = startHour;
    settings.startDay = startDay;
    settings.startMonth = startMonth;
    settings.startYear = startYear;
    settings.endHour = endHour;
    settings.endDay = endDay;
    settings.endMonth = endMonth;
    settings.endYear = endYear;
}

inline std::unique_ptr<MeteoInterpolation> MeteoRun::Make(const Section& section, int& code,
                                                          const std::string& after)
{
    kelvotest::WriteFile(settings.controlFile, "# a run\n" + section.Text() + after);
    code = -1;
    try {
        return std::make_unique<MeteoInterpolation>(code, &capture.log, &registry,
                                                    StatisticRegistry::Capacity, section.name, settings,
                                                    ModelObject::FirstFreeEntry(table.entries()));
    } catch (const KelvoError& error) {
        EXPECT_EQ(code, error.code()) << "the error code is also returned";
        return nullptr;
    }
}

inline bool MeteoRun::FatalEntry(const std::string& text) const
{
    std::istringstream lines(kelvotest::ReadFile(capture.log.FileName()));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("\t<line level=\"0\"", 0) == 0 && line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace meteotest
