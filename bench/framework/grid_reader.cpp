// Cost of reading a 2000 x 2000 grid through ModelObject::ReadGrid on one process: as an
// ASCII grid (read on rank 0) and as a binary float grid (through MPI-IO, and with the C
// library on rank 0). The counter "value" gives the time per grid value.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mpi.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/model_object.h"

namespace {

constexpr int Size = 2000;  // rows and columns
constexpr double Values = static_cast<double>(Size) * Size;

// Elevations with three decimals, as a digital elevation model holds them.
double Elevation(int r, int c) { return 400.0 + ((r * 7919 + c * 104729) % 2000000) / 1000.0; }

// The two grid files and a model object of their geometry, in a folder removed at the end.
struct Files {
    std::string folder;
    std::string ascii, binary;
    std::ostream silent{nullptr};
    DiagnosticsLog* log = nullptr;
    GridMemoryTable memory;
    ModelObject* object = nullptr;

    Files()
    {
        char pattern[] = "/tmp/bench-grid-XXXXXX";
        folder = mkdtemp(pattern);
        ascii = folder + "/dem.asc";
        binary = folder + "/dem.flt";
        WriteAscii();
        WriteBinary();
        log = new DiagnosticsLog(folder + "/diag.xml", -1, &silent);
        object = new ModelObject(log, "", 0, 0, 0, nullptr, nullptr);
        object->ncols = object->nrows = Size;
        object->firstRow = 1;
        object->lastRow = Size;
        object->xllcorner = 600000;
        object->yllcorner = 5200000;
        object->cellsize = 25;
        object->nodata = -9999;
        object->gridMemory = memory.entries();
    }
    ~Files()
    {
        delete object;
        const std::string diagnostics = log->FileName();
        delete log;
        for (const std::string& file : {ascii, binary, diagnostics}) unlink(file.c_str());
        rmdir(folder.c_str());
    }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    void WriteAscii() const
    {
        FILE* file = std::fopen(ascii.c_str(), "w");
        std::fprintf(file,
                     "ncols\t%d\nnrows\t%d\nxllcorner\t600000\nyllcorner\t5200000\ncellsize\t25\n"
                     "nodata_value\t-9999\n",
                     Size, Size);
        for (int r = 1; r <= Size; ++r) {
            for (int c = 1; c <= Size; ++c) std::fprintf(file, c < Size ? "%.3f\t" : "%.3f\n", Elevation(r, c));
        }
        std::fclose(file);
    }

    void WriteBinary() const
    {
        FILE* file = std::fopen(binary.c_str(), "wb");
        const float header[12] = {Size, Size, 600000, 5200000, 25, -9999, 0, 0, 0, 0, 0, 0};
        std::fwrite(header, sizeof(float), 12, file);
        std::vector<float> row(Size);
        for (int r = 1; r <= Size; ++r) {
            for (int c = 1; c <= Size; ++c) row[c - 1] = static_cast<float>(Elevation(r, c));
            std::fwrite(row.data(), sizeof(float), Size, file);
        }
        std::fclose(file);
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

void Read(benchmark::State& state, const std::string& name, bool fullOnRankZero)
{
    ModelObject& object = *TheFiles().object;
    for (auto _ : state) {
        double** grid = nullptr;
        object.ReadGrid(name.c_str(), grid, 0, true, false, 0.0, false, fullOnRankZero, false, false);
        benchmark::DoNotOptimize(grid[Size][Size]);
        object.free_matrix(grid, 1, Size, 1, Size, Size);
    }
    state.counters["value"] =
        benchmark::Counter(Values, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void AsciiGrid(benchmark::State& state) { Read(state, TheFiles().ascii, false); }
void FloatGridThroughMpiIo(benchmark::State& state) { Read(state, TheFiles().binary, false); }
void FloatGridOnRankZero(benchmark::State& state) { Read(state, TheFiles().binary, true); }

}  // namespace

BENCHMARK(AsciiGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(FloatGridThroughMpiIo)->Unit(benchmark::kMillisecond);
BENCHMARK(FloatGridOnRankZero)->Unit(benchmark::kMillisecond);

// The reader broadcasts and meets at barriers, so MPI runs around the benchmarks.
int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
