/*
 * Builds the surroundings in which the interception module can run without the rest of the model.
 * The constructor assigns rows to processes, reads the land use records, sets up zones and column
 * ranges, registers the input grids and last fills the settings with pointers to all of this. A
 * test then builds the module with Module, usually from a text made by Section, and calls Force
 * before a step to write new input into the registered grids. The grids belong to this object and
 * are freed with it, so it must outlive the modules made from it.
 */
#include "evaporation/interception_fixture.h"

#include <algorithm>
#include <cmath>

#include <mpi.h>

#include "support/module_fixture.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

namespace kelvotest {

namespace {

// Differs from Grass only in its code, name and the IntercepCap line. Having both lets one run
// cover a capacity from the land use table and one from the maximum water layer thickness.
const char* const Forest =
    "2 forest method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
    "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
    "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
    "  AltDep = 0 0 0 0; IntercepCap = 0.2; }\n";
const char* const Grass =
    "1 grass method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
    "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
    "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
    "  AltDep = 0 0 0 0; }\n";

// Exact in binary where it matters little; varies over cells and steps.
double Wave(int r, int c, int step, double scale)
{
    // The sine keeps the result between 0 and scale. It depends on the arguments alone, so each
    // process computes the same value for a cell.
    return scale * (0.5 + 0.5 * std::sin(1.3 * r + 2.1 * c + 0.7 * step));
}

}  // namespace

bool InterceptionCatchment::Inside(int r, int c)
{
    static const char* const Shape[Rows] = {"..###.", ".#####", "######", "###.##",
                                            ".#####", "..####", "...##."};
    // The bounds are tested first so that Shape is not indexed outside its rows and columns; the
    // cells count from 1, the strings from 0.
    return r >= 1 && r <= Rows && c >= 1 && c <= Columns && Shape[r - 1][c - 1] == '#';
}

bool InterceptionCatchment::In(int r, int c) const
{
    // The size alone selects the drawn shape. In a larger catchment row 3 loses its last 3 columns
    // and has a hole at column 5, since 3 + 2 * 5 = 13.
    if (rows == Rows && columns == Columns) return Inside(r, c);
    // A larger catchment with a ragged right edge and scattered holes.
    return r >= 1 && r <= rows && c >= 1 && c <= columns - r % 4 && (r + 2 * c) % 13 != 0;
}

InterceptionCatchment::InterceptionCatchment(const std::string& dir, const Options& options)
    : directory(dir + "/"), rows(options.rows), columns(options.columns)
{
    if (options.distributed) {
        rank = WorldRank();
        processes = WorldSize();
    }
    owner.assign(rows + 1, 0);
    // Start as an empty range, which remains if there are more processes than rows and this one
    // gets none.
    ownFirst = rows + 1;
    ownLast = 0;
    for (int r = 1; r <= rows; ++r) {
        // Integer division gives contiguous blocks: with 7 rows and 2 processes, row 4 gives 6 / 7
        // = 0 and row 5 gives 8 / 7 = 1, so rows 1 to 4 go to process 0 and 5 to 7 to process 1.
        owner[r] = (r - 1) * processes / rows;
        if (owner[r] == rank) {
            ownFirst = std::min(ownFirst, r);
            ownLast = r;
        }
    }
    // The rank in the name keeps the processes from writing to one file. The log has to exist
    // before the land use blocks are read with it.
    log = std::make_unique<DiagnosticsLog>(directory + "diag_" + std::to_string(rank) + ".xml", 4, &console);

    landuse.resize(3);
    landuse[0].code = 2;
    landuse[1].ReadLanduseBlock(log.get(), Grass, "VariableDayCount");
    landuse[2].ReadLanduseBlock(log.get(), Forest, "VariableDayCount");
    if (options.layers > 1) {
        multilayer.resize(2);
        multilayer[0].code = 1;
        multilayer[1].code = 1;
        multilayer[1].LanduseLayerCount = options.layers;
    }

    codeIndex.assign(23, 0);
    codeIndex[11] = 1;
    codeIndex[22] = 2;
    zones = {{0, 0, 1, 0.0, 0}, {0, 0, 11, 0.5, 0}, {0, 0, 22, 0.5, 0}};
    ranges.reset(new int[rows + 1][2]);
    ranges[0][0] = 0;
    ranges[0][1] = -1;
    for (int r = 1; r <= rows; ++r) {
        // The range 0 to -1 makes a loop over an empty row run zero times. Otherwise it spans the
        // first to the last catchment cell, holes included: row 4 of the default shape gets 1 to 6
        // although column 4 is outside.
        ranges[r][0] = 0;
        ranges[r][1] = -1;
        for (int c = 1; c <= columns; ++c)
            if (In(r, c)) {
                if (ranges[r][1] < 0) ranges[r][0] = c;
                ranges[r][1] = c;
            }
    }

    // Entry 1 the zone grid, entry 2 the elevation model; the rest follow.
    Add("[zone_grid]", [this](int r, int c) { return In(r, c) ? (2 * c <= columns ? 11.0 : 22.0) : Nodata; });
    Add("[elevation_model]", [](int r, int c) { return 1000.0 + 10 * r + c; });
    if (options.distributed && processes > 1) {
        Add("MPIRegions", [this](int r, int c) { return In(r, c) ? owner[r] : Nodata; });
        double** helper = Add("MPIHelper", [](int, int) { return 0.0; });
        for (int r = 1; r <= rows; ++r) FillHelperRow(helper, r);
    }
    const int layers = options.layers;
    const auto skip = [&](const std::string& id) {
        for (const std::string& s : options.skipGrids)
            if (s == id) return true;
        return false;
    };
    const auto add = [&](const std::string& id, const std::function<double(int, int)>& value) {
        if (!skip(id)) Add(id, value);
    };
    for (int k = 1; k <= layers; ++k) {
        const std::string n = std::to_string(k);
        // Land uses 1 and 2 alternate like a chessboard that shifts with the layer. The coverage
        // below runs from 0 to 1 and the roughness starts at 0, so bare, fully covered and very
        // smooth cells occur.
        add("landuse" + n,
            [this, k](int r, int c) { return In(r, c) ? ((r + c + k) % 2 ? 2.0 : 1.0) : Nodata; });
        add("leaf_area_index" + n, [k](int r, int c) { return 0.5 + (r * 7 + c * 3 + k) % 5; });
        add("vegetation_coverage_degree" + n, [k](int r, int c) { return 0.2 * ((r + 2 * c + k) % 6); });
        add("RoughnessLength" + n, [k](int r, int c) { return 0.1 * ((r + c + k) % 9); });
        add("SurfaceCanopyResistance" + n, [](int r, int c) { return 50.0 + r + c; });
        add("SurfaceIntercepResistance" + n, [](int r, int c) { return 40.0 + r * c; });
    }
    // These grids start at layer 0 because it holds the total; the potentials stay zero until
    // Force is called.
    for (int k = 0; k <= layers; ++k) {
        const std::string n = std::to_string(k);
        add("pot_transpiration" + n, [](int, int) { return 0.0; });
        add("potential_InterceptionEvap" + n, [](int, int) { return 0.0; });
        add("real_transpiration" + n, [](int, int) { return 0.0; });
    }
    add("precipitation", [](int, int) { return 0.0; });
    if (options.snowcoverOutflow) add("snowcover_outflow", [](int, int) { return 0.0; });
    add("temperature", [](int, int) { return 0.0; });
    add("AspectCorrectedGlobalRadiation", [](int, int) { return 0.0; });
    add("wind_speed", [](int, int) { return 0.0; });
    add("air_humidity", [](int, int) { return 0.0; });
    add("cloudiness", [](int, int) { return 0.0; });
    if (options.energyBalanceGrids) {
        add("albedo", [](int, int) { return 0.8; });
        add("snow_storage_total", [](int r, int) { return r % 2 ? 30.0 : 0.0; });
        add("surftemp", [](int r, int c) { return 268.0 + 0.1 * r * c; });
    }
    if (options.glacier) add("ice_firn", [](int r, int) { return r == 1 ? 1.0 : (r == 2 ? 0.5 : 0.0); });
    add("concflux_tracer_1_input", [](int r, int c) { return 1.0 + 0.5 * ((r + c) % 3); });

    tracers.resize(2);
    tracers[1].name = "cl_";
    tracers[1].max_conc = 1000.0;
    tracers[1].half_time = -9999.0;
    tracers[1].statext = "tst";
    tracers[1].gridext = "tgr";
    tracers[1].statcode = 2001;
    tracers[1].path = directory;

    // The settings hold bare pointers into the members, so landuse, zones, outputList and
    // directory must not be reallocated once they are set here.
    settings.nodata = Nodata;
    settings.cellsize = 100.0;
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
    settings.multilayerLanduseTable = multilayer.empty() ? nullptr : multilayer.data();
    settings.endYear = 2030;
    settings.endMonth = 1;
    settings.endDay = 1;
    settings.endHour = 24;
    settings.DefaultOutputDirectory = directory.c_str();
    settings.InitialStateDirectory = directory.c_str();
    settings.outputListCount = 0;
    settings.outputListCodes = outputList.data();
}

void InterceptionCatchment::FillHelperRow(double** helper, int r) const
{
    FillMpiHelperRow(helper[r], columns, rank, Nodata, [&](int c) { return In(r, c) ? owner[r] : -1; });
}

// The bounds must match those used in Add. The memory table still lists the freed grids until it
// is destroyed itself.
InterceptionCatchment::~InterceptionCatchment()
{
    for (double** grid : grids) allocator.free_matrix(grid, 0, rows + 1, 0, columns + 1, rows + 2);
}

double** InterceptionCatchment::Add(const std::string& identifier,
                                    const std::function<double(int, int)>& value)
{
    double** grid = allocator.matrix(0, rows + 1, 0, columns + 1, rows + 2);
    // Rows 0 and rows + 1 become a nodata border. For the rows between, value is also called with
    // columns 0 and columns + 1, so it must accept them.
    for (int r = 0; r <= rows + 1; ++r)
        for (int c = 0; c <= columns + 1; ++c) grid[r][c] = r >= 1 && r <= rows ? value(r, c) : Nodata;
    // Takes the next free entry, so the order of the Add calls decides the entry numbers.
    PutGrid(memory.entries(), ModelObject::FirstFreeEntry(memory.entries()), identifier, grid, 1, rows);
    grids.push_back(grid);
    return grid;
}

double** InterceptionCatchment::Grid(const std::string& identifier) const
{
    return GridOf(const_cast<GridMemoryTable&>(memory).entries(), identifier);
}

void InterceptionCatchment::Fill(const std::string& identifier, const std::function<double(int, int)>& value)
{
    // The identifier must be registered, as a null grid is not caught here; the border cells keep
    // their values.
    double** grid = Grid(identifier);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) grid[r][c] = value(r, c);
}

void InterceptionCatchment::Force(int step)
{
    const auto fill = [&](const std::string& id, const std::function<double(int, int)>& value) {
        if (Grid(id)) Fill(id, value);
    };
    fill("precipitation", [&](int r, int c) { return Wave(r, c, step, 6.0); });
    fill("snowcover_outflow", [&](int r, int c) { return Wave(c, r, step, 4.0); });
    // Runs over layers 0 to 2 whatever the layer count, since fill skips grids that are absent.
    // The layer-0 potentials are waves of their own and not the sum of the layers.
    for (int k = 0; k <= 2; ++k) {
        const std::string n = std::to_string(k);
        fill("pot_transpiration" + n, [&](int r, int c) { return Wave(r + k, c, step + 3, 1.2); });
        fill("potential_InterceptionEvap" + n, [&](int r, int c) { return Wave(r, c + k, step + 5, 0.8); });
    }
    // Runs from -8 to 4 degrees, so cells fall on both sides of freezing.
    fill("temperature", [&](int r, int c) { return -8.0 + Wave(r, c, step + 1, 12.0); });
    fill("AspectCorrectedGlobalRadiation", [&](int r, int c) { return Wave(r, c, step + 2, 400.0); });
    fill("wind_speed", [&](int r, int c) { return Wave(r, c, step + 4, 6.0); });
    fill("air_humidity", [&](int r, int c) { return 0.4 + Wave(r, c, step + 6, 0.6); });
    fill("cloudiness", [&](int r, int c) { return Wave(r, c, step + 7, 1.0); });
}

std::unique_ptr<InterceptionModule> InterceptionCatchment::Module(const std::string& section,
                                                                  int& errorCode)
{
    settings.controlFile = directory + "run.ctl";
    // One process writes the file and the barrier holds the others back until it is there. In a
    // distributed run every process must therefore call Module, or those at the barrier wait
    // forever.
    if (rank == 0) WriteFile(settings.controlFile, section);
    if (processes > 1) MPI_Barrier(MPI_COMM_WORLD);
    return std::make_unique<InterceptionModule>(
        errorCode, log.get(), &registry, StatisticRegistry::Capacity, "interception_model", settings);
}

std::string InterceptionCatchment::Section(int method, int readGrid, double minLai, int statisticsCode,
                                           int writeCode)
{
    std::ostringstream s;
    const auto triple = [&](const std::string& name) {
        s << name << ".asc\n" << writeCode << "\n" << name << ".sta " << statisticsCode << "\n";
    };
    s << "[interception_model]\n1 active\n60 minutes\n" << method << " method\n";
    triple("throughfall");
    triple("evaporation");
    triple("storage");
    s << "0.3 max water layer thickness\n" << readGrid << " readgrid\n";
    // The blocks add up: method 31 gets the three basic outputs, these ten and the four of the
    // energy balance, 17 in all. The minimum values come between the last two groups.
    if (method > 20) {
        for (const char* name : {"scn_temp", "scn_rh", "scn_rad", "scn_wind", "scn_load", "scn_age",
                                 "scn_albedo", "scn_sublim", "scn_unload", "scn_liquid"})
            triple(name);
        s << minLai << " min LAI\n0.05 min z0\n1.0 LAI scale\n";
    }
    if (method > 30)
        for (const char* name : {"ceb_balance", "ceb_temp", "ceb_temp_old", "ceb_dummy"}) triple(name);
    s << "[end]\n";
    return s.str();
}

}  // namespace kelvotest
