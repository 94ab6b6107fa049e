// The interception model on 1 to 4 processes: on every own cell the balances close. With
// KELVO_INTERCEPTION_OUTPUT set it runs on a catchment large enough for threads and writes
// its grids and statistics there, so that interception_layouts.sh can compare the files of
// different process and thread counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <mpi.h>

#include "evaporation/interception_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace interception_mpi_test {

namespace {

using kelvotest::InterceptionCatchment;

struct Case {
    const char* name;
    int method;
    int layers;
    bool tracer;
};

const Case Cases[] = {{"m2_one_layer", 2, 1, true},     {"m22_one_layer", 22, 1, true},
                      {"m32_one_layer", 32, 1, true},   {"m2_two_layers", 2, 2, false},
                      {"m22_two_layers", 22, 2, false}, {"m32_two_layers", 32, 2, false}};

// Runs the case in directory and checks the water balance of the own cells on every step.
// large: a catchment with enough cells for threads on one process, else the small one.
void RunCase(const Case& c, const std::string& directory, bool large)
{
    InterceptionCatchment::Options options;
    options.distributed = true;
    if (large) {
        options.rows = 170;
        options.columns = 100;
    }
    options.layers = c.layers;
    options.glacier = true;
    InterceptionCatchment catchment(directory, options);
    int code = -1;
    auto module = catchment.Module(InterceptionCatchment::Section(c.method, 0, 0.5, 2001, 1), code);
    ASSERT_EQ(code, 0) << catchment.console.str();
    if (c.tracer) {
        module->InitTracers(code, 1, catchment.tracers.data(), &catchment.registry, 200);
        ASSERT_EQ(code, 0);
    }
    double** input = catchment.Grid(c.method > 20 ? "Snow_canopy_unload_liquid" : "precipitation");
    double** ground = catchment.Grid("throughfall0");
    double** storage = catchment.Grid("interception_storage0");
    double** evaporation = catchment.Grid("interception_evaporation0");
    double** glacier = catchment.Grid("ice_firn");
    std::vector<double> before(static_cast<std::size_t>(catchment.rows + 1) * (catchment.columns + 1));
    for (int step = 1; step <= 2; ++step) {
        for (int r = catchment.ownFirst; r <= catchment.ownLast; ++r)
            for (int col = 1; col <= catchment.columns; ++col)
                before[r * (catchment.columns + 1) + col] = storage[r][col];
        catchment.Force(step);
        module->RunTimeStep(step * 6, 2, 1, 2021);
        for (int r = catchment.ownFirst; r <= catchment.ownLast; ++r)
            for (int col = 1; col <= catchment.columns; ++col) {
                if (!catchment.Own(r, col) || glacier[r][col] > 0.0) continue;
                ASSERT_NEAR(before[r * (catchment.columns + 1) + col] + input[r][col],
                            storage[r][col] + evaporation[r][col] + ground[r][col], 1e-10)
                    << c.name << " " << r << " " << col;
            }
    }
    module->FlushStatistics();
    module->FreeStatisticItems();
    module->DeleteModule();
}

TEST(InterceptionMpi, BalancesCloseOnEveryProcessAndTheFilesAreWritten)
{
    const char* target = std::getenv("KELVO_INTERCEPTION_OUTPUT");
    kelvotest::SharedTempDir shared;
    const std::string root = target ? std::string(target) : shared.path();
    for (const Case& c : Cases) {
        const std::string directory = root + "/" + c.name;
        if (kelvotest::WorldRank() == 0) std::filesystem::create_directories(directory);
        MPI_Barrier(MPI_COMM_WORLD);
        RunCase(c, directory, target != nullptr);
        MPI_Barrier(MPI_COMM_WORLD);
        if (kelvotest::WorldRank() == 0) {
            EXPECT_TRUE(std::filesystem::exists(directory + "/throughfall.asc")) << c.name;
            EXPECT_TRUE(std::filesystem::exists(directory + "/storage.sta")) << c.name;
        }
    }
}

}  // namespace

}  // namespace interception_mpi_test
}  // namespace
