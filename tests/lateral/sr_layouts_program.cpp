// Rain (but in step 4) on a tilted V of 21 x 24 cells in two subbasins for methods 2 and 6 (sub-steps of 10
// s, at most 10 head sweeps), with an evaporating tracer whose concentration varies over the raster,
// distributed over the processes of the run, on the threads OMP_NUM_THREADS gives. Every process writes the
// cell values of its own rows (heads, surface water, water handed to rivers, fluxes,
// velocities, the tracer's surface and river concentrations (method 6: without the river
// cells' water and tracer), "%.17g") to
// KELVO_SR_OUTPUT/cells/<method>_<rank>; rank 0 writes Qg of every step to
// KELVO_SR_OUTPUT/qg/<method> (water on lines 1.., the tracer on lines 101..). With
// KELVO_SR_SPLIT set the cells are dealt so that the processes share row 9: its columns 1-5
// on the first, 6-17 on the second, the rest on the third. sr_layouts.sh compares the layouts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/tracer_info.h"

#include "lateral/sr_v_catchment.h"
#include "support/mpi_world.h"

TEST(SurfaceRoutingLayouts, TiltedVCellValues)
{
    const char* target = std::getenv("KELVO_SR_OUTPUT");
    if (!target) GTEST_SKIP() << "KELVO_SR_OUTPUT not set";
    const std::string out = target;
    const int rank = kelvotest::WorldRank();
    if (rank == 0) {
        mkdir((out + "/cells").c_str(), 0755);
        mkdir((out + "/qg").c_str(), 0755);
    }
    const std::vector<long> quota =
        std::getenv("KELVO_SR_SPLIT") ? std::vector<long>{8 * 21 + 5, 12} : std::vector<long>{};
    for (int method : {2, 6}) {
        // The eastern plane a subbasin of its own without river cells: its water and tracer reach
        // the channel of the other.
        kelvotest::VCatchment v(out, true, 10, 24, {"_CONC_QD_1_", "_CONC_QI_1_"}, true, quota);
        std::vector<TracerInfo> tracers(2);
        tracers[1].name = "cl_";
        tracers[1].evaporating = 1;
        tracers[1].half_time = -9999.0;
        tracers[1].path = out + "/";
        tracers[1].statext = "txt";
        tracers[1].gridext = "asc";
        ASSERT_TRUE(v.Start(method, 10, 10, 10, 1, tracers.data())) << v.catchment->console.str();
        double** concQD = v.catchment->Grid("_CONC_QD_1_");
        double** concSurface = v.catchment->Grid("concstor_tracer_1_SiltingUpModel");
        std::vector<double> tracerQg;
        std::FILE* qg = rank == 0 ? std::fopen((out + "/qg/" + std::to_string(method)).c_str(), "w") : nullptr;
        for (int step = 1; step <= 5; ++step) {
            for (int r = v.catchment->ownFirst; r <= v.catchment->ownLast; ++r)
                for (int c = 1; c <= v.columns; ++c)
                    if (v.catchment->Own(r, c)) concQD[r][c] = 1.0 + (r * 3 + c) % 5;
            v.Step(step != 4 ? 1.8 : 0.0);  // a dry step between wet ones
            if (qg) std::fprintf(qg, "%d %.17g\n", step, v.module->GetQg()[0][1]);
            tracerQg.push_back(v.module->GetQg()[1][1]);
        }
        for (std::size_t i = 0; qg && i < tracerQg.size(); ++i) std::fprintf(qg, "%zu %.17g\n", 101 + i, tracerQg[i]);
        if (qg) std::fclose(qg);
        const std::string name = out + "/cells/" + std::to_string(method) + "_" + std::to_string(rank);
        std::FILE* cells = std::fopen(name.c_str(), "w");
        ASSERT_NE(cells, nullptr);
        SurfaceRoutingModule& m = *v.module;
        double** surface = v.catchment->Grid("SurfStorSiltingUp");
        double** direct = v.catchment->Grid("directflow");
        for (int r = v.catchment->ownFirst; r <= v.catchment->ownLast; ++r)
            for (int c = 1; c <= v.columns; ++c) {
                if (!v.catchment->Own(r, c)) continue;
                const bool river = c == v.half + 1;
                std::fprintf(cells, "%03d %03d %.17g %.17g %.17g", r, c, m.head[r][c], surface[r][c],
                             method == 6 && river ? 0.0 : direct[r][c]);
                for (int k = 0; k <= 8; ++k) std::fprintf(cells, " %.17g", m.fluxesStack[r][c][k]);
                for (int k = 0; k <= 9; ++k) std::fprintf(cells, " %.17g", m.velocityStack[r][c][k]);
                // Method 6 hands the river cells the tracer with the water, in shares of sums
                // over processes: left out as their water is.
                std::fprintf(cells, " %.17g %.17g", concSurface[r][c], river && method != 6 ? concQD[r][c] : 0.0);
                std::fprintf(cells, "\n");
            }
        std::fclose(cells);
        v.module->CloseModule(false);
    }
}
