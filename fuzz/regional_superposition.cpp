// libFuzzer target: the input is the control file of the regional superposition (its section
// with the entity blocks), made on a small raster of three regions with the grids a
// superposition may mix. An accepted section runs a step and writes its results. File names
// come from the input: the target works in a directory of its own and skips inputs that
// hold a "/". Any end other than a return or an error code is a finding.
#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "fuzz_raster.h"
#include "meteo/superposition/regional_superposition.h"

// The statistics of an entity combine their zone sums over the processes: MPI runs as a
// singleton.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    MPI_Init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string directory = fuzzraster::WorkingDirectory("kelvo_fuzz_superposition_");
    static std::ostream discard(nullptr);
    static DiagnosticsLog log(directory + "diagnostics.xml", -1, &discard);
    static fuzzraster::Raster raster;
    static const std::string path = directory + "run.ctl";
    if (std::memchr(data, '/', size)) return 0;

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    GridMemoryTable table;
    const SubModelSettings settings = raster.Settings(table, path, directory);
    StatisticRegistry registry;
    try {
        int code = 0;
        RegionalSuperposition module(code, &log, &registry, StatisticRegistry::Capacity,
                                     "RegionalSuperposition", settings);
        module.RunTimeStep(24, 1, 1, 2000);
        module.WriteResults();
        module.FlushStatistics();
        module.DeleteModule();
    } catch (const KelvoError&) {
    }
    return 0;
}
