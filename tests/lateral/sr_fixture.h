#pragma once
// A small catchment for the surface routing module: a tilted, waved terrain with a ragged
// edge, zones 11 and 22, land uses 1 (plain Strickler) and 2 (crop residues) and stand-in
// grids of the soil model ("directflow", "interflow") and of the river network. Distributed,
// the rows are split in blocks over the world's processes (or the cells dealt in row-major
// order by quotas, so that a row may be shared) with "MPIRegions", "MPIHelper" and the halo
// lists; alone, one process holds the whole raster.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/statistic_registry.h"
#include "framework/sub_model.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "setup/tables/landuse_entry.h"
#include "support/module_fixture.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"

namespace kelvotest {

// The terrain of a catchment other than the default waved one: which cells belong to it,
// their zone codes (11 or 22), ground, river grids and the cell size.
struct SurfaceTerrain {
    std::function<bool(int, int)> inside;
    std::function<double(int, int)> zone, ground, riverDepth, riverWidth, landuse;
    double cellSize = 25.0;
    std::string landuse1Keys = "SR_K_ST = 12.5;";  // surface-routing keys of land use 1
    // Distributed: catchment cells of processes 0, 1, .. in row-major order (the last process
    // takes the rest); empty: blocks of whole rows.
    std::vector<long> quota;
    // Distributed, in place of quota and blocks: the process of catchment cell (r, c) of size.
    std::function<int(int, int, int)> owner;
};

class SurfaceCatchment {
public:
    static constexpr double Nodata = -9999.0;

    SurfaceCatchment(const std::string& dir, int rowCount, int columnCount, bool distributed,
                     const std::vector<std::string>& extraGrids = {}, const SurfaceTerrain& terrain = {})
        : inFolder(dir), directory(dir + "/"), rows(rowCount), columns(columnCount), inside(terrain.inside)
    {
        if (distributed) {
            rank = WorldRank();
            processes = WorldSize();
        }
        owner.assign(rows + 2, std::vector<int>(columns + 2, -1));
        int p = 0;
        long dealt = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                if (terrain.owner) {
                    owner[r][c] = In(r, c) ? terrain.owner(r, c, processes) : -1;
                } else if (terrain.quota.empty()) {
                    owner[r][c] = (r - 1) * processes / rows;
                } else if (In(r, c)) {
                    while (p < processes - 1 && dealt == terrain.quota[p]) ++p, dealt = 0;
                    owner[r][c] = p;
                    ++dealt;
                }
            }
        ownFirst = rows + 1;
        ownLast = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c)
                if (Own(r, c)) ownFirst = std::min(ownFirst, r), ownLast = r;
        log = std::make_unique<DiagnosticsLog>(directory + "diag_" + std::to_string(rank) + ".xml", 4, &console);
        landuse.resize(3);
        landuse[0].code = 2;
        landuse[1].ReadLanduseBlock(log.get(), Block(1, "grass", terrain.landuse1Keys.c_str()), "VariableDayCount");
        landuse[2].ReadLanduseBlock(
            log.get(),
            Block(2, "field", "SR_cultivation = conserving; SR_K_ST = 8; SR_ResidCovrg = 0.2 0.3 0.4 0.2; "
                              "SR_rough_coeff1 = 0.5 0.1 0.2; SR_rough_coeff2 = 0.6 0.1 0.2;"),
            "VariableDayCount");
        codeIndex.assign(23, 0);
        codeIndex[11] = 1;
        codeIndex[22] = 2;
        zones = {{0, 0, 1, 0.0, 0}, {0, 0, 11, 0.5, 0}, {0, 0, 22, 0.5, 0}};
        ranges.reset(new int[rows + 1][2]);
        for (int r = 0; r <= rows; ++r) {
            ranges[r][0] = 0;
            ranges[r][1] = -1;
            for (int c = 1; c <= columns && r >= 1; ++c)
                if (In(r, c)) {
                    if (ranges[r][1] < 0) ranges[r][0] = c;
                    ranges[r][1] = c;
                }
        }
        Add("[zone_grid]", [&](int r, int c) {
            return !In(r, c) ? Nodata : terrain.zone ? terrain.zone(r, c) : (2 * c <= columns ? 11.0 : 22.0);
        });
        Add("[elevation_model]", [&](int r, int c) {  // the terrain is asked for raster cells only
            if (c < 1 || c > columns) return Nodata;
            return terrain.ground ? terrain.ground(r, c)
                                  : 500.0 - 0.8 * r - 0.5 * c + 0.6 * std::sin(0.9 * r) * std::cos(0.7 * c);
        });
        if (processes > 1) {
            Add("MPIRegions", [this](int r, int c) { return In(r, c) ? owner[r][c] : Nodata; });
            double** helper = Add("MPIHelper", [](int, int) { return 0.0; });
            for (int r = 1; r <= rows; ++r) FillHelperRow(helper, r);
        }
        Add("landuse1", [&](int r, int c) {
            return !In(r, c) ? Nodata : terrain.landuse ? terrain.landuse(r, c) : ((r + c) % 3 ? 1.0 : 2.0);
        });
        Add("vegetation_coverage_degree1", [](int, int) { return 0.5; });
        Add("soil_types", [](int, int) { return 1.0; });
        Add("SurfStorSiltingUp", [](int, int) { return 0.0; });
        Add("directflow", [](int, int) { return 0.0; });
        Add("interflow", [](int, int) { return 0.0; });
        // A river along the last valid column of the lower half.
        Add("river_depth", [&](int r, int c) {
            return terrain.riverDepth ? terrain.riverDepth(r, c) : r > rows / 2 && c == ranges[r][1] ? 0.5 : 0.0;
        });
        Add("river_width", [&](int r, int c) {
            return terrain.riverWidth ? terrain.riverWidth(r, c) : r > rows / 2 && c == ranges[r][1] ? 2.0 : 0.0;
        });
        Add("river_links", [](int, int) { return 0.0; });
        for (const std::string& id : extraGrids) Add(id, [](int r, int c) { return 0.001 * r * c; });
        BuildHaloLists();

        settings.nodata = Nodata;
        settings.cellsize = terrain.cellSize;
        settings.ncols = columns;
        settings.nrows = rows;
        settings.firstRow = ownFirst;
        settings.lastRow = ownLast;
        settings.gridMemory = memory.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zones.data();
        settings.zoneCount = 2;
        settings.maxZoneCode = 22;
        settings.rowColumnRanges = ranges.get();
        settings.landuseTable = landuse.data();
        settings.endYear = 2030;
        settings.endMonth = 1;
        settings.endDay = 1;
        settings.endHour = 24;
        settings.DefaultOutputDirectory = directory.c_str();
        settings.InitialStateDirectory = directory.c_str();
        settings.outputListCodes = outputList.data();
        settings.HaloSendList = send;
        settings.HaloReceiveList = receive;
    }

    ~SurfaceCatchment()
    {
        for (double** grid : grids) allocator.free_matrix(grid, 0, rows + 1, 0, columns + 1, rows + 2);
    }
    SurfaceCatchment(const SurfaceCatchment&) = delete;
    SurfaceCatchment& operator=(const SurfaceCatchment&) = delete;

    bool In(int r, int c) const
    {
        if (inside) return r >= 1 && r <= rows && c >= 1 && c <= columns && inside(r, c);
        return r >= 1 && r <= rows && c >= 1 && c <= columns - (r % 3 == 0) && !(r == 1 && c == 1) &&
               (r * 7 + c * 3) % 17 != 0;
    }
    bool Own(int r, int c) const { return In(r, c) && owner[r][c] == rank; }

    // Default section lines 3 to 20 (and 21 when statistics is set), after "[SurfaceRoutingModel]".
    static std::string Section(int flag, int method, double minSub = 10, double maxSub = 600,
                               bool storageStatistics = true, int interval = 60, int velocitySteps = 30)
    {
        std::ostringstream s;
        s << "[SurfaceRoutingModel]\n" << flag << " flow control\n" << interval << " interval\n" << method
          << " method\n"
          << "qdsr.txt 0\nqisr.txt 0\nqbsr.txt 0\nqgsr.txt 0\nvelocity 0\n0 write\nfluxes 0\n0 write\n"
          << "0.0001 A_NL error\n20 A_NL steps\n0.000001 velocity error\n" << velocitySteps << " velocity steps\n"
          << minSub << " minimum\n" << maxSub << " maximum\n0.001 crop depth\n1.0 concentration\n0 read\n";
        if (storageStatistics) s << "sstor.txt 0\n";
        return s.str();
    }

    // subSteps: soil sub-steps per time step.
    std::unique_ptr<SurfaceRoutingModule> Module(const std::string& section, int& errorCode, int subSteps = 1)
    {
        const std::string file = directory + "control_" + std::to_string(rank) + ".txt";
        std::ofstream(file) << section;
        settings.controlFile = file;
        return std::make_unique<SurfaceRoutingModule>(errorCode, log.get(), &registry, StatisticRegistry::Capacity,
                                                      "SurfaceRoutingModel", settings, subSteps);
    }

    double** Grid(const std::string& identifier) { return GridOf(memory.entries(), identifier); }
    int Index(const std::string& identifier) { return IndexOfGrid(memory.entries(), identifier); }

    // The catchment runs in its folder: the per-process log "modell_0.log" goes there.
    kelvotest::WorkingDirectory inFolder;
    std::string directory;
    int rows, columns;
    std::function<bool(int, int)> inside;
    int rank = 0, processes = 1;
    std::vector<std::vector<int>> owner;  // process of each cell
    int ownFirst = 1, ownLast = 0;
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log;
    StatisticRegistry registry;
    GridMemoryTable memory;
    std::vector<LanduseEntry> landuse;
    std::vector<int> codeIndex;
    std::vector<ZoneRecord> zones;
    std::vector<int> outputList{0};
    std::unique_ptr<int[][2]> ranges;
    SubModelSettings settings;
    std::shared_ptr<std::vector<HaloSegment>> send = std::make_shared<std::vector<HaloSegment>>();
    std::shared_ptr<std::vector<HaloSegment>> receive = std::make_shared<std::vector<HaloSegment>>();

private:
    static std::string Block(int code, const char* name, const char* keys)
    {
        return std::to_string(code) + " " + name +
               " method = VariableDayCount {\n  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; "
               "JulDays = 1, 120, 240, 366;\n  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 60 80 90; LAI = 1 2 2 1;\n"
               "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
               "  AltDep = 0 0 0 0; " +
               keys + " }\n";
    }

    double** Add(const std::string& identifier, const std::function<double(int, int)>& value)
    {
        double** grid = allocator.matrix(0, rows + 1, 0, columns + 1, rows + 2);
        for (int r = 0; r <= rows + 1; ++r)
            for (int c = 0; c <= columns + 1; ++c) grid[r][c] = r >= 1 && r <= rows ? value(r, c) : Nodata;
        PutGrid(memory.entries(), ModelObject::FirstFreeEntry(memory.entries()), identifier, grid, 1, rows);
        grids.push_back(grid);
        return grid;
    }

    // The halo of a process: the other processes' catchment cells in the rows from the one
    // above its first own row to the one below its last, in runs of one owner.
    std::vector<HaloSegment> Halo(int q) const
    {
        int first = rows + 1, last = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c)
                if (In(r, c) && owner[r][c] == q) first = std::min(first, r), last = r;
        std::vector<HaloSegment> list;
        if (last < first) return list;
        for (int r = std::max(1, first - 1); r <= std::min(rows, last + 1); ++r)
            for (int c = 1; c <= columns; ++c) {
                if (!In(r, c) || owner[r][c] == q) continue;
                const HaloSegment* back = list.empty() ? nullptr : &list.back();
                if (back && back->row == r && back->peer == owner[r][c] && back->firstColumn + back->count == c)
                    ++list.back().count;
                else
                    list.push_back({r, c, 1, owner[r][c]});
            }
        return list;
    }

    void BuildHaloLists()
    {
        if (processes == 1 || ownLast < ownFirst) return;
        *receive = Halo(rank);
        for (int q = 0; q < processes; ++q)
            if (q != rank)
                for (const HaloSegment& s : Halo(q))
                    if (s.peer == rank) send->push_back({s.row, s.firstColumn, s.count, q});
    }

    void FillHelperRow(double** helper, int r) const
    {
        kelvotest::FillMpiHelperRow(helper[r], columns, rank, Nodata, [&](int c) { return In(r, c) ? owner[r][c] : -1; });
    }

    MemoryHandling allocator;
    std::vector<double**> grids;
};

}  // namespace kelvotest
