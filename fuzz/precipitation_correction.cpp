// libFuzzer target: the input is the control file of the precipitation correction, made on a
// small raster whose precipitation, temperature and wind grids are not interpolated (grid
// mode). An accepted section corrects the grid twice. Any end other than a return is a
// finding: the constructor reports failures only through its error code.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "fuzz_raster.h"
#include "meteo/precipitation_correction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string directory = fuzzraster::WorkingDirectory("kelvo_fuzz_precicorr_");
    static std::ostream discard(nullptr);
    static DiagnosticsLog log(directory + "diagnostics.xml", -1, &discard);
    static fuzzraster::Raster raster;
    static const std::string path = directory + "run.ctl";

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    GridMemoryTable table;
    const SubModelSettings settings = raster.Settings(table, path, directory);
    MeteoInterpolation* none[1] = {nullptr};
    const std::vector<std::string> names{""};
    int code = 0;
    PrecipitationCorrection correction(code, &log, none, names, path, 0, settings);
    if (code == 0) {
        correction.SetMaxElevation(1600.0);
        correction.CorrectStations();
        correction.CorrectGrid();
        correction.CorrectGrid();
    }
    correction.DeleteModule();
    // The next input starts from the same precipitation.
    for (int r = 1; r <= fuzzraster::Rows; ++r)
        for (int c = 1; c <= fuzzraster::Cols; ++c)
            raster.grids[9][r][c] = fuzzraster::Raster::Value(9, r, c);
    return 0;
}
