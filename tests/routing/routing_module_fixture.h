#pragma once
// The routing module built from a "[routing_model]" section over five subbasins of 20 km2
// each (codes 1..5, catchment 100 km2), stepped with runoff set by the test.
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "framework/tracer_info.h"
#include "framework/zone_record.h"
#include "routing/routing_module.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace routingmodule {

constexpr int N = 5;

// Channel values of a short channel and of a long one (travel times below and above an hour).
inline const std::string Short = "(kh = 0.5, kv = 1, Bh = 10, Bv = 50, Th = 2, Mh = 30, Mv = 20, I = 0.01, L = 100, AE = 20)";
inline const std::string Long = "(kh = 1, kv = 2, Bh = 5, Bv = 50, Th = 1, Mh = 30, Mv = 20, I = 0.001, L = 20000, AE = 20)";
// A long channel deep enough to keep the test's runoff off its flood plains.
inline const std::string Deep = "(kh = 1, kv = 2, Bh = 5, Bv = 50, Th = 10, Mh = 30, Mv = 20, I = 0.001, L = 20000, AE = 20)";

// The descriptions with one more for every subbasin of 1..N that they route neither as a
// routing subbasin nor as a tributary: the run refuses a zone grid whose subbasins are not all
// routed, and a description of its own (no channels) keeps such a subbasin's runoff at its outlet.
inline std::string RoutingEverySubbasin(const std::string& descriptions)
{
    std::set<int> routed;
    const std::regex named("(TG|OL|SUMTRIB|&) *([0-9]+)");
    for (std::sregex_iterator it(descriptions.begin(), descriptions.end(), named), end; it != end; ++it)
        routed.insert(std::stoi((*it)[2]));
    std::string all = descriptions;
    for (int k = 1; k <= N; ++k)
        if (routed.count(k) == 0) all += "TG " + std::to_string(k) + " (A = 20, AF = 1)\n";
    return all;
}

struct RoutingRun {
    kelvotest::LogCapture capture;
    std::string directory = capture.dir.path() + "/";
    GridMemoryTable table;
    StatisticRegistry registry;
    std::vector<ZoneRecord> zones;
    std::vector<int> codeIndex = {0, 1, 2, 3, 4, 5};
    SubModelSettings settings;
    std::vector<std::vector<double>> runoffData = std::vector<std::vector<double>>(1, std::vector<double>(N + 1, 0.0));
    std::vector<double*> runoff = {runoffData[0].data()};
    std::vector<TracerInfo> tracers;  // entries 1..m (entry 0 unused); empty without tracers
    std::unique_ptr<RoutingModule> module;
    int code = -1;
    // Build completes the descriptions by RoutingEverySubbasin; false leaves them as given.
    bool routeEverySubbasin = true;

    // The run's tracer table: its entries 1..m, and runoff rows for them.
    void SetTracers(const std::vector<TracerInfo>& table)
    {
        tracers.assign(1, TracerInfo{});
        tracers.insert(tracers.end(), table.begin(), table.end());
        runoffData.assign(tracers.size(), std::vector<double>(N + 1, 0.0));
        runoff.clear();
        for (auto& row : runoffData) runoff.push_back(row.data());
    }

    RoutingRun()
    {
        zones.push_back({0, 0, 0, 100.0, 0});
        for (int k = 1; k <= N; ++k) zones.push_back({0, 0, double(k), 0.2, 0});
        settings.cellsize = 100.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zones.data();
        settings.zoneCount = N;
        settings.maxZoneCode = N;
        settings.ncols = 3;
        settings.nrows = 2;
        settings.firstRow = 1;
        settings.lastRow = 2;
        settings.startYear = 2001;
        settings.startMonth = 3;
        settings.startDay = 1;
        settings.startHour = 1;
        settings.DefaultOutputDirectory = directory.c_str();
        settings.InitialStateDirectory = directory.c_str();
    }

    // head: the lines after the interval line up to the descriptions; after: sections behind
    // the descriptions (rule sections). withLakes: the lake model is wired as the run does it
    // (collective).
    int Build(const std::string& descriptions, const std::string& head = "", int unit = 1, int readStates = 0,
              const std::string& after = "", bool withLakes = false)
    {
        const std::string obs = capture.dir.file("observed.txt");
        const std::string lines = head.empty() ? "1 1000 50 2\nqstat.txt 2001\n" + obs + "\n0\n0\n" : head;
        settings.controlFile = capture.dir.file("run.ini");
        kelvotest::WriteFile(settings.controlFile, "[output_interval]\n24\n0\n" + std::to_string(unit) +
                                                       " unit\n\n[routing_model]\n1\n60\n" + lines +
                                                       (routeEverySubbasin ? RoutingEverySubbasin(descriptions)
                                                                           : descriptions) +
                                                       "end of the descriptions\n" + after);
        module = std::make_unique<RoutingModule>(code, &capture.log, &registry, StatisticRegistry::Capacity,
                                                 "routing_model", settings,
                                                 tracers.empty() ? 0 : static_cast<int>(tracers.size()) - 1,
                                                 tracers.empty() ? nullptr : tracers.data(), readStates);
        if (code == 0) {
            module->SetQgLink(runoff.data());
            if (withLakes) module->InitLakeModel(false);
            module->ConnectAndInitialize();
            if (withLakes) module->ReturnLakePonding();
            module->SetMode(1);
        }
        return code;
    }

    void Step(long hour) { module->RunTimeStep(hour, 1, 3, 2001); }
    // The console copy without its line heads.
    std::string Log() const
    {
        std::string text = capture.Console();
        const std::string head = "(mpi-rank  0) ";
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) text.erase(at, head.size());
        return text;
    }
    // The console shows an entry without its level prefix.
    bool Logged(std::string text) const
    {
        for (const char* prefix : {"FATAL: ", "WARNING: ", "INFO: "})
            if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
        return Log().find(text) != std::string::npos;
    }
};

}  // namespace routingmodule
