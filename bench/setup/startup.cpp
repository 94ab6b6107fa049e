// Seconds of every start-up step of the settings object on a 2000 x 2000 synthetic
// catchment with 100 zones, 3 regression regions, land use, soil types and an albedo grid,
// and of the hydrologic response units formed after it; the grids are binary float files,
// the derived grids are written as binary float grids too. Run on any number of processes;
// rank 0 prints the table.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mpi.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "setup/hru_entry.h"

namespace {

constexpr int Size = 2000;       // rows and columns
constexpr double CellSize = 100.0;
constexpr float Nodata = -9999.0f;

// A circle of radius 1400 cells around the centre, which cuts off just the corners of the square,
// less a block at low rows and high columns. Only the zone grid uses this test and has nodata
// cells; the other grids have a value everywhere.
bool InCatchment(int r, int c)
{
    const double dr = r - Size / 2.0, dc = c - Size / 2.0;
    return dr * dr + dc * dc < 0.7 * Size * 0.7 * Size && !(r < Size / 8 && c > Size - Size / 8);
}
// 100 zones: blocks of a 10 x 10 partition.
float Zone(int r, int c) { return InCatchment(r, c) ? 1.0f + (r - 1) * 10 / Size * 10 + (c - 1) * 10 / Size : Nodata; }
// An inclined plane rising with row and column, overlaid with waves of at most 40 up or down.
float Elevation(int r, int c) { return static_cast<float>(1200.0 + 0.3 * r + 0.2 * c + 40.0 * std::sin(r * 0.013) * std::cos(c * 0.011)); }
// The values are the codes 1 and 7 of the land-use table in ControlText, and 3 below is the code
// of its only soil. Changing one side requires changing the other.
float Landuse(int r, int c) { return (r / 50 + c / 70) % 2 ? 1.0f : 7.0f; }
float Soil(int, int) { return 3.0f; }
// Integer division makes three bands of columns: column 667 gives 1998 / 2000 = 0 and region 1,
// column 668 gives 2001 / 2000 = 1 and region 2.
float Region(int, int c) { return 1.0f + (c - 1) * 3 / Size; }

// Writes 12 floats of header and then the rows from 1 to Size, all in the byte order of the
// machine. At this size a file has 48 + 16,000,000 bytes.
void WriteGrid(const std::string& name, float (*value)(int, int))
{
    FILE* file = std::fopen(name.c_str(), "wb");
    const float header[12] = {Size, Size, 500000.0f, 4000000.0f, static_cast<float>(CellSize), Nodata, 0, 0, 0, 0, 0, 0};
    std::fwrite(header, sizeof(float), 12, file);
    std::vector<float> row(Size);
    for (int r = 1; r <= Size; ++r) {
        for (int c = 1; c <= Size; ++c) row[c - 1] = value(r, c);
        std::fwrite(row.data(), sizeof(float), Size, file);
    }
    std::fclose(file);
}

// The grid file names here must match those written in main. Albedo has no file; its line gives a
// default value instead.
std::string ControlText(const std::string& folder)
{
    // Starts after the code and name, so the same block can be appended to both land-use entries.
    // Every list has four values for the four JulDays.
    const std::string landuse =
        " method = VariableDayCount {\n  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
        "  Albedo = 0.20 0.18 0.20 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
        "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.4 0.3; AltDep = 0 0 0 0;\n}\n";
    return "[output_interval]\n24\n0\n0\n0\nInitialStateDirectory = " + folder + "/\nDefaultOutputDirectory = " + folder +
           "/\n\n[output_list]\n0\n[coordinates]\n37.5\n-105\n-105\n0\n[meteo_data_count]\n0\n[meteo_names]\n\n"
           "[model_time]\n0\n1\n10\n2019\n23\n30\n9\n2020\n"
           "[landuse_table]\n2\n1 grass" + landuse + "7 forest" + landuse +
           "[soil_table]\n1\n3 loam { method = MultipleHorizons;\n  layers = 10; ksat = 1e-5; theta_sat = 0.43; "
           "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.2;\n}\n"
           "[irrigation]\n0\n[radiation_correction]\n0\n"
           "[zone_grid]\nzones.flt\n[elevation_model]\ndem.flt\n[standard_grids]\n4\n"
           "landuse.flt landuse 0\nsoil.flt soil_types 0\nregions.flt regression_regions 0\n"
           "albedo albedo fillcode = 0; readcode = 0; defaultValue = 0.2;\n"
           "[variable_grids]\n0\n[region_transition_distance]\n500\n"
           "[SpinUp]\n1\n0\n2\n1\nelevation_model 50 none\n";
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    std::string folder;
    if (rank == 0) {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/bench-startup-XXXXXX";
        folder = mkdtemp(pattern);
        WriteGrid(folder + "/zones.flt", Zone);
        WriteGrid(folder + "/dem.flt", Elevation);
        WriteGrid(folder + "/landuse.flt", Landuse);
        WriteGrid(folder + "/soil.flt", Soil);
        WriteGrid(folder + "/regions.flt", Region);
        FILE* control = std::fopen((folder + "/control.txt").c_str(), "w");
        const std::string text = ControlText(folder);
        std::fwrite(text.data(), 1, text.size(), control);
        // Closing the file flushes it before the folder name is broadcast, so the other processes
        // cannot learn the path before the input is complete.
        std::fclose(control);
    }
    // The name is known on rank 0 only. Its length goes first so that the others can size their
    // string before the characters arrive. All processes use paths in this folder, so it must be
    // visible to each of them.
    int length = static_cast<int>(folder.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    folder.resize(static_cast<std::size_t>(length));
    MPI_Bcast(folder.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);

    std::ostream silent(nullptr);
    std::vector<double> seconds;
    double unitSeconds = 0.0;
    {
        // The enclosing block ends the life of log, tables and settings before the folder is
        // removed and MPI is finalized.
        DiagnosticsLog log(folder + "/diag.xml", 0, &silent);
        GridMemoryTable table;
        StatisticRegistry registry;
        int code = 0;
        ModelSettings settings(code, &log, folder + "/control.txt", &registry, StatisticRegistry::Capacity, 2,
                               table.entries());
        // Each call runs one start-up step, until done becomes nonzero. The first barrier gives
        // all processes a common start, the second makes the measured time that of the slowest
        // one. Every process has to make the same number of calls, or the barriers would no longer
        // pair up.
        int done = 0;
        while (!done) {
            MPI_Barrier(MPI_COMM_WORLD);
            const double start = MPI_Wtime();
            settings.InitializeStepwise(done);
            MPI_Barrier(MPI_COMM_WORLD);
            seconds.push_back(MPI_Wtime() - start);
        }
        int spinUp = 0, preSpinUp = 0, repeats = 0;
        std::vector<HRUEntry*> units;
        // No barrier is needed here, since the last one in the loop has just lined up the
        // processes.
        const double start = MPI_Wtime();
        settings.CreateHRUs(spinUp, preSpinUp, repeats, units);
        MPI_Barrier(MPI_COMM_WORLD);
        unitSeconds = MPI_Wtime() - start;
        // The units are released while the settings object they were created from still exists.
        FreeHRUEntries(units);
        settings.DeleteModule();
    }
    if (rank == 0) {
        int size = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        std::printf("start-up of a %d x %d catchment on %d process(es)\nstep  seconds\n", Size, Size, size);
        double total = 0.0;
        for (std::size_t step = 0; step < seconds.size(); ++step) {
            // Steps are numbered from 0 in the order of the InitializeStepwise calls; the response
            // units get a line of their own and are added to the total.
            std::printf("%4zu  %8.3f\n", step, seconds[step]);
            total += seconds[step];
        }
        std::printf("HRUs  %8.3f\ntotal %8.3f\n", unitSeconds, total + unitSeconds);
        std::filesystem::remove_all(folder);
    }
    MPI_Finalize();
    return 0;
}
