#include "routing/routing_storage.h"

#include <algorithm>
#include <cstring>

#include "framework/integer_reading.h"
#include "framework/memory_handling.h"
#include "framework/riverflow_table.h"
#include "framework/value_range.h"
#include "routing/routing_subbasin.h"

namespace {

constexpr int StorageMismatch = 71;
constexpr std::size_t LineLength = 1200;

void WriteValues(std::FILE* file, const double* values, int count)
{
    for (int k = 1; k <= count; ++k) {
        std::fprintf(file, "%.17g ", values[k]);
        if (k % 10 == 0) std::fputc('\n', file);
    }
}

void WriteSubChannels(std::FILE* file, const StoredSubChannels& s, int S)
{
    for (int o = 1; o <= s.count; ++o) {
        const double* out = s.outflows + static_cast<long>(o) * (S + 2);
        for (int k = 1; k <= S; ++k) std::fprintf(file, "%.17g ", out[k]);
        std::fprintf(file, " (wqtab[local tributary %d].Qaus[subchannel %d][1..%d])\n", s.channel, o, S);
        std::fprintf(file, "%.17g (wqtab[local tributary %d].qvzuq[subchannel %d])\n", s.floodPlainShares[o],
                     s.channel, o);
    }
}

// Reading of one block: the position counts the labelled lines read so far.
class BlockReader {
public:
    BlockReader(const memory_handling& reporter, std::FILE* file, const std::string& name)
        : reporter(reporter), file(file), name(name)
    {
    }

    [[noreturn]] void Fail(const char* what, int at) const
    {
        reporter.Fatal(std::string("FATAL: error reading ") + what + " in file " + name + " (position " +
                           std::to_string(at) + ")",
                       StorageMismatch);
    }

    // The rest of the current line (its first LineLength characters) and its line feed.
    std::string RestOfLine()
    {
        std::string text;
        for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file))
            if (text.size() < LineLength) text += static_cast<char>(c);
        return text;
    }

    static bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r") == std::string::npos; }

    int Integer(const char* what, int at)
    {
        int value = 0;
        if (!ReadInt(file, value)) Fail(what, at);
        return value;
    }

    void Values(double* values, int count, const char* what)
    {
        for (int k = 1; k <= count; ++k) {
            if (std::fscanf(file, "%lf", &values[k]) != 1) Fail(what, position);
            CheckValue(reporter.log, FilePlace(name, 0) + ", position " + std::to_string(position), what, values[k],
                       ValueRange::Finite(), StorageMismatch);
        }
    }

    // The values end their line: a further value means a group of another size.
    void EndOfValues(const char* what)
    {
        if (!Blank(RestOfLine())) Fail(what, position);
    }

    void TracerLabel(int tracer, int slot)
    {
        ++position;
        if (Integer("tracer code", position) != tracer) Fail("tracer code", position);
        if (Integer("tributary index", position) != slot) Fail("tributary index", position);
        RestOfLine();
    }

    void SubChannels(const StoredSubChannels& s, int S)
    {
        for (int o = 1; o <= s.count; ++o) {
            ++position;
            Values(s.outflows + static_cast<long>(o) * (S + 2), S, "sub-channel outflows");
            int l = 0, label = 0, last = 0;
            const std::string rest = RestOfLine();
            if (ScanInts(rest.c_str(), " (wqtab[local tributary %d].Qaus[subchannel %d][1..%d])",
                         {&l, &label, &last}) != 3 ||
                l != s.channel || label != o || last != S)
                Fail("sub-channel label", position);
            ++position;
            Values(s.floodPlainShares + o - 1, 1, "sub-channel flood-plain share");
            const std::string share = RestOfLine();
            if (ScanInts(share.c_str(), " (wqtab[local tributary %d].qvzuq[subchannel %d])", {&l, &label}) != 2 ||
                l != s.channel || label != o)
                Fail("sub-channel label", position);
        }
    }

    void Riverflow(RiverflowTableEntry& entry, int tracers)
    {
        ++position;
        double flows[11] = {};
        Values(flows, tracers + 1, "river table values");
        std::copy(flows + 1, flows + tracers + 2, entry.flow_mm);
        RestOfLine();
        ++position;
        double values[3] = {};
        Values(values, 2, "river table values");
        entry.flowm3s = values[1];
        entry.speed = values[2];
        RestOfLine();
    }

    int position = 0;

private:
    const memory_handling& reporter;
    std::FILE* file;
    const std::string& name;
};

}  // namespace

void WriteStoredBlock(std::FILE* file, const StoredBlock& block)
{
    const int m = block.tracers, S = block.subIntervals;
    std::fprintf(file, "%d (routing subbasin with tributaries", block.code);
    for (int code : block.tributaryCodes) std::fprintf(file, " %d", code);
    std::fputc('\n', file);
    for (const StoredGroup& g : block.groups) {
        for (int t = 0; t <= m; ++t) {
            std::fprintf(file, g.inflow ? "%d %d (tracer/flow index and external inflow)\n"
                                        : "%d %d (tracer/flow index and tributary subbasin)\n",
                         t, g.slot);
            WriteValues(file, g.contents[t], g.valueCount);
            if (!g.inflow) std::fputc('\n', file);
        }
        if (g.inflow) std::fputc('\n', file);
        WriteSubChannels(file, g.subChannels, S);
        if (g.riverflow) {
            for (int t = 0; t <= m; ++t) std::fprintf(file, "%.17g ", g.riverflow->flow_mm[t]);
            std::fprintf(file, "(riverflow_table[%d].flow_mm[%d])\n", g.slot, m + 1);
            std::fprintf(file, "%.17g %.17g (riverflow_table[%d].flowm3s/speed\n", g.riverflow->flowm3s,
                         g.riverflow->speed, g.slot);
        }
    }
    std::fprintf(file, "%d (number of reservoirs)\n", static_cast<int>(block.reservoirs.size()));
    for (std::size_t r = 0; r < block.reservoirs.size(); ++r) {
        const StoredReservoir& reservoir = block.reservoirs[r];
        std::fprintf(file, "%.17g ", *reservoir.volume);
        for (int t = 1; t <= m; ++t) std::fprintf(file, "%.17g ", reservoir.concentrations[t]);
        std::fprintf(file, " (reservoir %d)\n", static_cast<int>(r) + 1);
    }
    std::fputs("\n\n", file);
}

void ReadStoredBlock(const memory_handling& reporter, std::FILE* file, const std::string& name,
                     const StoredBlock& block)
{
    BlockReader in(reporter, file, name);
    const int m = block.tracers, S = block.subIntervals;
    in.position = 1;
    if (in.Integer("subbasin code", 1) != block.code) in.Fail("subbasin code", 1);
    in.RestOfLine();
    for (const StoredGroup& g : block.groups) {
        for (int t = 0; t <= m; ++t) {
            in.TracerLabel(t, g.slot);
            in.Values(g.contents[t], g.valueCount, "channel contents");
            if (!g.inflow) in.EndOfValues("channel contents");
        }
        if (g.inflow) in.EndOfValues("channel contents");
        in.SubChannels(g.subChannels, S);
        if (g.riverflow) in.Riverflow(*g.riverflow, m);
    }
    const int count = in.Integer("reservoir code", in.position + 1);
    if (count != static_cast<int>(block.reservoirs.size())) in.Fail("reservoir code", in.position + 1);
    in.RestOfLine();
    for (const StoredReservoir& reservoir : block.reservoirs) {
        double values[11] = {};
        in.Values(values, m + 1, "reservoir values");
        *reservoir.volume = values[1];
        for (int t = 1; t <= m; ++t) reservoir.concentrations[t] = values[t + 1];
        in.RestOfLine();
    }
}

bool FindRoutingSection(std::FILE* file)
{
    char line[LineLength + 2];
    while (std::fgets(line, sizeof line, file)) {
        const bool complete = std::strchr(line, '\n') != nullptr;
        if (!complete && std::feof(file)) return false;
        if (std::strstr(line, "routing_model")) return true;
    }
    return false;
}

StoredBlock routingclass::StorageLayout()
{
    StoredBlock block;
    block.code = tgCode;
    block.tracers = tracerCount;
    block.subIntervals = nsub;
    for (int i = 1; i <= olCount; ++i) block.tributaryCodes.push_back(channels[i].code);
    const auto group = [&](int i, int slot, bool inflow) {
        WQTable& table = channels[i].table;
        StoredGroup g;
        g.slot = slot;
        g.inflow = inflow;
        for (int t = 0; t <= tracerCount; ++t) g.contents.push_back(flow[t][slot]);
        g.valueCount = nsub + table.storageElements;
        g.subChannels = {i, table.SubChannels(), table.Qaus.data(), table.qvzuq.data()};
        g.riverflow = !inflow && riverflowTable ? &riverflowTable[slot] : nullptr;
        block.groups.push_back(std::move(g));
    };
    for (int i = 1; i <= olCount + sumCount; ++i) {
        ChannelSlots(i, slotList);
        for (int slot : slotList) group(i, slot, false);
    }
    for (int i = olCount + sumCount + 1; i <= ChannelCount(); ++i) group(i, SlotOfChannel(i), true);
    for (size_t r = 1; r < reservoirs.size(); ++r)
        block.reservoirs.push_back({&reservoirs[r]->storedVolume, reservoirs[r]->concentrations});
    return block;
}
