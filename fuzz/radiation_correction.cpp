// libFuzzer target: the input is the control file of the radiation correction module, made on
// a small raster with slope, aspect, temperature and sunshine grids. When it is made active,
// it runs a daylight and a night step with its grid output switched off. The file names come
// from the input and a write code may write a grid as it is registered: the target works in a
// directory of its own and skips inputs that hold a "/". Any end other than a return or an
// error code is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>

#include "evaporation/radiation_correction.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"

namespace {

constexpr int Rows = 4, Cols = 5;
constexpr double Nodata = -9999.0;
constexpr int MostSplittings = 48;  // more only makes a step slower

// The raster every input runs on, made once.
struct Raster {
    Raster()
    {
        for (int r = 0; r <= Rows; ++r) ranges[r][0] = 1, ranges[r][1] = Cols;
        for (int i = 0; i < 6; ++i) {
            grids[i] = memory.matrix(1, Rows, 1, Cols, Rows);
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Cols; ++c) grids[i][r][c] = Value(i, r, c);
        }
        grids[0][1][1] = Nodata;
    }
    static double Value(int grid, int r, int c)
    {
        switch (grid) {
        case 1: return 1000.0 + 150.0 * ((r * 7 + c * 3) % 5);
        case 2: return 10.0 * ((r + c) % 7);
        case 3: return 45.0 * ((r * c) % 8);
        case 4: return 4.0 - r;
        case 5: return 0.05 * (r + c);
        default: return 3.0;
        }
    }
    void Register(GridMemoryTable& table) const
    {
        const char* names[] = {"[zone_grid]", "[elevation_model]", "slope_angle", "slope_aspect", "temperature",
                               "sunshine_duration"};
        for (int i = 0; i < 6; ++i) {
            GridEntry& entry = table.entries()[i + 1];
            entry.identifier = names[i];
            entry.fileName = names[i];
            entry.grid = grids[i];
            entry.firstRow = 1;
            entry.lastRow = Rows;
        }
    }
    MemoryHandling memory;
    double** grids[6] = {};
    int ranges[Rows + 1][2] = {};
    int codes[8] = {};
};

void SwitchOutputOff(GridEntry& entry)
{
    entry.writeOnes = entry.writeTens = entry.minFlag = entry.maxFlag = entry.writeThousands = 0;
}

// A fresh directory under /tmp that becomes the working directory.
std::string WorkingDirectory()
{
    char name[] = "/tmp/kelvo_fuzz_radiation_XXXXXX";
    if (!mkdtemp(name) || chdir(name) != 0) std::abort();
    return std::string(name) + "/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string directory = WorkingDirectory();
    static std::ostream discard(nullptr);
    static DiagnosticsLog log(directory + "diagnostics.xml", -1, &discard);
    static Raster raster;
    static const std::string path = directory + "run.ctl";
    if (std::memchr(data, '/', size)) return 0;

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    GridMemoryTable table;
    raster.Register(table);
    SubModelSettings settings;
    settings.controlFile = path;
    settings.cellsize = 100.0;
    settings.nodata = Nodata;
    settings.gridMemory = table.entries();
    settings.zoneIndexOfCode = const_cast<int*>(raster.codes);
    settings.ncols = Cols;
    settings.nrows = Rows;
    settings.firstRow = 1;
    settings.lastRow = Rows;
    settings.rowColumnRanges = const_cast<int(*)[2]>(raster.ranges);
    settings.latitude = 47.0;
    settings.longitude = 11.0;
    settings.referenceMeridian = 15.0;
    settings.dataToLocalHours = 1.0;
    settings.DefaultOutputDirectory = directory.c_str();

    int code = 0;
    auto module = std::make_unique<RadiationCorrection>(code, &log, nullptr, 0, "radiation_correction", settings);
    if (code == 0 && module->splittings <= MostSplittings) {
        for (const int index : {module->radiationCorrectionIndex, module->shadowIndex, module->correctedTemperatureIndex})
            if (index > 0) SwitchOutputOff(table.entries()[index]);
        try {
            module->RunTimeStep(12, 21, 6, 2020);
            module->RunTimeStep(2, 22, 6, 2020);
        } catch (const KelvoError&) {
        }
    }
    module->DeleteModule();
    return 0;
}
