// The routing section of the storage content file: a warm start continues a run exactly, the
// file's names and warnings, the layout of a block and the refusal of a block that does not
// fit the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "framework/riverflow_table.h"
#include "routing/routing_storage.h"
#include "routing_module_fixture.h"
#include "support/test_files.h"

namespace {
namespace routing_storage_test {

namespace {

using routingmodule::Deep;
using routingmodule::Long;
using routingmodule::N;
using routingmodule::RoutingRun;
using routingmodule::Short;

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Channels, a SUMTRIB channel, an inflow channel behind an OL channel and a reservoir.
const std::string Descriptions = "TG 2 (A = 40, AF = 1) OL 1 " + Long + " ZL 1 = constant 3 " + Long +
                                 " SP 7 file = r7.txt V0 = 100000 C0 = 0\n"
                                 "TG 5 (A = 100, AF = 1) OL 2 " + Deep + " SUMTRIB 3&4 " + Long + "\n";
const std::string Rules = "[abstraction_rule_reservoir_7]\n2\n0 0\n1e6 20\n";

double Runoff(int step, int k) { return 0.4 + 0.3 * ((step * 7 + k * 3) % 5); }

// A run of the test's descriptions with a river table, stepped from step first to last.
struct StoredRun {
    RoutingRun run;
    std::vector<RiverflowTableEntry> rivers = std::vector<RiverflowTableEntry>(N + 1, RiverflowTableEntry{});
    std::vector<std::vector<double>> discharge;  // per step, subbasins 1..N
    // With irrigation: the records irrigation hands over, filled every step by demand.
    std::vector<IrrigationRecord> records;
    double (*demand)(int step, int k) = nullptr;  // mm over subbasin k

    // readCode and name as the soil model hands them; from: the directory of the stored file.
    void Start(int readCode, const char* name, int runoffStep, const std::string& from = "")
    {
        if (!from.empty()) run.settings.InitialStateDirectory = from.c_str();
        for (int k = 1; k <= N; ++k) run.runoffData[0][k] = Runoff(runoffStep, k);
        ASSERT_EQ(run.Build(Descriptions, "", 1, readCode, Rules), 0) << run.Log();
        if (demand) {
            records.assign(N + 1, IrrigationRecord{0, 0, 0, 0, 0});
            run.module->SetIrrigationRecord(records.data());
        }
        run.module->SetRiverflowTable(rivers.data());
        run.module->ReadStorageContent(name, readCode);
    }
    void Steps(int first, int last)
    {
        for (int step = first; step <= last; ++step) {
            for (int k = 1; k <= N; ++k) run.runoffData[0][k] = Runoff(step, k);
            // Irrigation served nothing from reservoirs (no demand where the reservoir is).
            if (demand)
                for (int k = 1; k <= N; ++k) {
                    records[k] = {1.0, demand(step, k), double(k), 0.2, 1.0};
                    run.module->GetMaxIrrigFromReservoirs()[0][k] = 0.0;
                }
            run.Step(step % 24);
            std::vector<double> q(N + 1);
            for (int k = 1; k <= N; ++k) q[k] = run.module->SimulatedDischarge(k);
            discharge.push_back(q);
        }
    }
};

// The whole run (steps 0 to 19) and its first half (steps 0 to 9), which is ended: the
// section the first half stored.
std::string WholeAndFirstHalf(StoredRun& whole, StoredRun& first)
{
    whole.Start(2, "state.txt_0", 0);
    whole.Steps(0, 19);
    first.Start(2, "state.txt_0", 0);
    first.Steps(0, 9);
    first.run.module->DeleteModule();
    return ReadText(first.run.directory + "state.txt_0");
}

TEST(RoutingStorage, WarmStartContinuesTheRunExactly)
{
    StoredRun whole, first, second;
    whole.Start(2, "state.txt_0", 0);
    whole.Steps(0, 19);
    first.Start(2, "state.txt_0", 0);
    first.Steps(0, 9);
    first.run.module->DeleteModule();
    ASSERT_TRUE(first.run.module->StorageFileCreated());

    second.Start(1, "state.txt_0", 9, first.run.directory);
    EXPECT_EQ(second.run.module->InitialRoutingCount(), 0);
    second.Steps(10, 19);
    for (int step = 10; step <= 19; ++step)
        for (int k = 1; k <= N; ++k)
            EXPECT_EQ(second.discharge[step - 10][k], whole.discharge[step][k]) << "step " << step << " subbasin " << k;
    for (int k = 1; k <= N; ++k) {
        EXPECT_EQ(second.rivers[k].flowm3s, whole.rivers[k].flowm3s) << k;
        EXPECT_EQ(second.rivers[k].flow_mm[0], whole.rivers[k].flow_mm[0]) << k;
        EXPECT_EQ(second.rivers[k].speed, whole.rivers[k].speed) << k;
    }
    // The discharge changed over the steps: the stored channels were not at rest.
    EXPECT_NE(whole.discharge[12][5], whole.discharge[17][5]);

    whole.run.module->DeleteModule();
    second.run.module->DeleteModule();
    const std::vector<std::string> wholeRows = Lines(ReadText(whole.run.directory + "r7.txt"));
    const std::vector<std::string> secondRows = Lines(ReadText(second.run.directory + "r7.txt"));
    ASSERT_GE(wholeRows.size(), 10u);
    ASSERT_GE(secondRows.size(), 10u);
    for (size_t i = 1; i <= 10; ++i) EXPECT_EQ(secondRows[secondRows.size() - i], wholeRows[wholeRows.size() - i]);
}

// Irrigation from the rivers of subbasin 1 (a tributary) and of subbasin 5 (an outlet) above
// what they carry: the water owed to the rivers at the end of the first half is stored, and
// the warm start takes it from the flow as the whole run does.
TEST(RoutingStorage, WarmStartKeepsTheIrrigationWaterOwedToTheRivers)
{
    const auto demand = [](int step, int k) { return step >= 3 && step <= 12 && (k == 1 || k == 5) ? 6.0 : 0.0; };
    StoredRun whole, first, second;
    for (StoredRun* r : {&whole, &first, &second}) r->demand = demand;
    const std::string stored = WholeAndFirstHalf(whole, first);
    const size_t label = stored.find("(irrigation water owed to the rivers [mm over the subbasin], subbasins 1..5)\n");
    ASSERT_NE(label, std::string::npos) << stored;
    std::istringstream owedValues(stored.substr(stored.find('\n', label) + 1));
    std::vector<double> owed(N + 1, 0.0);
    for (int k = 1; k <= N; ++k) owedValues >> owed[k];
    EXPECT_GT(owed[1], 0.0);
    EXPECT_GT(owed[5], 0.0);
    EXPECT_EQ(owed[3], 0.0);

    second.Start(1, "state.txt_0", 9, first.run.directory);
    second.Steps(10, 19);
    for (int step = 10; step <= 19; ++step)
        for (int k = 1; k <= N; ++k)
            EXPECT_EQ(second.discharge[step - 10][k], whole.discharge[step][k]) << "step " << step << " subbasin " << k;
    whole.run.module->DeleteModule();
    second.run.module->DeleteModule();
}

// Irrigation the rivers always give owes nothing: the section holds no line of water owed, and
// a warm start from it continues the run as one from the same section with a line of zeros
// (as runs wrote it while nothing was owed).
TEST(RoutingStorage, NothingOwedWritesNoLineAndAWarmStartReadsItAsZerosOwed)
{
    const auto demand = [](int step, int k) { return step >= 3 && (k == 1 || k == 5) ? 0.05 : 0.0; };
    StoredRun whole, first, without, zeros;
    for (StoredRun* r : {&whole, &first, &without, &zeros}) r->demand = demand;
    const std::string stored = WholeAndFirstHalf(whole, first);
    EXPECT_EQ(stored.find("owed"), std::string::npos) << stored;
    ASSERT_EQ(stored.substr(stored.size() - 2), "\n\n");
    {
        std::ofstream withZeros(zeros.run.directory + "state.txt_0");
        withZeros << stored.substr(0, stored.size() - 1)
                  << "(irrigation water owed to the rivers [mm over the subbasin], subbasins 1..5)\n0 0 0 0 0 \n\n\n";
    }
    without.Start(1, "state.txt_0", 9, first.run.directory);
    zeros.Start(1, "state.txt_0", 9, zeros.run.directory);
    without.Steps(10, 19);
    zeros.Steps(10, 19);
    for (int step = 10; step <= 19; ++step)
        for (int k = 1; k <= N; ++k) {
            EXPECT_EQ(without.discharge[step - 10][k], whole.discharge[step][k]) << "step " << step << " subbasin " << k;
            EXPECT_EQ(zeros.discharge[step - 10][k], whole.discharge[step][k]) << "step " << step << " subbasin " << k;
        }
    // The irrigation took water: the discharge differs from that of a run without it.
    StoredRun dry;
    dry.Start(2, "state.txt_0", 0);
    dry.Steps(0, 19);
    EXPECT_NE(whole.discharge, dry.discharge);
    for (StoredRun* r : {&whole, &without, &zeros, &dry}) r->run.module->DeleteModule();
}

// The soil model's name (with its process number) in the output directory; without a name
// "storage.ftz"; read code 2 reads nothing at the start, but the file is written at the end.
TEST(RoutingStorage, FileNamesAndWarningsOfTheWriting)
{
    {
        StoredRun named;
        named.Start(2, "state.txt_0", 0);  // nothing to read there: no failure
        named.run.module->DeleteModule();
        const std::string text = ReadText(named.run.directory + "state.txt_0");
        EXPECT_EQ(text.rfind("[routing_model]\n2 (routing subbasin with tributaries 1\n", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
    }
    {
        StoredRun unnamed;
        unnamed.Start(1, nullptr, 0);
        unnamed.run.module->DeleteModule();
        EXPECT_EQ(ReadText(unnamed.run.directory + "storage.ftz").rfind("[routing_model]\n", 0), 0u);
    }
    const struct {
        const char* name;
        std::string warning;
    } cases[] = {
        {nullptr, "couldn't open file /nonexistent-dir/storage.ftz \n(no filename was given or model version \n"
                  "doesn't support this feature or the current user has no write access)"},
        {"state.txt_0", "couldn't open file \"/nonexistent-dir/state.txt_0\" \n(model version doesn't support this "
                        "feature or write access error)"},
    };
    for (const auto& c : cases) {
        StoredRun run;
        run.Start(2, c.name, 0);
        run.run.module->DefaultOutputDirectory = "/nonexistent-dir/";
        run.run.module->DeleteModule();
        EXPECT_FALSE(run.run.module->StorageFileCreated());
        EXPECT_TRUE(run.run.Logged(c.warning)) << run.run.Log();
    }
}

TEST(RoutingStorage, MissingFileAndMissingSectionEndTheStart)
{
    StoredRun missing;
    missing.Start(2, "state.txt_0", 0);
    try {
        missing.run.module->ReadStorageContent("state.txt_0", 1);
        ADD_FAILURE() << "no failure";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 64);
    }
    EXPECT_TRUE(missing.run.Logged("error opening storage content file " + missing.run.directory + "state.txt_0"));

    for (const std::string& text : {std::string("[unsatzon_model]\n1 2 3\n"), std::string("x\n[routing_model]")}) {
        StoredRun run;
        run.Start(2, "state.txt_0", 0);
        kelvotest::WriteFile(run.run.directory + "state.txt_0", text);
        try {
            run.run.module->ReadStorageContent("state.txt_0", 3);
            ADD_FAILURE() << "no failure";
        } catch (const KelvoError& e) {
            EXPECT_EQ(e.code(), 71);
        }
        EXPECT_TRUE(run.run.Logged("error looking for the section routing_model in " + run.run.directory +
                                   "state.txt_0"))
            << run.run.Log();
    }
}

// A hand-made block: subbasin 4 with OL channels 2 and 3; channel 1 holds 23 values per
// tracer and two sub-channels of two sub-intervals (registers of 6 positions each), an inflow 7
// behind it and one reservoir.
struct Block {
    static constexpr int S = 2, K = 2, BlockLength = 6;
    int tracers;
    std::vector<std::vector<double>> contents, inflowContents;
    std::vector<double> main = std::vector<double>((K + 2) * (S + 2), 0.0), flood = main;
    std::vector<double> mainTracers, floodTracers, shares = std::vector<double>(K + 2, 0.0);
    std::vector<int> ends = std::vector<int>(K + 2, -1);
    RiverflowTableEntry river{};
    double volume = 0.0, concentrations[10] = {};
    StoredBlock block;

    explicit Block(int m) : tracers(m)
    {
        contents.assign(m + 1, std::vector<double>(24, 0.0));
        inflowContents.assign(m + 1, std::vector<double>(6, 0.0));
        mainTracers.assign((m + 1) * (K + 2) * (S + 2), -1.0);
        floodTracers = mainTracers;
        block.code = 4;
        block.tributaryCodes = {2, 3};
        block.tracers = m;
        block.subIntervals = S;
        const StoredSubChannels subChannels{1,           K,           BlockLength,   main.data(),  flood.data(),
                                            mainTracers.data(), floodTracers.data(), shares.data(), ends.data()};
        StoredGroup channel;
        channel.slot = 2;
        channel.valueCount = 23;
        for (auto& c : contents) channel.contents.push_back(c.data());
        channel.subChannels = subChannels;
        channel.riverflow = &river;
        StoredGroup inflow;
        inflow.slot = 7;
        inflow.inflow = true;
        inflow.valueCount = 5;
        for (auto& c : inflowContents) inflow.contents.push_back(c.data());
        inflow.subChannels = subChannels;
        inflow.subChannels.channel = 3;
        block.groups = {channel, inflow};
        block.reservoirs = {{&volume, concentrations}};
    }
    void Fill()
    {
        double x = 0.1;
        for (auto& c : contents)
            for (int k = 1; k <= 23; ++k) c[k] = x += 1.0 / 3.0;
        for (auto& c : inflowContents)
            for (int k = 1; k <= 5; ++k) c[k] = x += 0.7;
        for (int o = 1; o <= K; ++o) {
            for (int k = 1; k <= S; ++k) {
                main[o * (S + 2) + k] = 0.01 * (o + k) / 3.0;
                flood[o * (S + 2) + k] = 0.02 * (o + k) / 7.0;
                for (int t = 1; t <= tracers; ++t) {
                    mainTracers[(t * (K + 2) + o) * (S + 2) + k] = t + o / 3.0 + k;
                    floodTracers[(t * (K + 2) + o) * (S + 2) + k] = t + o / 7.0 + k;
                }
            }
            shares[o] = 0.1 * o;
            ends[o] = (o - 1) * BlockLength + S + o;
        }
        for (int t = 0; t <= tracers; ++t) river.flow_mm[t] = 0.3 + t;
        river.flowm3s = 2.0 / 7.0;
        river.speed = 0.9;
        volume = 123456.789;
        for (int t = 1; t <= tracers; ++t) concentrations[t] = t / 9.0;
    }
    std::string Written() const
    {
        std::FILE* file = std::tmpfile();
        WriteStoredBlock(file, block);
        std::rewind(file);
        std::string text;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }
    // Reads text; returns the code (0 without failure).
    int Read(const std::string& text, const MemoryHandling& reporter) const
    {
        std::FILE* file = std::tmpfile();
        std::fputs(text.c_str(), file);
        std::rewind(file);
        int code = 0;
        try {
            ReadStoredBlock(reporter, file, "state.txt_0", block);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        std::fclose(file);
        return code;
    }
};

TEST(RoutingStorage, BlockLayoutAndExactRoundTrip)
{
    Block written(1);
    written.Fill();
    const std::string text = written.Written();
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(lines[0], "4 (routing subbasin with tributaries 2 3");
    EXPECT_EQ(lines[1], "0 2 (tracer/flow index and tributary subbasin)");
    // 23 values: line feeds after the 10th, the 20th and the 23rd.
    for (int l = 2; l <= 4; ++l) {
        std::istringstream values(lines[l]);
        int count = 0;
        for (double v; values >> v;) ++count;
        EXPECT_EQ(count, l < 4 ? 10 : 3) << lines[l];
    }
    EXPECT_EQ(lines[5], "1 2 (tracer/flow index and tributary subbasin)");
    // Per sub-channel: the total outflow and the share, then both storages, the end position
    // and the tracer values of both storages.
    const char* subChannel[] = {" (wqtab[local tributary 1].Qaus[subchannel 1][1..2])",
                                " (wqtab[local tributary 1].qvzuq[subchannel 1])",
                                " (wqtab[local tributary 1].Qmain[subchannel 1][1..2])",
                                " (wqtab[local tributary 1].Qflood[subchannel 1][1..2])",
                                "3 (wqtab[local tributary 1].endIndex[subchannel 1])",
                                " (wqtab[local tributary 1].Cmain[subchannel 1][tracer 1][1..2])",
                                " (wqtab[local tributary 1].Cflood[subchannel 1][tracer 1][1..2])"};
    for (int l = 0; l < 7; ++l) EXPECT_NE(lines[9 + l].find(subChannel[l]), std::string::npos) << lines[9 + l];
    std::istringstream total(lines[9]);
    double first = 0.0;
    total >> first;
    EXPECT_EQ(first, written.main[4 + 1] + written.flood[4 + 1]);
    EXPECT_NE(lines[20].find("10 (wqtab[local tributary 1].endIndex[subchannel 2])"), std::string::npos) << lines[20];
    EXPECT_NE(lines[23].find("(riverflow_table[2].flow_mm[2])"), std::string::npos) << lines[23];
    EXPECT_NE(lines[24].find("(riverflow_table[2].flowm3s/speed"), std::string::npos);
    // The inflow's tracer values run on into the next label; its sub-channels carry its own
    // channel number.
    EXPECT_EQ(lines[25], "0 7 (tracer/flow index and external inflow)");
    EXPECT_NE(lines[26].find("1 7 (tracer/flow index and external inflow)"), std::string::npos) << lines[26];
    EXPECT_NE(lines[28].find("(wqtab[local tributary 3].Qaus[subchannel 1][1..2])"), std::string::npos);
    EXPECT_EQ(lines[42], "1 (number of reservoirs)");
    EXPECT_NE(lines[43].find(" (reservoir 1)"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), ")\n\n\n");

    Block read(1);
    MemoryHandling reporter;
    ASSERT_EQ(read.Read(text, reporter), 0);
    EXPECT_EQ(read.contents, written.contents);
    EXPECT_EQ(read.inflowContents, written.inflowContents);
    EXPECT_EQ(read.main, written.main);
    EXPECT_EQ(read.flood, written.flood);
    EXPECT_EQ(read.mainTracers, written.mainTracers);
    EXPECT_EQ(read.floodTracers, written.floodTracers);
    EXPECT_EQ(read.shares, written.shares);
    EXPECT_EQ(read.ends, written.ends);
    EXPECT_EQ(read.river.flow_mm[1], written.river.flow_mm[1]);
    EXPECT_EQ(read.river.flowm3s, written.river.flowm3s);
    EXPECT_EQ(read.river.speed, written.river.speed);
    EXPECT_EQ(read.volume, written.volume);
    EXPECT_EQ(read.concentrations[1], written.concentrations[1]);
}

// A file of the older layout carries per sub-channel only the total outflow and the flood-plain
// share of the last inflow: the total is split by that share; end positions and tracer values of
// the storages keep what the run set up.
TEST(RoutingStorage, OlderLayoutSplitsTheTotalOutflowByTheStoredShare)
{
    Block written(1);
    written.Fill();
    std::string older;
    const std::vector<std::string> newer = Lines(written.Written());
    for (const std::string& line : newer)
        if (line.find("].Qmain[") == std::string::npos && line.find("].Qflood[") == std::string::npos &&
            line.find("].endIndex[") == std::string::npos && line.find("].Cmain[") == std::string::npos &&
            line.find("].Cflood[") == std::string::npos)
            older += line + "\n";
    ASSERT_EQ(Lines(older).size(), newer.size() - 4 * 5);

    Block read(1);
    MemoryHandling reporter;
    ASSERT_EQ(read.Read(older, reporter), 0);
    EXPECT_EQ(read.contents, written.contents);
    EXPECT_EQ(read.shares, written.shares);
    for (int o = 1; o <= Block::K; ++o)
        for (int k = 1; k <= Block::S; ++k) {
            const int at = o * (Block::S + 2) + k;
            const double total = written.main[at] + written.flood[at];
            EXPECT_NEAR(read.flood[at], written.shares[o] * total, 1e-17) << o << " " << k;
            EXPECT_NEAR(read.main[at], (1.0 - written.shares[o]) * total, 1e-17) << o << " " << k;
            EXPECT_EQ(read.main[at] + read.flood[at], total);
        }
    EXPECT_EQ(read.ends, std::vector<int>(Block::K + 2, -1));
    EXPECT_EQ(read.mainTracers, std::vector<double>(read.mainTracers.size(), -1.0));
    EXPECT_EQ(read.volume, written.volume);
}

// The irrigation water owed to the rivers follows the blocks: it is read back exactly after
// the last block; a file without it (older, or of a run without irrigation) gives 0, also when
// another module's section follows; a missing, negative or infinite value is refused with 71.
TEST(RoutingStorage, IrrigationWaterOwedRoundTripsAndAnOlderFileOwesNothing)
{
    Block written(1);
    written.Fill();
    const std::vector<double> owed = {0.0, 0.1, 0.0, 2.0 / 3.0, 1e-300, 5.5, 0.0, 0.25, 1.0, 2.0, 3.0, 4.0, 7.0};
    const int n = static_cast<int>(owed.size()) - 1;
    std::FILE* out = std::tmpfile();
    WriteStoredBlock(out, written.block);
    WriteOwedIrrigation(out, owed.data(), n);
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
    std::fclose(out);
    const std::string blockText = written.Written();
    ASSERT_EQ(text.rfind(blockText, 0), 0u);
    EXPECT_EQ(Lines(text.substr(blockText.size()))[0],
              "(irrigation water owed to the rivers [mm over the subbasin], subbasins 1..12)");

    // Reads the block and then the water owed from text; the code of a refusal, 0 without.
    const auto read = [&](const std::string& stored, std::vector<double>& values) {
        Block block(1);
        std::FILE* file = std::tmpfile();
        std::fputs(stored.c_str(), file);
        std::rewind(file);
        MemoryHandling reporter;
        values.assign(n + 1, -1.0);
        int code = 0;
        try {
            ReadStoredBlock(reporter, file, "state.txt_0", block.block);
            ReadOwedIrrigation(reporter, file, "state.txt_0", values.data(), n);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        std::fclose(file);
        return code;
    };
    std::vector<double> values;
    ASSERT_EQ(read(text, values), 0);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(values[i], owed[i]) << i;
    ASSERT_EQ(read(text + "[snow_model]\n1 2 3\n", values), 0);
    EXPECT_EQ(values[3], owed[3]);

    const std::vector<double> nothing(n, 0.0);
    for (const std::string& older : {blockText, blockText + "[snow_model]\n1 (irrigation water owed to the rivers\n"}) {
        ASSERT_EQ(read(older, values), 0);
        EXPECT_EQ(std::vector<double>(values.begin() + 1, values.end()), nothing);
    }

    const std::string label = "subbasins 1..12)\n";
    const size_t valuesAt = text.find(label) + label.size();
    for (const char* bad : {"-0.5", "inf", "x"}) {
        std::string broken = text;
        broken.replace(valuesAt, broken.find(' ', valuesAt) - valuesAt, bad);
        EXPECT_EQ(read(broken, values), 71) << bad;
    }
    EXPECT_EQ(read(text.substr(0, valuesAt + 20), values), 71);
}

// The irrigation water available from the rivers and the outlet reservoirs for the next step
// follows the blocks (with the water owed before or after it): water and tracers are read back
// exactly; every line is written also when it holds nothing, so that a file without them
// (older) is told apart: nothing is available. A negative water value is refused with 71, a negative tracer
// concentration (an isotope's delta) is kept.
TEST(RoutingStorage, IrrigationAvailableRoundTripsAndAnOlderFileGivesNothing)
{
    constexpr int n = 3, m = 1;
    std::vector<std::vector<double>> rivers = {{0, 0.5, 0, 2.0 / 3.0}, {0, -7.25, -1, -3}};
    std::vector<std::vector<double>> reservoirs = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    const auto rows = [](std::vector<std::vector<double>>& v) {
        return std::vector<double*>{v[0].data(), v[1].data()};
    };
    const std::vector<double> owed = {0.0, 1.5, 0.0, 0.0};
    Block written(1);
    written.Fill();
    std::FILE* out = std::tmpfile();
    WriteStoredBlock(out, written.block);
    WriteOwedIrrigation(out, owed.data(), n);
    WriteIrrigationAllowance(out, rows(rivers).data(), rows(reservoirs).data(), m, n);
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
    std::fclose(out);
    const std::string blockText = written.Written();
    EXPECT_NE(
        text.find(
            "(irrigation water available from the outlet reservoirs for the next step, tracer/flow index 0"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            "(irrigation water available from the outlet reservoirs for the next step, tracer/flow index 1 "
            "[concentration], subbasins 1..3)\n0 0 0 \n"),
        std::string::npos);

    // Reads the block, the water owed and the water available; the code of a refusal, 0 without.
    std::vector<std::vector<double>> readRivers, readReservoirs;
    std::vector<double> readOwed;
    bool found = false;
    const auto read = [&](const std::string& stored) {
        Block block(1);
        std::FILE* file = std::tmpfile();
        std::fputs(stored.c_str(), file);
        std::rewind(file);
        MemoryHandling reporter;
        readRivers.assign(m + 1, std::vector<double>(n + 1, -1.0));
        for (std::vector<double>& row : readRivers) row[0] = 0.0;
        readReservoirs = readRivers;
        readOwed.assign(n + 1, -1.0);
        readOwed[0] = 0.0;
        int code = 0;
        try {
            ReadStoredBlock(reporter, file, "state.txt_0", block.block);
            const long start = std::ftell(file);
            ReadOwedIrrigation(reporter, file, "state.txt_0", readOwed.data(), n);
            found = ReadIrrigationAllowance(reporter, file, "state.txt_0", start, rows(readRivers).data(),
                                            rows(readReservoirs).data(), m, n);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        std::fclose(file);
        return code;
    };
    ASSERT_EQ(read(text), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(readRivers, rivers);
    EXPECT_EQ(readReservoirs, reservoirs);
    EXPECT_EQ(readOwed, owed);

    const std::string available = text.substr(text.find("(irrigation water available"));
    ASSERT_EQ(
        read(blockText + available +
             "(irrigation water owed to the rivers [mm over the subbasin], subbasins 1..3)\n0 1.5 0 \n\n"),
        0);
    EXPECT_TRUE(found);
    EXPECT_EQ(readRivers, rivers);
    EXPECT_EQ(readOwed, std::vector<double>({0.0, 0.0, 1.5, 0.0}));

    ASSERT_EQ(read(blockText + "[snow_model]\n"), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(readRivers, std::vector<std::vector<double>>(m + 1, std::vector<double>(n + 1, 0.0)));

    std::string negative = text;
    const std::string label = "index 0 [mm over the subbasin], subbasins 1..3)\n";
    negative.replace(negative.find(label) + label.size(), 3, "-0.5");
    EXPECT_EQ(read(negative), 71);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(RoutingStorage, BlocksThatDoNotFitTheRunAreRefusedWithTheirPosition)
{
    Block written(1);
    written.Fill();
    const std::string text = written.Written();
    const std::string inflowLabel = "(wqtab[local tributary 3].Qaus[subchannel 2][1..2])";
    const struct {
        std::string text;
        int readTracers;
        std::string message;
    } cases[] = {
        {Replaced(text, "4 (routing", "5 (routing"), 1, "subbasin code in file state.txt_0 (position 1)"},
        {text, 2, "tracer code in file state.txt_0 (position 4)"},
        {Replaced(text, "1 2 (tracer", "1 3 (tracer"), 1, "tributary index in file state.txt_0 (position 3)"},
        {Replaced(text, "1 (number of reservoirs)", "2 (number of reservoirs)"), 1,
         "reservoir code in file state.txt_0 (position 36)"},
        // An inflow block of the old layout: the sub-channel lines of channel 1.
        {Replaced(text, inflowLabel, "(wqtab[local tributary 1].Qaus[subchannel 2][1..2])"), 1,
         "sub-channel label in file state.txt_0 (position 29)"},
        // A channel with one storage element more in the file than in the run.
        {Replaced(text, "\n1 2 (tracer", " 0.5\n1 2 (tracer"), 1, "channel contents in file state.txt_0 (position 2)"},
        // End positions outside the register of their sub-channel (2..6 and 8..12).
        {Replaced(text, "\n3 (wqtab[local tributary 1].endIndex[subchannel 1])",
                  "\n7 (wqtab[local tributary 1].endIndex[subchannel 1])"),
         1, "sub-channel end position in file state.txt_0 (position 8)"},
        {Replaced(text, "\n10 (wqtab[local tributary 1].endIndex[subchannel 2])",
                  "\n7 (wqtab[local tributary 1].endIndex[subchannel 2])"),
         1, "sub-channel end position in file state.txt_0 (position 15)"},
        // A sub-channel of the newer layout without its end position: the next line's first
        // value, a fraction, is no end position (it was read as its whole part).
        {Replaced(text, "\n3 (wqtab[local tributary 1].endIndex[subchannel 1])\n", "\n"), 1,
         "sub-channel end position in file state.txt_0 (position 8)"},
    };
    for (const auto& c : cases) {
        kelvotest::LogCapture capture;
        MemoryHandling reporter;
        reporter.log = &capture.log;
        Block read(c.readTracers);
        EXPECT_EQ(read.Read(c.text, reporter), 71) << c.message;
        EXPECT_NE(capture.Console().find("error reading " + c.message), std::string::npos) << capture.Console();
    }
}


// Water stored in channels, reservoirs and the river table is never negative; a tracer's
// values are any finite numbers (its initial concentrations may be negative).
TEST(RoutingStorage, NegativeStoredWaterIsRefusedNegativeTracerValuesAreRead)
{
    const struct {
        const char* name;
        void (*change)(Block&);
        const char* message;  // "" when the block is read
    } cases[] = {
        {"channel contents", [](Block& b) { b.contents[0][5] = -1.0; }, "-1 is out of range for channel contents"},
        {"reservoir volume", [](Block& b) { b.volume = -5.0; }, "-5 is out of range for reservoir volume"},
        {"river velocity", [](Block& b) { b.river.speed = -0.5; }, "-0.5 is out of range for river table values"},
        {"river flow", [](Block& b) { b.river.flow_mm[0] = -0.25; }, "-0.25 is out of range for river table values"},
        {"tracer contents", [](Block& b) { b.contents[1][5] = -1.0; }, ""},
        {"tracer of a reservoir", [](Block& b) { b.concentrations[1] = -0.5; }, ""},
        {"tracer of the river", [](Block& b) { b.river.flow_mm[1] = -0.5; }, ""},
    };
    for (const auto& c : cases) {
        Block written(1);
        written.Fill();
        c.change(written);
        kelvotest::LogCapture capture;
        MemoryHandling reporter;
        reporter.log = &capture.log;
        Block read(1);
        EXPECT_EQ(read.Read(written.Written(), reporter), *c.message ? 71 : 0) << c.name << capture.Console();
        if (*c.message) {
            EXPECT_NE(capture.Console().find(c.message), std::string::npos) << c.name << capture.Console();
        } else {
            EXPECT_EQ(read.contents, written.contents) << c.name;
            EXPECT_EQ(read.concentrations[1], written.concentrations[1]) << c.name;
            EXPECT_EQ(read.river.flow_mm[1], written.river.flow_mm[1]) << c.name;
        }
    }
}

}  // namespace

}  // namespace routing_storage_test
}  // namespace
