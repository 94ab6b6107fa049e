/*
 * Sets up the input of a soil module without reading any grid files. The constructor makes the
 * grids, registers them by name in the table, reads the soil block, points the settings at its own
 * members and writes the control file. A benchmark then hands settings, log, registry and links to
 * a module, so the raster has to outlive it. More grids may be added in between, as the river
 * benchmark does.
 */
#pragma once
// A square raster of two zones and one loam soil type with the grids the soil model looks up,
// for the soil benchmarks: 1 mm per hour of precipitation, potential evaporation and
// transpiration; with a further control-file section (the heat transfer) an air temperature of
// -5 degC.
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_module.h"

struct SoilBenchRaster {
    int Side, Layers;
    MemoryHandling memory;
    GridMemoryTable table;
    StatisticRegistry registry;
    std::vector<double**> grids;
    std::unique_ptr<int[][2]> ranges;
    std::vector<int> codeIndex = {0, 1, 2};
    ZoneRecord zones[3] = {{0, 0, 1, 1.0, 0}, {0, 0, 1, 0.5, 0}, {0, 0, 2, 0.5, 0}};
    std::vector<SoilEntry> soils = std::vector<SoilEntry>(2);
    std::ostream discard{nullptr};
    // Declared after discard because members are built in the order of declaration and the log is
    // given the address of that stream, which has no buffer and drops what is written to it.
    DiagnosticsLog log{"/tmp/bench_soil_setup.xml", 0, &discard};
    SubModelSettings settings;
    LinkCellTable byOwner, byRank;
    std::vector<RiverLink> links;

    double** NewGrid(double value)
    {
        double** grid = memory.matrix(1, Side, 1, Side, Side);
        for (int r = 1; r <= Side; ++r)
            for (int c = 1; c <= Side; ++c) grid[r][c] = value;
        // Kept for the destructor, which frees each grid once however many names it has in the
        // table.
        grids.push_back(grid);
        return grid;
    }
    void Add(const std::string& identifier, double** grid)
    {
        // Entry 0 is skipped and the first entry without an identifier is taken, so one grid may
        // be added under several names; the table needs a free entry left.
        int index = 1;
        while (table.entries()[index].identifier) ++index;
        table.entries()[index].identifier = identifier;
        table.entries()[index].fileName = identifier;
        table.entries()[index].grid = grid;
        table.entries()[index].firstRow = 1;
        table.entries()[index].lastRow = Side;
    }

    SoilBenchRaster(int side, int layers, const std::string& extraSection = "") : Side(side), Layers(layers)
    {
        double** zoneGrid = NewGrid(1.0);
        for (int r = 1; r <= Side; ++r)
            for (int c = Side / 2 + 1; c <= Side; ++c) zoneGrid[r][c] = 2.0;
        Add("[zone_grid]", zoneGrid);
        double** dem = NewGrid(0.0);
        for (int r = 1; r <= Side; ++r)
            for (int c = 1; c <= Side; ++c) dem[r][c] = 1500.0 + 0.1 * r + 0.05 * c;
        Add("[elevation_model]", dem);
        Add("zonegrid_soilmodel", zoneGrid);
        // The land-use, evaporation, input and soil-type grids that the soil model only reads
        // share one grid of ones; those it adds to have their own.
        double** ones = NewGrid(1.0);
        for (const char* id :
             {"landuse1", "root_depth1", "vegetation_coverage_degree1", "leaf_area_index1",
              "SurfaceCanopyResistance1", "SurfaceIntercepResistance1", "RoughnessLength1",
              "pot_transpiration0", "pot_transpiration1", "SurfaceEvaporationResistance", "albedo",
              "potential_evaporation", "slope_angle", "soil_types", "precipitation"})
            Add(id, ones);
        for (const char* id : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
            Add(id, NewGrid(0.0));
        if (!extraSection.empty()) Add("temperature", NewGrid(-5.0));
        soils[1].ReadSoilBlock(nullptr,
                               "1 loam { method = MultipleHorizons; layers = " + std::to_string(Layers) +
                                   "; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; "
                                   "Par_n = 1.56; thickness = 0.1; }");
        soils[0].code = 1;
        // One row more than Side, so that the row number from 1 on is the index.
        ranges = std::make_unique<int[][2]>(Side + 1);
        for (int r = 1; r <= Side; ++r) ranges[r][0] = 1, ranges[r][1] = Side;
        settings.nodata = -9999.0;
        settings.cellsize = 100.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zones;
        settings.zoneCount = 2;
        settings.maxZoneCode = 2;
        settings.ncols = settings.nrows = Side;
        settings.firstRow = 1;
        settings.lastRow = Side;
        settings.rowColumnRanges = ranges.get();
        settings.soilTable = soils.data();
        settings.DefaultOutputDirectory = "/tmp/";
        settings.controlFile = "/tmp/bench_soil_setup.ini";
        // The path is the same for every raster, so a module has to be built before a raster with
        // another extra section replaces the file. In soil_rows.cpp the static raster with heat is
        // made when its own benchmark first runs, after the runs without heat.
        std::ofstream file(settings.controlFile);
        file << "[unsatzon_model]\n1\n60\n2\n0\n0\n0\n0\n0\n4\n";
        for (int i = 0; i < 16; ++i) file << "stat" << i << ".txt 0\n";
        for (int i = 0; i < 24; ++i) file << "grid" << i << ".asc\n0\n";
        file << "0 0\nq.txt\nt.txt\nh.txt\no.txt\ne.txt\ni.txt\n1 2\n1 1\n1 1\n1 1\n1 1\n1 1\n1 "
                "1\n0\nstore.txt\n"
             << extraSection << "[end]\nx\n";
    }
    ~SoilBenchRaster()
    {
        for (double** grid : grids) memory.free_matrix(grid, 1, Side, 1, Side, Side);
    }
};
