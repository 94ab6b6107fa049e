// The plan curvature and two explicit sub-steps on 1 to 4 processes and with 1 and 4 threads
// give bit for bit the values of one serial pass over the whole raster made here from the
// cell functions.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstring>
#include <vector>

#include <mpi.h>

#include "lateral/sr_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace surface_routing_mpi_test {

using kelvotest::SharedTempDir;
using kelvotest::SurfaceCatchment;
using kelvotest::WorldRank;
using kelvotest::WorldSize;

namespace {

constexpr int Rows = 14, Columns = 10, Method = 3;
// Has to equal the cell size of the fixture's default terrain, since the reference computes slopes
// and curvature with it.
constexpr double L = 25.0;

// Gives 0 to 0.006 in steps of 0.001, dry cells included: row 1, column 3 has 14 % 7 = 0, row 2,
// column 1 has 13 % 7 = 6. It depends on row and column only, so every process can fill its own
// cells without asking the others.
double Depth(int r, int c) { return 0.001 * ((r * 5 + c * 3) % 7); }

// Values compared per cell: curvature, weights 0..8, velocities 0..9, fluxes 0..8.
constexpr int PerCell = 1 + 9 + 10 + 9;

// Results of the serial pass for the whole raster. w, v and f carry the state from one sub-step to
// the next, just as the module's stacks do.
struct Reference {
    std::vector<std::vector<double>> w, v, f;  // per cell index (r * (Columns + 1) + c)
    std::vector<double> curvature;
};

// Rows and columns count from 1, so row 0 and column 0 take up unused places: the last cell, row
// 14, column 10, is 14 * 11 + 10 = 164 of 165 entries.
int Cell(int r, int c) { return r * (Columns + 1) + c; }

// One serial sweep over the whole raster with the cell functions.
Reference SerialPasses(SurfaceCatchment& k, const std::vector<sr_flow::SurfaceLanduse>& landuses,
                       const sr_flow::FlowPathSettings& settings)
{
    const int cells = (Rows + 1) * (Columns + 1);
    Reference ref;
    ref.w.assign(cells, std::vector<double>(9, 0.0));
    ref.v.assign(cells, std::vector<double>(10, 0.0));
    ref.f.assign(cells, std::vector<double>(9, 0.0));
    double** zone = k.Grid("[zone_grid]");
    double** dem = k.Grid("[elevation_model]");
    std::vector<std::vector<double>> masked(Rows + 1, std::vector<double>(Columns + 1)), curv = masked;
    // The curvature function takes arrays of row pointers; these point into masked and curv, which
    // must not be resized while they are in use.
    std::vector<double*> mp(Rows + 1), cp(Rows + 1);
    for (int r = 0; r <= Rows; ++r) {
        mp[r] = masked[r].data();
        cp[r] = curv[r].data();
        // Elevations outside the catchment become nodata, so that they do not enter the curvature
        // of the cells along its border.
        for (int c = 1; c <= Columns && r >= 1; ++c) masked[r][c] = k.In(r, c) ? dem[r][c] : -9999.0;
    }
    sr_terrain::PlanCurvatureRaster(mp.data(), cp.data(), Rows, Columns, L, -9999.0);
    ref.curvature.assign(cells, 0.0);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) ref.curvature[Cell(r, c)] = curv[r][c];
    double** landuse = k.Grid("landuse1");
    double** depthRiver = k.Grid("river_depth");
    // The second pass builds on the w, v and f of the first. Within a pass a cell reads only its
    // own entries and fixed inputs of its neighbours, so the order of the cells does not matter.
    for (int i = 0; i < 2; ++i) {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!k.In(r, c)) continue;
                sr_terrain::Neighbourhood n;
                bool all = true;
                for (int d = 0; d <= 8; ++d) {
                    const int rr = r + sr_terrain::RowOffset[d], cc = c + sr_terrain::ColumnOffset[d];
                    n.exists[d] = rr >= 1 && rr <= Rows && cc >= 1 && cc <= Columns;
                    if (!n.exists[d]) {
                        all = false;
                        continue;
                    }
                    n.zonePositive[d] = zone[rr][cc] > 0;
                    n.zoneValid[d] = zone[rr][cc] != -9999.0;
                    // The cell itself (d = 0) is left out: only a neighbour that is missing or
                    // outside the catchment makes it a border cell.
                    if (d > 0 && !n.zonePositive[d]) all = false;
                    n.dem[d] = dem[rr][cc];
                    // Neighbours outside the catchment count as dry.
                    n.head[d] = (d == 0 || n.zonePositive[d]) ? Depth(rr, cc) : 0.0;
                }
                n.interior = r >= 2 && r < Rows && c >= 2 && c < Columns && all;
                n.river = depthRiver[r][c] > 0;
                const sr_terrain::SlopeAndDirection s = sr_terrain::ComputeSlopeAndDirection(n, L);
                int cls = s.cellClass;
                std::vector<double>& w = ref.w[Cell(r, c)];
                std::vector<double>& v = ref.v[Cell(r, c)];
                std::vector<double>& f = ref.f[Cell(r, c)];
                if (cls != sr_terrain::River) {
                    // DistributeFlowByAspect overwrites the weights, so the old ones are kept for
                    // the comparison with the new ones below.
                    const std::vector<double> old = w;
                    int main = static_cast<int>(v[0]);
                    sr_terrain::DistributeFlowByAspect(n, false, curv[r][c], cls, s.slope, s.aspect, w.data(), main);
                    v[0] = main;
                    v[9] = dem[r][c];
                    // Level 0 holds the outcome of comparing old and new weights. The first pass
                    // has no earlier weights to compare with, hence 0.
                    w[0] = i >= 1 ? sr_terrain::StableDirections(old.data(), w.data()) : 0;
                }
                if (!sr_flow::RecomputeVelocities(w[0], i, 5, Method)) {
                    // Without new velocities the cell keeps the fluxes of the pass before, and its
                    // total becomes the flux in the main direction v[0]; without a main direction
                    // the total stays as it was.
                    f[0] = v[0] > 0 ? f[static_cast<int>(v[0])] : f[0];
                    continue;
                }
                const int l = static_cast<int>(landuse[r][c]);
                // The date must be the one the test gives to UpdateSurfaceCover, as the cover of
                // cultivated land depends on it.
                const double cover = landuses[l].cultivation == 1
                                         ? k.landuse[l].ResidueCoverByDate(nullptr, 15, 6, 2020, 1, dem[r][c], r, c)
                                         : 0.5;
                sr_flow::FlowPathInput in{&n, Depth(r, c), cls, w.data(), static_cast<int>(v[0]), 0.9,
                                          {&landuses[l], cover, 0.0}};
                long calls = 0;
                f[0] = sr_flow::FlowPathStep(settings, in, v.data(), f.data(), calls);
            }
    }
    return ref;
}

}  // namespace

TEST(SurfaceRoutingLayouts, CurvatureAndExplicitPassesDoNotDependOnProcessesOrThreads)
{
    for (int threads : {1, 4}) {
        SharedTempDir dir;
        SurfaceCatchment catchment(dir.path(), Rows, Columns, true);
        int code = 0;
        auto module = catchment.Module(SurfaceCatchment::Section(1, Method), code);
        ASSERT_EQ(code, 0) << catchment.console.str();
        omp_set_num_threads(threads);
        // Only own cells are filled. At the border between two processes the passes also need the
        // neighbour's heads, which the reference takes from Depth directly.
        for (int r = catchment.ownFirst; r <= catchment.ownLast; ++r)
            for (int c = 1; c <= Columns; ++c)
                if (catchment.Own(r, c)) module->head[r][c] = Depth(r, c);
        // Must come before the passes, which use the cover in the flow resistance.
        module->UpdateSurfaceCover(15, 6, 2020);
        module->ExplicitPass(0, 0);
        module->ExplicitPass(1, 5);
        EXPECT_GT(module->ResistanceCalls(), 0);

        // Every process's own cells, row by row, gathered on process 0.
        std::vector<double> mine;
        for (int r = catchment.ownFirst; r <= catchment.ownLast; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!catchment.Own(r, c)) continue;
                // Row and column lead each record, so process 0 can find the reference cell
                // without knowing how the cells were shared out. A record has 2 + 29 = 31 values.
                mine.push_back(r);
                mine.push_back(c);
                mine.push_back(module->planCurvature[r][c]);
                for (int l = 0; l <= 8; ++l) mine.push_back(module->weightsStack[r][c][l]);
                for (int l = 0; l <= 9; ++l) mine.push_back(module->velocityStack[r][c][l]);
                for (int l = 0; l <= 8; ++l) mine.push_back(module->fluxesStack[r][c][l]);
            }
        const int size = WorldSize();
        int count = static_cast<int>(mine.size());
        std::vector<int> counts(size), offsets(size);
        // The processes own different numbers of cells, so process 0 needs the counts before it
        // can place the records: counts of 62 and 31 give the offsets 0 and 62.
        MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
        int total = 0;
        for (int p = 0; p < size; ++p) {
            offsets[p] = total;
            total += counts[p];
        }
        std::vector<double> all(WorldRank() == 0 ? total : 0);
        MPI_Gatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), offsets.data(), MPI_DOUBLE, 0,
                    MPI_COMM_WORLD);
        // Only process 0 has the records. The others go on with the next thread count, where they
        // must take part in the MPI calls again.
        if (WorldRank() != 0) continue;

        // Land use codes start at 1; entry 0 stays unused.
        std::vector<sr_flow::SurfaceLanduse> landuses(3);
        for (int l = 1; l <= 2; ++l) {
            const LanduseEntry& e = catchment.landuse[l];
            landuses[l].cultivation = e.GetSR_cultivation();
            landuses[l].strickler = e.GetSR_K_ST();
            e.GetSR_rough_coeff1(landuses[l].rough1[0], landuses[l].rough1[1], landuses[l].rough1[2]);
            e.GetSR_rough_coeff2(landuses[l].rough2[0], landuses[l].rough2[1], landuses[l].rough2[2]);
        }
        // These values must agree with what the module reads from Section(1, Method); any
        // difference shows up as differing bits.
        sr_flow::FlowPathSettings settings;
        settings.method = Method;
        settings.cellSize = L;
        settings.maxIterErrorVelocity = 0.000001;
        settings.maxIterStepsVelocity = 30;
        settings.minSubStep = 10;
        settings.maxSubStep = 600;
        settings.concentrationFactor = 1.0;
        settings.limits = {0.001, 0.0001, 20};
        const Reference ref = SerialPasses(catchment, landuses, settings);
        int compared = 0, moving = 0;
        for (std::size_t p = 0; p < all.size(); p += 2 + PerCell) {
            const int r = static_cast<int>(all[p]), c = static_cast<int>(all[p + 1]);
            const double* got = &all[p + 2];
            // The values must be joined in the order in which they were pushed into mine:
            // curvature, weights, velocities, fluxes.
            std::vector<double> expected{ref.curvature[Cell(r, c)]};
            expected.insert(expected.end(), ref.w[Cell(r, c)].begin(), ref.w[Cell(r, c)].end());
            expected.insert(expected.end(), ref.v[Cell(r, c)].begin(), ref.v[Cell(r, c)].end());
            expected.insert(expected.end(), ref.f[Cell(r, c)].begin(), ref.f[Cell(r, c)].end());
            // Bit for bit.
            EXPECT_EQ(std::memcmp(got, expected.data(), sizeof(double) * PerCell), 0) << "cell " << r << "," << c;
            // Index 1 + 9 + 10 = 20 is level 0 of the fluxes, the cell's total.
            if (got[1 + 9 + 10] > 0) ++moving;
            ++compared;
        }
        int inside = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) inside += catchment.In(r, c);
        // No catchment cell may be missing from the gathered records. The next check keeps the
        // test from passing on a raster where hardly any water moves.
        EXPECT_EQ(compared, inside);
        EXPECT_GT(moving, inside / 2);
        module->CloseModule(false);
    }
}

}  // namespace surface_routing_mpi_test
}  // namespace
