// The slide pass of the snow model, with its terrain prepared once and its cells laid out in
// the order of processing, against a direct reference: cells taken one by one from the
// highest down (ties: the later cell in row-by-row order first), each moving its snow,
// serving its neighbours and the storages settled afterwards. Random terrain with three
// zones, holes, many equal elevations, zero and full capacities, glacier shares outside 0..1;
// every grid must come out bit for bit the same, over several steps with one plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "snow/snow_slide_grids.h"
#include "snow/snow_slides.h"
#include "support/test_grid.h"

namespace {
namespace snow_slide_plan_test {

namespace {

using kelvotest::Grid;
constexpr double Nodata = -9999.0;
// Two sizes that differ, so swapped rows and columns would show.
constexpr int Rows = 19, Columns = 23;

// The raster of one case: the terrain, and the storages and slide grids of a step.
struct Terrain {
    // The grids are used from index 1 to Rows and 1 to Columns, as the loops below do.
    Grid zone{Rows, Columns, 0.0}, elevation{Rows, Columns, 0.0}, glacier{Rows, Columns, 0.0};
    // Shares of the moving snow for the four neighbours.
    Grid north{Rows, Columns, 0.0}, west{Rows, Columns, 0.0}, east{Rows, Columns, 0.0},
        south{Rows, Columns, 0.0};
    // The capacity is the most snow a cell can take as deposition; the two order grids together
    // hold the list of cells from the highest down.
    Grid slope{Rows, Columns, 0.0}, capacity{Rows, Columns, 0.0}, orderRow{Rows, Columns, 0.0},
        orderColumn{Rows, Columns, 0.0};
    // The same seed gives the same terrain, which the refusal test uses when it builds Terrain(7)
    // several times.
    explicit Terrain(unsigned seed)
    {
        std::mt19937 random(seed);
        // Both helpers capture the generator by reference, so all draws come from one sequence.
        // Adding or moving a draw changes the terrain from there on.
        const auto uniform = [&](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random);
        };
        const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
        std::vector<CellElevationRecord> cells;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                // About one cell in ten is a hole. The others get 1, plus 1 right of column 11,
                // plus 1 below row 12: (5,5) is zone 1, (5,20) and (15,5) are zone 2, (15,20) is
                // zone 3.
                zone.cells[r][c] = pick(10) == 0 ? Nodata : 1.0 + (c > Columns / 2) + (r > 2 * Rows / 3);
                if (r == 2 && (c == 2 || c == 3)) zone.cells[r][c] = 1.0;  // cells the refusal cases bend
                // Few distinct heights, so that many cells tie.
                elevation.cells[r][c] = 2000.0 + 10.0 * pick(6);
                // A quarter of the shares is 0 and the four do not add up to 1, so the slides have
                // to scale them by their sum.
                for (Grid* share : {&north, &west, &east, &south})
                    share->cells[r][c] = pick(4) == 0 ? 0.0 : uniform(0, 1);
                // With the least slide slope of 30 used below, cells between 20 and 30 release no
                // snow of their own but still pass on what reaches them.
                slope.cells[r][c] = uniform(20.0, 45.0);
                const int kind = pick(4);
                // A quarter of the cells can keep nothing, a quarter never fills up, and the rest
                // fills after at most 2 mm.
                capacity.cells[r][c] = kind == 0 ? 0.0 : kind == 1 ? 1e9 : uniform(0.0, 2.0);
                // Half of the cells have no glacier; the range for the others runs past 0 and 1 on
                // purpose, so that clamping is exercised at both ends.
                glacier.cells[r][c] = pick(2) == 0 ? 0.0 : uniform(-0.3, 1.3);
                // Holes stay out of the list, so it has exactly as many entries as there are
                // catchment cells.
                if (zone.cells[r][c] != Nodata) cells.push_back({r, c, elevation.cells[r][c]});
            }
        const std::vector<CellElevationRecord> order = HighestFirst(cells);
        std::size_t i = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                if (zone.cells[r][c] != Nodata) {
                    // The list is written into the catchment cells row by row: the n-th such cell
                    // holds the position of the n-th highest cell, not its own rank.
                    orderRow.cells[r][c] = order[i].row;
                    // The index moves on here, after both halves of an entry are stored, so row
                    // and column belong to the same cell.
                    orderColumn.cells[r][c] = order[i++].column;
                }
    }
};

// The storages a step changes and the slide grids it writes. Two states with the same seed start
// out equal, so one can go through the plan and the other through the reference.
struct State {
    Grid total{Rows, Columns, 0.0}, liquid{Rows, Columns, 0.0}, solid{Rows, Columns, 0.0};
    Grid glacierTotal{Rows, Columns, 0.0}, glacierLiquid{Rows, Columns, 0.0},
        glacierSolid{Rows, Columns, 0.0};
    // Filled with 5 rather than 0, so a step that did not reset these grids would give different
    // results.
    Grid input{Rows, Columns, 5.0}, mobile{Rows, Columns, 5.0}, deposition{Rows, Columns, 5.0};
    State(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> depth(0.0, 300.0);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                // A third of the cells without snow, a third of them with snow on the glacier part only.
                const int kind = static_cast<int>(random() % 3);
                // Kind 0 has no snow outside the glacier, kind 1 none on it, and kind 2 has snow
                // on both parts.
                total.cells[r][c] = kind == 0 ? 0.0 : depth(random);
                liquid.cells[r][c] = 0.1 * total.cells[r][c];
                // Taken as the difference, so that liquid and solid belong to the same total.
                solid.cells[r][c] = total.cells[r][c] - liquid.cells[r][c];
                glacierTotal.cells[r][c] = kind == 1 ? 0.0 : depth(random);
                glacierLiquid.cells[r][c] = 0.2 * glacierTotal.cells[r][c];
                glacierSolid.cells[r][c] = glacierTotal.cells[r][c] - glacierLiquid.cells[r][c];
            }
    }
    // Hands out the row pointers of both objects without copying, so the state and the terrain
    // must outlive the result, and a slide step writes straight into this state. Without glaciers
    // the glacier pointers keep the initial values of SlideGrids.
    SlideGrids Grids(const Terrain& t, bool withGlacier)
    {
        SlideGrids g;
        g.zone = t.zone.cells;
        g.total = total.cells;
        g.liquid = liquid.cells;
        g.solid = solid.cells;
        if (withGlacier) {
            g.glacierFraction = t.glacier.cells;
            g.glacierTotal = glacierTotal.cells;
            g.glacierLiquid = glacierLiquid.cells;
            g.glacierSolid = glacierSolid.cells;
        }
        // The order north, west, east, south must match the offsets dr and dc in ReferenceSlides.
        g.fraction[0] = t.north.cells;
        g.fraction[1] = t.west.cells;
        g.fraction[2] = t.east.cells;
        g.fraction[3] = t.south.cells;
        g.slope = t.slope.cells;
        g.maxDeposition = t.capacity.cells;
        g.orderRow = t.orderRow.cells;
        g.orderColumn = t.orderColumn.cells;
        g.inputMass = input.cells;
        g.mobileMass = mobile.cells;
        g.deposition = deposition.cells;
        return g;
    }
};

// The glacier share of a cell, limited to 0..1: -0.3 counts as 0 and 1.3 as 1. Without glacier
// grids it is 0, which also keeps the settling away from the null glacier pointers.
double Clamped(const SlideGrids& g, int r, int c)
{
    if (!g.glacierFraction || !g.glacierTotal) return 0.0;
    return std::min(1.0, std::max(0.0, g.glacierFraction[r][c]));
}

// Takes the fraction f out of a storage and keeps its liquid share. With T = 100, L = 10, S = 90
// and f = 0.3, moved is 30 and T = 70, L = 7, S = 63 remain. T must be above 0, and L has to be
// computed before T is overwritten. The form of the arithmetic matters, as results are compared
// bit for bit.
void Take(double& T, double& L, double& S, double f, double& moved)
{
    moved = T * f;
    const double after = T - f * T;
    L = L / T * after;
    S = after - L;
    T = after;
}

// Adds D to a storage at its present liquid share: T = 100, L = 10 and D = 20 give T = 120, L =
// 12, S = 108. An empty storage has no such share, so there D becomes solid snow, and the division
// by T is avoided.
void Settle(double& T, double& L, double& S, double D)
{
    if (T > 0.0) {
        const double after = T + D;
        L = L / T * after;
        S = after - L;
        T = after;
    } else {
        L = 0.0;
        T = S = D;
    }
}

// The direct slide step: its own order from the elevations, every cell's shares, motion,
// service of the neighbours and settling as one reads them.
void ReferenceSlides(const SlideGrids& g, double** elevation, const SlideParameters& p)
{
    const auto inside = [&](int r, int c) { return g.zone[r][c] != p.nodata; };
    std::vector<std::pair<int, int>> order;
    for (int r = 1; r <= p.nrows; ++r)
        for (int c = 1; c <= p.ncols; ++c) {
            const double value = inside(r, c) ? 0.0 : p.nodata;
            // Each step starts from zero in the catchment and nodata outside it, whatever the
            // previous step left behind.
            g.inputMass[r][c] = g.mobileMass[r][c] = g.deposition[r][c] = value;
            if (inside(r, c)) order.push_back({r, c});
        }
    // Pairs compare by row, then column, so among equal heights (3,5) comes before (3,2), and that
    // before (2,9). No two pairs are equal, hence the order is fully determined.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const double ea = elevation[a.first][a.second], eb = elevation[b.first][b.second];
        return ea != eb ? ea > eb : a > b;  // of equal heights the later cell first
    });
    // Offsets of the neighbours north, west, east and south, in the order of g.fraction.
    const int dr[4] = {-1, 0, 0, 1}, dc[4] = {0, -1, 1, 0};
    for (const auto& [r, c] : order) {
        const double w = Clamped(g, r, c);
        double share[4] = {0.0, 0.0, 0.0, 0.0}, sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            const int nr = r + dr[k], nc = c + dc[k];
            // The raster bounds are tested first, since the zone of a cell beyond them must not be
            // read. Holes and cells of another zone receive nothing.
            if (nr < 1 || nr > p.nrows || nc < 1 || nc > p.ncols || !inside(nr, nc) ||
                g.zone[nr][nc] != g.zone[r][c])
                continue;
            share[k] = g.fraction[k][r][c];
            sum += share[k];
        }
        // Scales the shares of the remaining neighbours to a sum of 1, so 0.2 and 0.6 become 0.25
        // and 0.75 and the whole mass leaves the cell.
        if (sum > 0.0)
            for (double& s : share) s /= sum;
        const bool glacierSnow = g.glacierFraction && g.glacierTotal && g.glacierTotal[r][c] > 0.0;
        // The slope decides just whether the cell releases snow of its own; mass arriving from
        // elsewhere is passed on below in either case.
        if ((g.total[r][c] > 0.0 || glacierSnow) && g.slope[r][c] >= p.minSlideSlope) {
            double moved = 0.0;
            if (w < 1.0 && g.total[r][c] > 0.0) {
                Take(g.total[r][c], g.liquid[r][c], g.solid[r][c], p.slideMassFrac, moved);
                // Each part's snow depth is weighted by its area: with w = 0.25, 4 mm moved beside
                // the glacier and 8 mm on it give 3 + 2 = 5 mm for the cell.
                g.inputMass[r][c] = moved * (1.0 - w);
            }
            if (glacierSnow && w > 0.0) {
                Take(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], p.slideMassFrac,
                     moved);
                g.inputMass[r][c] += moved * w;
            }
        }
        // The cell's own snow plus what earlier cells could not deposit here.
        const double m = g.inputMass[r][c] + g.mobileMass[r][c];
        // Without a neighbour to take it, the mass stays in the cell as mobile mass and is added
        // to its storages in the last loop.
        if (!(sum > 0.0)) {
            g.mobileMass[r][c] = m;
            continue;
        }
        g.mobileMass[r][c] = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double part = share[k] * m;
            if (!(part > 0.0)) continue;
            const int nr = r + dr[k], nc = c + dc[k];
            const double d = g.deposition[nr][nc] + part;
            // Fills the neighbour up to its capacity and leaves the excess mobile. With a capacity
            // of 2, 1.5 already there and 1 arriving, 2 is deposited and 0.5 stays mobile. The
            // neighbour moves this on at its own turn; if that has passed, it keeps it.
            if (g.maxDeposition[nr][nc] >= d) {
                g.deposition[nr][nc] = d;
            } else {
                g.mobileMass[nr][nc] += d - g.maxDeposition[nr][nc];
                g.deposition[nr][nc] = g.maxDeposition[nr][nc];
            }
        }
    }
    // Settling waits until all cells have moved. Added earlier, the arriving snow would enter the
    // storage of a cell still to come and be released a second time.
    for (int r = 1; r <= p.nrows; ++r)
        for (int c = 1; c <= p.ncols; ++c) {
            if (!inside(r, c)) continue;
            const double D = g.deposition[r][c] + g.mobileMass[r][c];
            const double w = Clamped(g, r, c);
            // Both parts get the same depth D, without weighting, because D is a depth over the
            // whole cell.
            if (w < 1.0) Settle(g.total[r][c], g.liquid[r][c], g.solid[r][c], D);
            if (w > 0.0) Settle(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], D);
        }
}

// Compares bytes, so even 0.0 and -0.0 count as different. The assertion leaves this function at
// the first difference, but the calling test goes on. The grid number in the message is the place
// in the list below, from 0 for the total to 8 for the deposition.
void ExpectSameBits(const State& a, const State& b, int step)
{
    const std::pair<const Grid*, const Grid*> grids[] = {{&a.total, &b.total},
                                                         {&a.liquid, &b.liquid},
                                                         {&a.solid, &b.solid},
                                                         {&a.glacierTotal, &b.glacierTotal},
                                                         {&a.glacierLiquid, &b.glacierLiquid},
                                                         {&a.glacierSolid, &b.glacierSolid},
                                                         {&a.input, &b.input},
                                                         {&a.mobile, &b.mobile},
                                                         {&a.deposition, &b.deposition}};
    for (std::size_t k = 0; k < std::size(grids); ++k)
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                ASSERT_EQ(
                    std::memcmp(&grids[k].first->cells[r][c], &grids[k].second->cells[r][c], sizeof(double)),
                    0)
                    << "grid " << k << " at " << r << "," << c << " in step " << step << ": "
                    << grids[k].first->cells[r][c] << " against " << grids[k].second->cells[r][c];
}

TEST(SlidePlan, StepsEqualTheDirectSlidesBitForBitOnRandomTerrainWithTies)
{
    // Slide fractions of 1 % and 30 %; with and without glacier storages.
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (const bool withGlacier : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (withGlacier ? " with glaciers" : ""));
            const Terrain terrain(seed);
            State planned(100 + seed), direct(100 + seed);
            // Odd seeds slide 1 % of the snow, even seeds 30 %.
            const SlideParameters parameters{Rows, Columns, Nodata, 30.0, seed % 2 ? 0.01 : 0.3};
            // Built once before the steps, so the later steps also show that the plan carries
            // nothing over from one run to the next.
            SlidePlan plan(planned.Grids(terrain, withGlacier), parameters);
            bool moved = false;
            for (int step = 1; step <= 3; ++step) {
                plan.Run(planned.Grids(terrain, withGlacier), parameters);
                ReferenceSlides(direct.Grids(terrain, withGlacier), terrain.elevation.cells, parameters);
                ExpectSameBits(planned, direct, step);
                // Guards against a comparison of grids in which nothing happened. Holes hold a
                // negative value and do not count.
                for (int r = 1; r <= Rows; ++r)
                    for (int c = 1; c <= Columns; ++c) moved = moved || planned.deposition.cells[r][c] > 0.0;
            }
            EXPECT_TRUE(moved);
        }
}

TEST(SlidePlan, RefusesAnOrderThatMissesOrRepeatsACatchmentCell)
{
    State state(7);
    const SlideParameters parameters{Rows, Columns, Nodata, 30.0, 0.01};
    // The order entry of the cell (2, 2) is bent; (1, 1) is taken out of the catchment in one case.
    struct Case {
        const char* what;
        double row, column;
        bool hole;
    };
    const Terrain terrain(7);
    // The entry of the next cell, (2,3). Copied to (2,2) it lists one cell twice and leaves out
    // another.
    const double repeatedRow = terrain.orderRow.cells[2][3], repeatedColumn = terrain.orderColumn.cells[2][3];
    for (const Case& k :
         {Case{"a repeated cell", repeatedRow, repeatedColumn, false},
          Case{"a row beyond the raster", Rows + 1.0, 1.0, false}, Case{"a column of 0", 1.0, 0.0, false},
          Case{"a cell outside the catchment", 1.0, 1.0, true}}) {
        SCOPED_TRACE(k.what);
        // Built anew for each case, so that a single entry is bent at a time.
        Terrain broken(7);
        if (k.hole) broken.zone.cells[1][1] = Nodata;
        broken.orderRow.cells[2][2] = k.row;
        broken.orderColumn.cells[2][2] = k.column;
        // The order is checked when the plan is built, before any step runs.
        EXPECT_THROW(SlidePlan(state.Grids(broken, false), parameters), std::invalid_argument);
    }
    // The same terrain without a bent entry is accepted, which ties the exceptions above to the
    // changes made.
    Terrain whole(7);
    EXPECT_NO_THROW(SlidePlan(state.Grids(whole, false), parameters));
}

}  // namespace

}  // namespace snow_slide_plan_test
}  // namespace
