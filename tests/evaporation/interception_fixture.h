#pragma once
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "framework/sub_model.h"
#include "framework/tracer_info.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/multilayer_landuse.h"

namespace kelvotest {

// A small catchment for the interception model: by default 7 rows x 6 columns with cells outside the
// catchment, zones 11 and 22, land uses 1 (no IntercepCap) and 2 (IntercepCap 0.2), and
// stand-in grids of the modules the interception model reads, registered by identifier.
// Distributed, the rows are split in blocks over the world's processes with "MPIRegions"
// and "MPIHelper"; alone, one process holds the whole raster.
class InterceptionCatchment {
public:
    static constexpr int Rows = 7, Columns = 6;
    static constexpr double Nodata = -9999.0;

    struct Options {
        int rows = Rows, columns = Columns;
        int layers = 1;
        bool distributed = false;
        bool snowcoverOutflow = false;       // register "snowcover_outflow"
        bool glacier = false;                // register "ice_firn" (row 1: fraction 1, row 2: 0.5)
        bool energyBalanceGrids = true;      // "albedo", "snow_storage_total", "surftemp"
        std::vector<std::string> skipGrids;  // identifiers not to register
    };

    InterceptionCatchment(const std::string& directory, const Options& options);
    ~InterceptionCatchment();
    InterceptionCatchment(const InterceptionCatchment&) = delete;
    InterceptionCatchment& operator=(const InterceptionCatchment&) = delete;

    // Cells of the default 7 x 6 catchment.
    static bool Inside(int r, int c);
    // Cells of this catchment.
    bool In(int r, int c) const;
    bool Own(int r, int c) const { return In(r, c) && owner[r] == rank; }

    // Writes the control file with the section text and makes the module.
    std::unique_ptr<InterceptionModule> Module(const std::string& section, int& errorCode);
    // A section of the method with readGrid and, for methods above 20, the canopy values.
    static std::string Section(int method, int readGrid = 0, double minLai = 0.5, int statisticsCode = 2001,
                               int writeCode = 0);

    // The grid registered under identifier (all rows), null when absent.
    double** Grid(const std::string& identifier) const;
    // Sets every cell of a stand-in grid by value(r, c).
    void Fill(const std::string& identifier, const std::function<double(int, int)>& value);
    // New forcing for step s: precipitation, potentials, meteorology.
    void Force(int step);

    std::string directory;
    int rows, columns;
    int rank = 0, processes = 1;
    std::vector<int> owner;  // process of each row
    int ownFirst = 1, ownLast = Rows;
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log;
    StatisticRegistry registry;
    GridMemoryTable memory;
    std::vector<LanduseEntry> landuse;
    MultilayerLanduseTable multilayer;
    std::vector<int> codeIndex;
    std::vector<ZoneRecord> zones;
    std::vector<int> outputList{0};
    std::unique_ptr<int[][2]> ranges;
    SubModelSettings settings;
    std::vector<TracerInfo> tracers;  // record 0 and one tracer

    // Registers a grid of all rows with the cell values value(r, c).
    double** Add(const std::string& identifier, const std::function<double(int, int)>& value);

private:
    void FillHelperRow(double** helper, int r) const;
    MemoryHandling allocator;
    std::vector<double**> grids;
};

}  // namespace kelvotest
