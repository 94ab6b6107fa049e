// Feeds arbitrary bytes as a grid file to ModelObject::ReadGrid on one process: format
// recognition, the ASCII (or binary) header, the geometry check, the values and the nodata
// filling with the ring search, against a model of 3 rows and 4 columns; then the same bytes
// as the state grid of a warm start, whose values that are not finite numbers are refused.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"

namespace {

constexpr int Rows = 3, Columns = 4;

std::string MakeFolder()
{
    char pattern[] = "/tmp/fuzz-grid-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return pattern;
}

// A private working folder (the filling appends to "modell_0.log" there) with a silent log
// and a model whose zone grid leaves cell (2, 3) outside the catchment.
struct Scratch {
    std::string folder = MakeFolder();
    std::string input = folder + "/input.asc";
    std::ostream silent{nullptr};
    DiagnosticsLog log{folder + "/diag.xml", -1, &silent};
    GridMemoryTable memory;
    ModelObject object{&log, "", 0, 0, 0, nullptr, nullptr};
    double** zones;

    Scratch()
    {
        if (chdir(folder.c_str()) != 0) std::abort();
        object.ModuleName = "fuzz";
        object.ncols = Columns;
        object.nrows = Rows;
        object.firstRow = 1;
        object.lastRow = Rows;
        object.cellsize = 1.0;
        object.nodata = -9999.0;
        object.gridMemory = memory.entries();
        zones = object.matrix(1, Rows, 1, Columns, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) zones[r][c] = r == 2 && c == 3 ? -9999.0 : 1.0;
        memory.entries()[1].grid = zones;
        memory.entries()[1].fileName = "zones.asc";
    }
    ~Scratch()
    {
        object.free_matrix(zones, 1, Rows, 1, Columns, Rows);
        unlink(input.c_str());
        unlink("modell_0.log");
        unlink(log.FileName().c_str());
        rmdir(folder.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    {
        std::ofstream file(scratch.input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    unlink("modell_0.log");
    for (const NonFiniteValues nonFinite : {NonFiniteValues::TakenAsNodata, NonFiniteValues::Refused}) {
        const bool state = nonFinite == NonFiniteValues::Refused;
        double** grid = nullptr;
        try {
            scratch.object.ReadGrid(scratch.input.c_str(), grid, state ? 0 : 1, true, false, 0.0, !state,
                                    true, true, false, nonFinite);
        } catch (const KelvoError&) {
        }
        scratch.object.free_matrix(grid, 1, Rows, 1, Columns, Rows);
    }
    return 0;
}
