// A flood wave through a channel of eight sub-channels whose peaks spread onto the flood
// plains, with a slow flood plain and a fast main channel and the reverse: the wave leaves
// with all its water and the mass of a tracer, and a warm start from the storage content file written in the middle of
// the wave continues the run bit for bit. Process 0 routes; the other processes only join.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "routing_module_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace flood_wave_mpi_test {

namespace {

using routingmodule::RoutingRun;

// Eight sub-channels (travel times from 9.1 h at the lowest to 1.8 h at the highest discharge),
// the main channel full at about 0.3 mm per step.
std::string Description(double kh, double kv)
{
    std::ostringstream text;
    text << "TG 2 (A = 40, AF = 1) OL 1 (kh = " << kh << ", kv = " << kv
         << ", Bh = 5, Bv = 50, Th = 0.5, Mh = 30, Mv = 20, I = 0.001, L = 3500, AE = 20)\n";
    return text.str();
}

// Runoff of subbasin 1 [mm per step]: a wave of 48 steps peaking at 2 mm, nothing before and
// after it.
double Wave(int step)
{
    if (step < 1 || step > 48) return 0.0;
    const double s = std::sin(3.14159265358979 * step / 49.0);
    return 2.0 * s * s * s;
}

// Concentration of the tracer in the runoff of subbasin 1.
double Concentration(int step) { return 5.0 + 3.0 * std::sin(step / 5.0); }

constexpr int Steps = 1000;
constexpr int Split = 30;

struct WaveRun {
    RoutingRun run;
    std::vector<double> outflow;  // per step: mm over the routing subbasin of 2 (40 km2)
    std::vector<double> concentration;  // per step: of the tracer in that outflow
    double largestShare = 0.0;    // flood-plain share of the water that entered a storage
    int subChannels = 0;

    // readCode and the directory of a stored file as the soil model hands them.
    void Start(double kh, double kv, int readCode, const std::string& from = "")
    {
        if (!from.empty()) run.settings.InitialStateDirectory = from.c_str();
        // Both start dry: the travel times of the stored wave are not those of the start runoff.
        TracerInfo salt;
        salt.name = "salt";
        salt.half_time = -9999.0;
        salt.path = run.directory;
        salt.statext = "stat";
        salt.statcode = 2001;
        run.SetTracers({salt});
        run.runoffData[0][1] = 0.0;
        ASSERT_EQ(run.Build(Description(kh, kv), "", 1, readCode), 0) << run.Log();
        run.module->ReadStorageContent("state.txt_0", readCode);
    }
    void Steps(int first, int last)
    {
        for (int step = first; step <= last; ++step) {
            run.runoffData[0][1] = Wave(step);
            run.runoffData[1][1] = Concentration(step);
            run.Step(step % 24);
            if (kelvotest::WorldRank() != 0) continue;
            outflow.push_back(run.module->Input()[0][2]);
            concentration.push_back(run.module->Input()[1][2]);
            const WQTable& table = run.module->RoutingSubbasins()[1]->channels[1].table;
            subChannels = table.SubChannels();
            for (int j = 1; j <= table.SubChannels(); ++j) largestShare = std::max(largestShare, table.qvzuq[j]);
        }
    }
    std::string StoredText()
    {
        run.module->DeleteModule();
        std::ifstream file(run.directory + "state.txt_0");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST(FloodWave, LeavesWithItsVolumeAndAWarmStartInItsMiddleContinuesBitForBit)
{
    for (const double kh : {2.0, 20.0}) {
        const double kv = 22.0 - kh;
        WaveRun whole, first, second;
        whole.Start(kh, kv, 2);
        whole.Steps(0, Steps - 1);
        first.Start(kh, kv, 2);
        first.Steps(0, Split - 1);
        const std::string stored = first.StoredText();
        second.Start(kh, kv, 1, first.run.directory);
        second.Steps(Split, Steps - 1);
        const std::string wholeEnd = whole.StoredText(), secondEnd = second.StoredText();
        if (kelvotest::WorldRank() != 0) continue;

        ASSERT_EQ(whole.subChannels, 8);
        EXPECT_GT(whole.largestShare, 0.3) << "the peaks reach the flood plains";
        double in = 0.0, out = 0.0, massIn = 0.0, massOut = 0.0;
        for (int step = 0; step < Steps; ++step) {
            in += Wave(step) * 20.0;  // mm * km2
            massIn += Wave(step) * 20.0 * Concentration(step);
            out += whole.outflow[step] * 40.0;
            massOut += whole.outflow[step] * 40.0 * whole.concentration[step];
        }
        EXPECT_NEAR(out, in, 1e-9 * in) << "kh " << kh << " kv " << kv;
        EXPECT_NEAR(massOut, massIn, 1e-9 * massIn) << "kh " << kh << " kv " << kv;

        EXPECT_NE(stored.find("].Qflood[subchannel 8]"), std::string::npos) << stored;
        ASSERT_EQ(second.outflow.size(), static_cast<size_t>(Steps - Split));
        for (int step = Split; step < Steps; ++step) {
            ASSERT_EQ(second.outflow[step - Split], whole.outflow[step]) << "step " << step << " kh " << kh;
            ASSERT_EQ(second.concentration[step - Split], whole.concentration[step]) << "step " << step;
        }
        EXPECT_EQ(secondEnd, wholeEnd);
    }
}

}  // namespace

}  // namespace flood_wave_mpi_test
}  // namespace
