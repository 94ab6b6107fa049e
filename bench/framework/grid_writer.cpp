// Cost of writing one 2000 x 2000 grid in each form of the grid writer (ASCII, binary
// float, netCDF with deflate level 9) on one process, against GDAL writing the same grid as
// an ASCII grid (gdal_translate -of AAIGrid, six significant digits as "%g" prints them;
// the time includes the start of the gdal_translate process). Each reports ns per value.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/model_object.h"

namespace {

constexpr int Side = 2000;
constexpr double ND = -9999.0;
constexpr double Values = static_cast<double>(Side) * Side;

// A scratch directory, removed with its files at the end of the program.
struct Scratch {
    std::string path;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

const Scratch& Directory()
{
    static const Scratch scratch;
    return scratch;
}

// A writing object with a 2000 x 2000 raster of 25 m cells whose outer rim is nodata and
// whose values vary smoothly like a temperature field.
struct Model {
    std::ostream quiet{nullptr};
    DiagnosticsLog log{Directory().file("diag.xml"), 0, &quiet};
    std::string outputDirectory = Directory().path + "/";
    ModelObject object{&log, "", 0, 0, 0, "", outputDirectory.c_str()};
    double** grid = nullptr;

    Model()
    {
        object.ncols = object.nrows = Side;
        object.firstRow = 1;
        object.lastRow = Side;
        object.xllcorner = 3500000.0;
        object.yllcorner = 5200000.0;
        object.cellsize = 25.0;
        object.nodata = ND;
        grid = object.matrix(1, Side, 1, Side, Side);
        for (int r = 1; r <= Side; ++r)
            for (int c = 1; c <= Side; ++c) {
                const bool rim = r <= 10 || c <= 10 || r > Side - 10 || c > Side - 10;
                grid[r][c] = rim ? ND : 273.15 + 12.0 * std::sin(r * 0.003) * std::cos(c * 0.002) + 0.001 * c;
            }
    }
    ~Model() { object.free_matrix(grid, 1, Side, 1, Side, 0); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
};

Model& Shared()
{
    static Model model;
    return model;
}

void ReportPerValue(benchmark::State& state)
{
    state.counters["per_value"] =
        benchmark::Counter(Values, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void WriteAsciiGrid(benchmark::State& state)
{
    Model& model = Shared();
    for (auto _ : state) model.object.WriteGrid("grid.asc", model.grid, true, false, false);
    ReportPerValue(state);
}
BENCHMARK(WriteAsciiGrid)->Unit(benchmark::kMillisecond);

void WriteBinaryFloatGrid(benchmark::State& state)
{
    Model& model = Shared();
    for (auto _ : state) model.object.WriteGrid("grid.flt", model.grid, false, false, false);
    ReportPerValue(state);
}
BENCHMARK(WriteBinaryFloatGrid)->Unit(benchmark::kMillisecond);

void WriteNetCDFGrid(benchmark::State& state)
{
    Model& model = Shared();
    for (auto _ : state) {
        // A new writer replaces the file, as the first write of a run does.
        state.PauseTiming();
        model.object.netcdfWriter = std::make_unique<NetCDFWriter>(&model.log);
        state.ResumeTiming();
        model.object.WriteGrid("grid.grd", model.grid, false, false, true);
    }
    ReportPerValue(state);
}
BENCHMARK(WriteNetCDFGrid)->Unit(benchmark::kMillisecond);

// GDAL reads the grid as a raw ENVI image (the binary double file behind its twelve header
// values) and writes it as an ASCII grid.
void GdalTranslateAsciiGrid(benchmark::State& state)
{
    Model& model = Shared();
    model.object.WriteGrid("source.dbl", model.grid, false, true, false);
    std::ofstream(Directory().file("source.hdr"))
        << "ENVI\nsamples = " << Side << "\nlines = " << Side
        << "\nbands = 1\nheader offset = 96\nfile type = ENVI Standard\ndata type = 5\n"
           "interleave = bsq\nbyte order = 0\n";
    const std::string command = "gdal_translate -q -of AAIGrid -a_nodata -9999 -co SIGNIFICANT_DIGITS=6 '" +
                                Directory().file("source.dbl") + "' '" + Directory().file("gdal.asc") + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("gdal_translate failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ReportPerValue(state);
}
BENCHMARK(GdalTranslateAsciiGrid)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
