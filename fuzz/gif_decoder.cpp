// Feeds arbitrary bytes to the GIF grid reader, through a file since the reader opens grids
// by name, and passes a decoded image on through the resampling and the value mapping, as
// the grid reader of a model object does.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>

#include "framework/diagnostics_log.h"
#include "framework/gif_grid_reader.h"
#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"

namespace {

constexpr long long MaxPixels = 1 << 20;  // larger screens are skipped to keep runs quick
constexpr long DestinationRows = 6;
constexpr long DestinationColumns = 7;

std::string MakeFolder()
{
    char pattern[] = "/tmp/fuzz-gif-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return pattern;
}

// A private folder for the input file and the diagnostics file, removed at exit; the log's
// threshold keeps every entry out of its file and its console copy goes nowhere.
struct Scratch {
    std::string folder = MakeFolder();
    std::string input = folder + "/input.gif";
    std::ostream silent{nullptr};
    DiagnosticsLog log{folder + "/diag.xml", -1, &silent};

    ~Scratch()
    {
        unlink(input.c_str());
        unlink(log.FileName().c_str());
        rmdir(folder.c_str());
    }
};

void ResampleAndConvert(const GifGridReader& reader, double** image, int width, int height)
{
    MemoryHandling memory;
    double** grid = memory.matrix(1, DestinationRows, 1, DestinationColumns, 0);
    reader.ResampleBilinear(image, 1, width, 1, height, 0.0, 0.0, 1.0, -0.5, 0.25, 0.75, grid, 1,
                            DestinationColumns, 1, DestinationRows, nullptr);
    GifGridReader::ConvertValues(grid, 1, DestinationColumns, 1, DestinationRows, 8.916787e-5,
                                 0.0767528404, 6.0e-6, 0.098, 127);
    memory.free_matrix(grid, 1, DestinationRows, 1, DestinationColumns, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    {
        std::ofstream file(scratch.input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    GifGridReader reader(scratch.input, scratch.log);
    int width = 0, height = 0;
    try {
        reader.ReadHeader(width, height);
    } catch (const KelvoError&) {
        return 0;
    }
    if (static_cast<long long>(width) * height > MaxPixels) return 0;
    MemoryHandling memory;
    double** image = memory.matrix(1, height, 1, width, 0);
    try {
        reader.ReadImage(image);
        ResampleAndConvert(reader, image, width, height);
    } catch (const KelvoError&) {
    }
    memory.free_matrix(image, 1, height, 1, width, 0);
    return 0;
}
