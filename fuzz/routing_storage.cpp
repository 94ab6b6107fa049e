// libFuzzer target: the input is a storage content file whose section "[routing_model]" is
// read into one block: a channel of 23 values per tracer with two sub-channels of two
// sub-intervals (registers of 6 positions) and its river-table entry, an inflow of 5 values
// and one reservoir, one tracer. Any end other than a return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "framework/riverflow_table.h"
#include "routing/routing_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostream discard(nullptr);
    static DiagnosticsLog log("/tmp/fuzz_routing_storage.xml", -1, &discard);
    if (size == 0) return 0;
    constexpr int m = 1, S = 2;
    std::vector<std::vector<double>> channel(m + 1, std::vector<double>(24)), inflow(m + 1, std::vector<double>(6));
    std::vector<double> main(4 * (S + 2)), flood(main), shares(4);
    std::vector<double> mainTracers((m + 1) * 4 * (S + 2)), floodTracers(mainTracers);
    std::vector<int> ends(4);
    RiverflowTableEntry river{};
    double volume = 0.0, concentrations[10] = {};
    StoredBlock block;
    block.code = 4;
    block.tributaryCodes = {2};
    block.tracers = m;
    block.subIntervals = S;
    StoredGroup c, z;
    c.slot = 2;
    c.valueCount = 23;
    for (auto& v : channel) c.contents.push_back(v.data());
    c.subChannels = {1, 2, 6, main.data(), flood.data(), mainTracers.data(), floodTracers.data(), shares.data(),
                     ends.data()};
    c.riverflow = &river;
    z.slot = 7;
    z.inflow = true;
    z.valueCount = 5;
    for (auto& v : inflow) z.contents.push_back(v.data());
    z.subChannels = c.subChannels;
    z.subChannels.channel = 2;
    block.groups = {c, z};
    block.reservoirs = {{&volume, concentrations}};

    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!file) return 0;
    MemoryHandling reporter;
    reporter.log = &log;
    try {
        if (FindRoutingSection(file)) ReadStoredBlock(reporter, file, "fuzz", block);
    } catch (const KelvoError&) {
    }
    std::fclose(file);
    return 0;
}
