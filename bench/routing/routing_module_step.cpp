// The routing module over a tree of 1000 subbasins: every subbasin k up to 500 is a routing
// subbasin taking subbasins 2k and 2k+1 by two channels (999 channels), tables of 100
// intervals from 50 to 5000 l/s/km2, 24 sub-intervals, 9 tracers. Reports the time of a step
// and, as counters, the start-up in seconds (section, tables, table files, initial routing)
// and the number of initial routings, in a temporary folder; and the writing and reading of
// the tree's routing section of the storage content file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "framework/tracer_info.h"
#include "framework/zone_record.h"
#include "routing/routing_module.h"

namespace {

constexpr int Subbasins = 1000;
constexpr int Tracers = 9;

struct Tree {
    std::string folder, outputDirectory;
    std::ostream discard{nullptr};
    std::unique_ptr<DiagnosticsLog> log;
    GridMemoryTable table;
    StatisticRegistry registry;
    std::vector<ZoneRecord> zones;
    std::vector<int> codeIndex;
    std::vector<TracerInfo> tracers = std::vector<TracerInfo>(Tracers + 1);
    SubModelSettings settings;
    std::vector<std::vector<double>> runoffData =
        std::vector<std::vector<double>>(Tracers + 1, std::vector<double>(Subbasins + 1, 1.0));
    std::vector<double*> runoff;
    std::unique_ptr<RoutingModule> module;
    double startupSeconds = 0.0;

    Tree()
    {
        char pattern[] = "/tmp/kelvo-bench-routing-XXXXXX";
        folder = mkdtemp(pattern);
        outputDirectory = folder + "/";
        if (chdir(folder.c_str()) != 0) std::abort();
        log = std::make_unique<DiagnosticsLog>(folder + "/diag.xml", 0, &discard);
        zones.push_back({0, 0, 0, 5000.0, 0});
        codeIndex.push_back(0);
        for (int k = 1; k <= Subbasins; ++k) {
            zones.push_back({0, 0, double(k), 1.0 / Subbasins, 0});
            codeIndex.push_back(k);
        }
        for (int t = 0; t <= Tracers; ++t) {
            runoff.push_back(runoffData[t].data());
            tracers[t].half_time = t % 2 ? 3.0 : -9999.0;
        }
        std::ofstream control(folder + "/run.ini");
        control << "[output_interval]\n24\n0\n1\n\n[routing_model]\n1\n60\n50 5000 100 24\nqstat.txt 2001\nnone.txt\n0\n0\n";
        const char* channel = " (kh = 2, kv = 4, Bh = 10, Bv = 30, Th = 1, Mh = 30, Mv = 15, I = 0.001, L = 3000, AE = 5)";
        for (int k = Subbasins / 2; k >= 1; --k) {
            control << "TG " << k << " (A = 15, AF = 1) OL " << 2 * k << channel;
            if (2 * k + 1 <= Subbasins) control << " OL " << 2 * k + 1 << channel;
            control << "\n";
        }
        control << "end\n";
        control.close();
        settings.controlFile = folder + "/run.ini";
        settings.cellsize = 100.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zones.data();
        settings.zoneCount = Subbasins;
        settings.maxZoneCode = Subbasins;
        settings.ncols = 2;
        settings.nrows = 2;
        settings.firstRow = 1;
        settings.lastRow = 2;
        settings.startYear = 2001;
        settings.startMonth = 1;
        settings.startDay = 1;
        settings.DefaultOutputDirectory = outputDirectory.c_str();
        settings.InitialStateDirectory = outputDirectory.c_str();
        const auto start = std::chrono::steady_clock::now();
        int code = 0;
        module = std::make_unique<RoutingModule>(code, log.get(), &registry, StatisticRegistry::Capacity,
                                                 "routing_model", settings, Tracers, tracers.data(), 0);
        if (code != 0) std::abort();
        module->SetQgLink(runoff.data());
        module->ConnectAndInitialize();
        module->SetMode(1);
        startupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ~Tree()
    {
        module->DeleteModule();
        module.reset();
        std::system(("rm -rf " + folder).c_str());
    }
};

void BM_RoutingModuleStep(benchmark::State& state)
{
    Tree tree;
    long step = 0;
    for (auto _ : state) {
        const double q = 0.5 + 0.4 * std::sin(++step * 6.2831853 / 48.0);
        for (int k = 1; k <= Subbasins; ++k) tree.runoffData[0][k] = q;
        tree.module->RunTimeStep(step % 24, 1 + (step / 24) % 28, 1, 2001);
        benchmark::DoNotOptimize(tree.module->Input()[0][1]);
    }
    state.counters["startup_s"] = tree.startupSeconds;
    state.counters["initial_routings"] = tree.module->InitialRoutingCount();
}
BENCHMARK(BM_RoutingModuleStep)->Unit(benchmark::kMillisecond);

// The routing section of the storage content file of the 1000 subbasins with 9 tracers:
// written at the end of a run and read at a warm start. Counter: the file's size.
void BM_StorageSectionWrite(benchmark::State& state)
{
    Tree tree;
    tree.module->ReadStorageContent("state.txt_0", 2);
    for (auto _ : state) tree.module->WriteStorageContent();
    std::ifstream file(tree.outputDirectory + "state.txt_0", std::ios::ate);
    state.counters["file_MB"] = static_cast<double>(file.tellg()) / 1e6;
}
BENCHMARK(BM_StorageSectionWrite)->Unit(benchmark::kMillisecond);

void BM_StorageSectionRead(benchmark::State& state)
{
    Tree tree;
    tree.module->ReadStorageContent("state.txt_0", 2);
    tree.module->WriteStorageContent();
    for (auto _ : state) tree.module->ReadStorageContent("state.txt_0", 1);
}
BENCHMARK(BM_StorageSectionRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
