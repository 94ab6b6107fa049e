/*
 * Saves the state of a routing subbasin as labelled text and restores it to the same places.
 * StorageLayout collects pointers into the live channel, flow and reservoir data; WriteStoredBlock
 * and ReadStoredBlock both walk that layout, so their order of lines has to stay the same.
 * BlockReader checks codes, slots and sub-channel labels on the way and ends the reading at the
 * first mismatch. The irrigation records stand outside the blocks and are recognised by their
 * label texts.
 */
#include "routing/routing_storage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "framework/integer_reading.h"
#include "framework/memory_handling.h"
#include "framework/owed_water.h"
#include "framework/riverflow_table.h"
#include "framework/value_range.h"
#include "routing/channels/routing_subbasin.h"

namespace {

constexpr int StorageMismatch = 71;
constexpr std::size_t LineLength = 1200;

// Entries count from 1 and a line holds ten values: 12 values make a line of ten and a line of
// two. With exactly ten, the line feed added by the caller leaves an empty line.
void WriteValues(std::FILE* file, const double* values, int count)
{
    for (int k = 1; k <= count; ++k) {
        std::fprintf(file, "%.17g ", values[k]);
        if (k % 10 == 0) std::fputc('\n', file);
    }
}

// Label patterns of the sub-channel lines; the first two alone make the older layout.
constexpr const char* TotalLabel = " (wqtab[local tributary %d].Qaus[subchannel %d][1..%d])";
// Each pattern serves fprintf when writing and ScanInts when reading, so changing its text makes
// files already stored unreadable.
constexpr const char* ShareLabel = " (wqtab[local tributary %d].qvzuq[subchannel %d])";
constexpr const char* MainLabel = " (wqtab[local tributary %d].Qmain[subchannel %d][1..%d])";
constexpr const char* FloodLabel = " (wqtab[local tributary %d].Qflood[subchannel %d][1..%d])";
constexpr const char* EndLabel = " (wqtab[local tributary %d].endIndex[subchannel %d])";
constexpr const char* MainTracerLabel = " (wqtab[local tributary %d].Cmain[subchannel %d][tracer %d][1..%d])";
constexpr const char* FloodTracerLabel = " (wqtab[local tributary %d].Cflood[subchannel %d][tracer %d][1..%d])";
// What tells a sub-channel of the newer layout: the line after its share.
constexpr const char* NewerLayoutMark = "].Qmain[subchannel ";

// Rows are S + 2 long while k runs from 1 to S. With S = 4, sub-channel 2 starts at 12 and its
// first value is at 13.
long OutflowAt(int o, int S) { return static_cast<long>(o) * (S + 2); }
// K + 2 sub-channel rows make one tracer's part. With K = 3 and S = 4, tracer 1 of sub-channel 2
// starts at (1 * 5 + 2) * 6 = 42.
long TracerAt(int t, int o, int K, int S) { return (static_cast<long>(t) * (K + 2) + o) * (S + 2); }

// Unlike WriteValues it never breaks the line, because the label has to follow the values on the
// same line.
void WriteLine(std::FILE* file, const double* values, int S)
{
    for (int k = 1; k <= S; ++k) std::fprintf(file, "%.17g ", values[k]);
}

// Per sub-channel: the total outflow and the flood-plain share (the older layout), then the
// outflows of both storages, the end position and the tracer values of both storages.
void WriteSubChannels(std::FILE* file, const StoredSubChannels& s, int S, int m)
{
    const int l = s.channel;
    for (int o = 1; o <= s.count; ++o) {
        const double* main = s.mainOutflows + OutflowAt(o, S);
        const double* flood = s.floodOutflows + OutflowAt(o, S);
        // The sum repeats what the two outflow lines below hold. It keeps the first two lines
        // equal to the older layout, and the reader replaces it when the separate outflows follow.
        for (int k = 1; k <= S; ++k) std::fprintf(file, "%.17g ", main[k] + flood[k]);
        std::fprintf(file, TotalLabel, l, o, S);
        std::fprintf(file, "\n%.17g", s.floodPlainShares[o]);
        std::fprintf(file, ShareLabel, l, o);
        std::fputc('\n', file);
        // This line has to come directly after the share, since NextLineHolds looks only there to
        // tell the two layouts apart.
        WriteLine(file, main, S);
        std::fprintf(file, MainLabel, l, o, S);
        std::fputc('\n', file);
        WriteLine(file, flood, S);
        std::fprintf(file, FloodLabel, l, o, S);
        std::fprintf(file, "\n%d", s.endIndex[o]);
        std::fprintf(file, EndLabel, l, o);
        std::fputc('\n', file);
        for (int t = 1; t <= m; ++t) {
            WriteLine(file, s.mainConcentrations + TracerAt(t, o, s.count, S), S);
            std::fprintf(file, MainTracerLabel, l, o, t, S);
            std::fputc('\n', file);
            WriteLine(file, s.floodConcentrations + TracerAt(t, o, s.count, S), S);
            std::fprintf(file, FloodTracerLabel, l, o, t, S);
            std::fputc('\n', file);
        }
    }
}

// Reading of one block: the position counts the labelled lines read so far.
class BlockReader {
public:
    // reporter and name are kept as references, so both have to outlive the reader.
    BlockReader(const MemoryHandling& reporter, std::FILE* file, const std::string& name)
        : reporter(reporter), file(file), name(name)
    {
    }

    // Callers go on without a return after Fail, which relies on Fatal never coming back.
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
        // Characters beyond LineLength are still consumed, so the next read begins on the
        // following line even after an overlong one.
        for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file))
            if (text.size() < LineLength) text += static_cast<char>(c);
        return text;
    }

    // The carriage return counts as blank, so lines ended by "\r\n" pass EndOfValues too.
    static bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r") == std::string::npos; }

    int Integer(const char* what, int at)
    {
        int value = 0;
        std::string token;
        if (!ReadWholeInt(file, value, token)) Fail(what, at);
        return value;
    }

    // Values stored as numbers that fill their words ("1,5" and "nan" are refused, naming the
    // text read) within range. Water (volumes, flows, velocities) is never negative; a tracer's
    // values are any finite numbers, as its initial concentrations may be.
    void Values(double* values, int count, const char* what, const ValueRange& range = ValueRange::Finite())
    {
        // Entries 1..count are filled, so the caller passes the address one place before its first
        // target. Neither the position nor the rest of the line is advanced here.
        const std::string place = FilePlace(name, 0) + ", position " + std::to_string(position);
        for (int k = 1; k <= count; ++k)
            values[k] = ReadRangedValue(reporter.log, file, place, what, range, StorageMismatch);
    }

    // The values end their line: a further value means a group of another size.
    void EndOfValues(const char* what)
    {
        if (!Blank(RestOfLine())) Fail(what, position);
    }

    void TracerLabel(int tracer, int slot)
    {
        // The position moves on before the numbers are read, so a failure names this line. Only
        // the two numbers are compared; the words behind them are skipped.
        ++position;
        if (Integer("tracer code", position) != tracer) Fail("tracer code", position);
        if (Integer("tributary index", position) != slot) Fail("tributary index", position);
        RestOfLine();
    }

    // The rest of the line is the label of pattern with the integers expected.
    void Label(const char* pattern, std::initializer_list<int> expected)
    {
        const std::string rest = RestOfLine();
        // Four places are enough for the longest patterns, those of the tracer lines with channel,
        // sub-channel, tracer and S.
        int values[4] = {};
        const int count = static_cast<int>(expected.size());
        if (ScanInts(rest.c_str(), pattern, {&values[0], &values[1], &values[2], &values[3]}) != count ||
            !std::equal(expected.begin(), expected.end(), values))
            Fail("sub-channel label", position);
    }

    // Whether the next line holds text; the reading position stays where it was.
    bool NextLineHolds(const char* text)
    {
        const long at = std::ftell(file);
        // The look ahead needs a file that can be repositioned; anything else ends here.
        if (at < 0) Fail("sub-channel label", position);
        std::string line;
        for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) line += static_cast<char>(c);
        // A successful fseek also clears the end-of-file state, so looking past the last line does
        // not disturb later reads.
        if (std::fseek(file, at, SEEK_SET) != 0) Fail("sub-channel label", position);
        return line.find(text) != std::string::npos;
    }

    // The layout is decided anew for each sub-channel: total and share are read first, and the
    // line after them shows whether more follows.
    void SubChannels(const StoredSubChannels& s, int S, int m)
    {
        const int l = s.channel;
        for (int o = 1; o <= s.count; ++o) {
            double* main = s.mainOutflows + OutflowAt(o, S);
            double* flood = s.floodOutflows + OutflowAt(o, S);
            ++position;
            // The total goes into the main-channel places for the time being; it is either split
            // below or overwritten by the Qmain line.
            Values(main, S, "sub-channel outflows", ValueRange::NonNegative());
            Label(TotalLabel, {l, o, S});
            ++position;
            Values(s.floodPlainShares + o - 1, 1, "sub-channel flood-plain share");
            Label(ShareLabel, {l, o});
            if (!NextLineHolds(NewerLayoutMark)) {
                // The older layout: the total outflow is split by the share of the last inflow.
                const double share = s.floodPlainShares[o];
                for (int k = 1; k <= S; ++k) {
                    // The flood part has to be taken before main[k] is reduced. A total of 10 with
                    // a share of 0.3 gives 3 for the flood plain and leaves 7 in the main channel.
                    flood[k] = share * main[k];
                    main[k] -= flood[k];
                }
                continue;
            }
            ++position;
            Values(main, S, "sub-channel outflows", ValueRange::NonNegative());
            Label(MainLabel, {l, o, S});
            ++position;
            Values(flood, S, "sub-channel outflows", ValueRange::NonNegative());
            Label(FloodLabel, {l, o, S});
            ++position;
            const int end = Integer("sub-channel end position", position);
            // The S positions ending at end have to lie within the sub-channel's own part of the
            // register. With blockLength 20 and S = 4, sub-channel 2 accepts 24 to 40. The check
            // comes before the value is stored.
            if (end < (o - 1) * s.blockLength + S || end > o * s.blockLength) Fail("sub-channel end position", position);
            s.endIndex[o] = end;
            Label(EndLabel, {l, o});
            for (int t = 1; t <= m; ++t) {
                ++position;
                Values(s.mainConcentrations + TracerAt(t, o, s.count, S), S, "sub-channel tracer values");
                Label(MainTracerLabel, {l, o, t, S});
                ++position;
                Values(s.floodConcentrations + TracerAt(t, o, s.count, S), S, "sub-channel tracer values");
                Label(FloodTracerLabel, {l, o, t, S});
            }
        }
    }

    void Riverflow(RiverflowTableEntry& entry, int tracers)
    {
        ++position;
        // Values fills from index 1, so the water lands in flows[1] and the tracers in flows[2]
        // onwards; the copy moves them to flow_mm[0..tracers]. Eleven places allow at most nine
        // tracers.
        double flows[11] = {};
        Values(flows, 1, "river table values", ValueRange::NonNegative());
        Values(flows + 1, tracers, "river table values");
        std::copy(flows + 1, flows + tracers + 2, entry.flow_mm);
        // The labels of both river lines are skipped without comparison; only the number and order
        // of the values matter.
        RestOfLine();
        ++position;
        double values[3] = {};
        Values(values, 2, "river table values", ValueRange::NonNegative());
        entry.flowm3s = values[1];
        entry.speed = values[2];
        RestOfLine();
    }

    // Accessible from outside because ReadStoredBlock sets it to 1 for the subbasin line and
    // reports the reservoir count one further.
    int position = 0;

private:
    const MemoryHandling& reporter;
    std::FILE* file;
    const std::string& name;
};

}  // namespace

void WriteStoredBlock(std::FILE* file, const StoredBlock& block)
{
    const int m = block.tracers, S = block.subIntervals;
    std::fprintf(file, "%d (routing subbasin with tributaries", block.code);
    // These codes only inform whoever looks at the file, since ReadStoredBlock skips the rest of
    // this line.
    for (int code : block.tributaryCodes) std::fprintf(file, " %d", code);
    std::fputc('\n', file);
    for (const StoredGroup& g : block.groups) {
        for (int t = 0; t <= m; ++t) {
            std::fprintf(file, g.inflow ? "%d %d (tracer/flow index and external inflow)\n"
                                        : "%d %d (tracer/flow index and tributary subbasin)\n",
                         t, g.slot);
            WriteValues(file, g.contents[t], g.valueCount);
            // A tributary group ends the line after each tracer, while in an inflow group the next
            // tracer's numbers may follow on the same line and one line feed closes the group.
            // ReadStoredBlock calls EndOfValues at the matching places.
            if (!g.inflow) std::fputc('\n', file);
        }
        if (g.inflow) std::fputc('\n', file);
        WriteSubChannels(file, g.subChannels, S, m);
        if (g.riverflow) {
            for (int t = 0; t <= m; ++t) std::fprintf(file, "%.17g ", g.riverflow->flow_mm[t]);
            std::fprintf(file, "(riverflow_table[%d].flow_mm[%d])\n", g.slot, m + 1);
            std::fprintf(file, "%.17g %.17g (riverflow_table[%d].flowm3s/speed\n", g.riverflow->flowm3s,
                         g.riverflow->speed, g.slot);
        }
    }
    // The count is written even when it is 0, because the reader compares it with its own layout
    // before it reads any reservoir.
    std::fprintf(file, "%d (number of reservoirs)\n", static_cast<int>(block.reservoirs.size()));
    for (std::size_t r = 0; r < block.reservoirs.size(); ++r) {
        const StoredReservoir& reservoir = block.reservoirs[r];
        std::fprintf(file, "%.17g ", *reservoir.volume);
        for (int t = 1; t <= m; ++t) std::fprintf(file, "%.17g ", reservoir.concentrations[t]);
        std::fprintf(file, " (reservoir %d)\n", static_cast<int>(r) + 1);
    }
    std::fputs("\n\n", file);
}

// The block is const, but its pointers lead to the live state, which is overwritten value by value
// as the reading proceeds.
void ReadStoredBlock(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                     const StoredBlock& block)
{
    BlockReader in(reporter, file, name);
    const ValueRange water = ValueRange::NonNegative();
    const int m = block.tracers, S = block.subIntervals;
    in.position = 1;
    if (in.Integer("subbasin code", 1) != block.code) in.Fail("subbasin code", 1);
    in.RestOfLine();
    for (const StoredGroup& g : block.groups) {
        for (int t = 0; t <= m; ++t) {
            in.TracerLabel(t, g.slot);
            // Index 0 is the water and may not be negative; the tracers may take any finite value.
            in.Values(g.contents[t], g.valueCount, "channel contents", t == 0 ? water : ValueRange::Finite());
            if (!g.inflow) in.EndOfValues("channel contents");
        }
        if (g.inflow) in.EndOfValues("channel contents");
        in.SubChannels(g.subChannels, S, m);
        if (g.riverflow) in.Riverflow(*g.riverflow, m);
    }
    const int count = in.Integer("reservoir code", in.position + 1);
    if (count != static_cast<int>(block.reservoirs.size())) in.Fail("reservoir code", in.position + 1);
    in.RestOfLine();
    for (const StoredReservoir& reservoir : block.reservoirs) {
        // The volume is at index 1 and tracer t at t + 1, so with two tracers the concentrations
        // come from values[2] and values[3].
        double values[11] = {};
        in.Values(values, 1, "reservoir volume", water);
        in.Values(values + 1, m, "reservoir values");
        *reservoir.volume = values[1];
        for (int t = 1; t <= m; ++t) reservoir.concentrations[t] = values[t + 1];
        in.RestOfLine();
    }
}

namespace {
constexpr const char* OwedLabel = "(irrigation water owed to the rivers [mm over the subbasin], subbasins 1..";
}  // namespace

void WriteOwedIrrigation(std::FILE* file, const double* owed, int n) { WriteOwedWater(file, OwedLabel, owed, n); }

void ReadOwedIrrigation(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                        double* owed, int n)
{
    ReadOwedWater(reporter, file, name, OwedLabel, "irrigation water owed", owed, n);
}

namespace {
// Writer and reader both build their label here, so the texts cannot drift apart. Source and index
// together make each label distinct.
std::string AllowanceLabel(bool rivers, int t)
{
    return std::string("(irrigation water available from the ") + (rivers ? "rivers" : "outlet reservoirs") +
           " for the next step, tracer/flow index " + std::to_string(t) +
           (t == 0 ? " [mm over the subbasin]" : " [concentration]") + ", subbasins 1..";
}
}  // namespace

void WriteIrrigationAllowance(std::FILE* file, double* const* rivers, double* const* reservoirs, int m, int n)
{
    // This makes 2 * (m + 1) records: with two tracers, three for the rivers and then three for
    // the outlet reservoirs.
    for (const bool fromRivers : {true, false})
        for (int t = 0; t <= m; ++t)
            WriteOwedWater(file, AllowanceLabel(fromRivers, t), (fromRivers ? rivers : reservoirs)[t], n,
                           true);
}

bool ReadIrrigationAllowance(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                             long start, double** rivers, double** reservoirs, int m, int n)
{
    bool found = true;
    for (const bool fromRivers : {true, false})
        for (int t = 0; t <= m; ++t) {
            // Each search starts again from start, so a missing record or another order of the
            // records does not affect the next search.
            std::fseek(file, start, SEEK_SET);
            const bool line =
                ReadOwedWater(reporter, file, name, AllowanceLabel(fromRivers, t),
                              "irrigation water available", (fromRivers ? rivers : reservoirs)[t], n,
                              t == 0 ? ValueRange::NonNegative() : ValueRange::Finite());
            // Only the two water records decide the result, and both have to be there. The reading
            // comes before this test, so false can still mean that some arrays were filled.
            if (t == 0) found = found && line;
        }
    return found;
}

bool FindRoutingSection(std::FILE* file)
{
    // Room for LineLength characters, the line feed and the closing null. A longer line arrives in
    // pieces, and only a piece that reaches the end of the file counts as the end.
    char line[LineLength + 2];
    while (std::fgets(line, sizeof line, file)) {
        const bool complete = std::strchr(line, '\n') != nullptr;
        if (!complete && std::feof(file)) return false;
        if (std::strstr(line, "routing_model")) return true;
    }
    return false;
}

// The layout owns none of the values it points to, so it has to be used before the channel tables,
// flow arrays or reservoirs are resized or released.
StoredBlock RoutingSubbasin::StorageLayout()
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
        // The order has to follow the members of StoredSubChannels. Five of the pointers have the
        // same type, so the compiler would not notice two of them swapped.
        g.subChannels = {i,
                         table.SubChannels(),
                         nsub + table.largestDelta,
                         table.Qmain.data(),
                         table.Qflood.data(),
                         table.Cmain.data(),
                         table.Cflood.data(),
                         table.qvzuq.data(),
                         table.endIndex.data()};
        // Without an entry both river lines are left out, so the storing and the reading run have
        // to agree on having a river table.
        g.riverflow = !inflow && riverflowTable ? &riverflowTable[slot] : nullptr;
        block.groups.push_back(std::move(g));
    };
    for (int i = 1; i <= olCount + sumCount; ++i) {
        ChannelSlots(i, slotList);
        // A channel with several slots gives several groups that share the same sub-channel
        // pointers; those states are written once per slot, and on reading the last copy stays.
        for (int slot : slotList) group(i, slot, false);
    }
    for (int i = olCount + sumCount + 1; i <= ChannelCount(); ++i) group(i, SlotOfChannel(i), true);
    // Entry 0 is passed over, so the reservoir number printed in the file equals the index in
    // reservoirs.
    for (size_t r = 1; r < reservoirs.size(); ++r)
        block.reservoirs.push_back({&reservoirs[r]->storedVolume, reservoirs[r]->concentrations});
    return block;
}
