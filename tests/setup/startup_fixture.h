#pragma once
// A settings object brought up by its start-up steps on a small catchment whose control file
// and grids lie in a directory that every process shares. Each process works in a
// subdirectory of its own that holds a speed figure, so that the domain decomposition reads
// it instead of measuring.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/mpi_world.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace startup_fixture {

constexpr double Nodata = -9999.0;

using kelvotest::WorldRank;

// Cells of a grid, row 1 first.
using Raster = std::vector<std::vector<double>>;

inline std::string AsciiGrid(const Raster& cells, double xllcorner = 1000.0, double yllcorner = 2000.0)
{
    std::ostringstream text;
    text << "ncols " << cells.front().size() << "\nnrows " << cells.size() << "\nxllcorner " << xllcorner
         << "\nyllcorner " << yllcorner << "\ncellsize 100\nNODATA_value " << Nodata << "\n";
    for (const std::vector<double>& row : cells) {
        for (double value : row) text << value << ' ';
        text << '\n';
    }
    return text.str();
}

// The values of an ASCII grid file after its six header lines.
inline Raster ReadAsciiGrid(const std::string& path, std::size_t columns)
{
    std::istringstream text(kelvotest::ReadFile(path));
    std::string word, number;
    for (int i = 0; i < 6; ++i) text >> word >> number;
    Raster cells;
    double value = 0.0;
    while (text >> value) {
        if (cells.empty() || cells.back().size() == columns) cells.emplace_back();
        cells.back().push_back(value);
    }
    return cells;
}

// A directory shared by all processes, made by rank 0; every process works in a
// subdirectory of its own, with the speed figure 1.
class SharedDir {
public:
    SharedDir()
    {
        path = shared.path();
        const std::string own = File("process" + std::to_string(WorldRank()));
        std::filesystem::create_directories(own);
        kelvotest::WriteFile(own + "/MpiSpeedFactor.dat", "1\n");
        std::filesystem::current_path(own);
    }
    ~SharedDir() { std::filesystem::current_path(previous); }
    SharedDir(const SharedDir&) = delete;
    SharedDir& operator=(const SharedDir&) = delete;

    std::string File(const std::string& name) const { return shared.file(name); }
    // Rank 0 writes the file; every process may read it afterwards.
    void Write(const std::string& name, const std::string& text) const { shared.Write(name, text); }

    std::string path;

private:
    kelvotest::SharedTempDir shared;
    std::filesystem::path previous = std::filesystem::current_path();
};

// The sections of a control file apart from the grid sections: output control with the
// shared directory for input and output and ASCII grids, model time 2019 to 2030, a
// land-use table with the codes 1 and 7 and a soil table with the code 3.
inline std::string BaseSections(const std::string& directory)
{
    const std::string landuseLine =
        " grass 0.2 80 81 82 83 84 85 86 87 88 89 90 60 90 120 270 300 1 2 3 4 0.01 0.02 0.03 0.04 0.5 0.6 "
        "0.7 0.8 0.1 0.2 0.3 0.4 2.5 3.5\n";
    return "[output_interval]\n24\n0\n0\n0\nWriteAsciiGrids = 1\nInitialStateDirectory = " + directory +
           "/\nDefaultOutputDirectory = " + directory +
           "/\n\n"
           "[output_list]\n0\n"
           "[coordinates]\n37.5\n-105\n-105\n0\n"
           "[meteo_data_count]\n0\n"
           "[meteo_names]\n\n"
           "[model_time]\n0\n15\n3\n2019\n23\n31\n12\n2030\n"
           "[landuse_table]\n2\n1" +
           landuseLine + "7" + landuseLine +
           "[soil_table]\n1\n3 loam { method = MultipleHorizons;\n"
           "  layers = 2; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
           "thickness = 0.2;\n}\n"
           "[irrigation]\n0\n"
           "[radiation_correction]\n0\n";
}

// A settings object of this process on the control file "control.txt" of the shared
// directory, released at the end.
struct Startup {
    explicit Startup(const SharedDir& dir)
        : settings(constructorCode, &capture.log, dir.File("control.txt"), &registry, StatisticRegistry::Capacity, 1,
                   table.entries())
    {
    }
    ~Startup() { settings.DeleteModule(); }
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // Performs the start-up steps up to and including step last.
    void RunThrough(int last)
    {
        int done = 0;
        while (settings.startupStep <= last && !done) settings.InitializeStepwise(done);
    }
    // The same; returns the error code of a failing step, 0 without failure.
    int CodeOfRunThrough(int last)
    {
        try {
            RunThrough(last);
        } catch (const KelvoError& error) {
            return error.code();
        }
        return 0;
    }
    GridEntry& Entry(int index) { return table.entries()[index]; }
    // Index of the entry with the identifier; 0 when there is none.
    int IndexOf(const char* identifier) { return settings.FindGrid(identifier, true); }
    std::string Console() const { return capture.Console(); }

    kelvotest::LogCapture capture;
    GridMemoryTable table;
    StatisticRegistry registry;
    int constructorCode = -1;
    ModelSettings settings;
};

// Rank 0 alone writes the log: there its console copy must hold the text.
inline void ExpectLogged(const Startup& startup, const std::string& text)
{
    if (WorldRank() != 0) return;
    EXPECT_NE(startup.Console().find(text), std::string::npos) << "missing: " << text;
}

}  // namespace startup_fixture
