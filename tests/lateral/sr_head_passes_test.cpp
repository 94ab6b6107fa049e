// Method 6's passes (face coefficients, head sweeps, face fluxes and velocities) against
// their plain cell-by-cell form on a random catchment: holes, two zones, river cells,
// river-grid cells that are no river cells, dry and wet cells, Manning values of 0. The
// module's loops work from per-cell classes and row pointers; the heads, coefficients,
// fluxes and velocities must come out identical bit for bit, on 1 and 4 threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lateral/sr_fixture.h"
#include "support/test_files.h"

namespace {
namespace sr_head_passes_test {

using kelvotest::SurfaceCatchment;
using kelvotest::SurfaceTerrain;

namespace {

// Cells count from 1: rows 1 to 9, columns 1 to 11. The grids below add a border of one cell, so
// index 0 and index Rows + 1 or Columns + 1 are valid to address but hold no cell.
constexpr int Rows = 9, Columns = 11;
constexpr double Nodata = SurfaceCatchment::Nodata;

using Grid = std::vector<std::vector<double>>;
using Stack = std::vector<std::vector<std::vector<double>>>;

Grid NewGrid()
{
    return Grid(Rows + 2, std::vector<double>(Columns + 2, 0.0));
}
// Nine values per cell: 0 the magnitude, 1 north, 3 east, 5 south and 7 west face. The even places
// 2 to 8 are never filled here and stay 0, yet the test compares them too.
Stack NewStack()
{
    return Stack(Rows + 2, std::vector<std::vector<double>>(Columns + 2, std::vector<double>(9, 0.0)));
}

// The plain form: every test made on the grids for each cell and neighbour.
struct PlainHeadPasses {
    // Ground, zones, river grids and Manning values are read from the module itself, so both forms
    // share one input. Heads, coefficients and fluxes are own copies. The module must outlive this
    // object.
    const SurfaceRoutingModule& m;
    int flag;
    Grid head, headOld, rx, ry, fluxGrid, velocityGrid;
    Stack flux, velocity;

    bool Own(int r, int c) const
    {
        return c >= m.rowColumnRanges[r][0] && c <= m.rowColumnRanges[r][1] && m.zoneGrid[r][c] != Nodata;
    }
    bool River(int r, int c) const { return m.riverWidth[r][c] > 0 && m.riverDepth[r][c] > 0; }
    // Wider than River: a cell with width and depth 0 passes here but not there. Such a cell gets
    // no new head, yet its neighbours treat it as land in Effective.
    bool RiverGrid(int r, int c) const
    {
        return m.riverWidth[r][c] != Nodata && m.riverDepth[r][c] != Nodata;
    }
    bool Excluded(int r, int c, int rr, int cc) const
    {
        return flag == 3 && m.zoneGrid[rr][cc] != m.zoneGrid[r][c];
    }
    // rx[r][c] is the east face of a cell and ry[r][c] its south face, so the west and north faces
    // are read from the neighbours. A face on the raster edge counts as closed.
    bool Closed(int r, int c) const
    {
        return (c == 1 || rx[r][c - 1] <= 0) && (c == Columns || rx[r][c] <= 0) &&
               (r == 1 || ry[r - 1][c] <= 0) && (r == Rows || ry[r][c] <= 0);
    }
    bool Missing(int r, int c) const { return r < 1 || r > Rows || c < 1 || c > Columns; }

    // Run before Sweep and Fluxes, which read rx and ry but never renew them. Each cell computes
    // only its east and south face; the other two belong to its western and northern neighbours.
    void Prepare()
    {
        // A land cell's value grows with its water depth; a river cell gives its Manning value
        // regardless of its head.
        const auto value = [&](int r, int c) {
            return River(r, c) ? m.manningCoeff[r][c] : (head[r][c] - m.dem[r][c]) * m.manningCoeff[r][c];
        };
        // The range is tested before the zone grid is read. Beyond the last row or column the
        // answer is no, so those outer faces get coefficient 0.
        const auto exists = [&](int r, int c, int rr, int cc) {
            return rr <= Rows && cc <= Columns && m.zoneGrid[rr][cc] != Nodata && !Excluded(r, c, rr, cc);
        };
        // Harmonic mean, 0 as soon as one side is 0: 0.25 and 12.5 give 6.25 / 12.75 = 0.49. The
        // test on the sum avoids 0 / 0 between two dry cells.
        const auto mean = [](double a, double b) { return a + b > 0 ? 2 * a * b / (a + b) : 0.0; };
        for (int r = 1; r <= Rows; ++r)
            for (int c = m.rowColumnRanges[r][0]; c <= m.rowColumnRanges[r][1]; ++c) {
                if (!Own(r, c)) {
                    // A hole must write zeros, since its eastern and southern neighbours read
                    // these as their west and north faces.
                    rx[r][c] = ry[r][c] = 0.0;
                    continue;
                }
                const bool east = exists(r, c, r, c + 1), south = exists(r, c, r + 1, c);
                double o = value(r, c), u = east ? value(r, c + 1) : 0.0, w = south ? value(r + 1, c) : 0.0;
                const double n = m.manningCoeff[r][c];
                // A dry cell borrows the value of a wet eastern neighbour with a higher head, so
                // water can enter it: o = 0 and u = 0.4 give a face of 0.4 instead of 0. A Manning
                // value of 0 prevents this. The borrowed o also enters the south face below, so
                // the order of these lines matters.
                if (o <= 0) o = u > 0 && head[r][c] < head[r][c + 1] && n > 0 ? u : 0.0;
                // The reverse case: a dry neighbour takes this cell's value if this cell's head is
                // higher.
                if (u <= 0 && east)
                    u = o > 0 && head[r][c] > head[r][c + 1] && m.manningCoeff[r][c + 1] > 0 ? o : 0.0;
                if (w <= 0 && south)
                    w = o > 0 && head[r][c] > head[r + 1][c] && m.manningCoeff[r + 1][c] > 0 ? o : 0.0;
                rx[r][c] = mean(o, u);
                ry[r][c] = mean(o, w);
            }
    }

    // Level and depth of neighbour (rr, cc) as cell (r, c) sees it.
    void Effective(int r, int c, int rr, int cc, double& level, double& depth) const
    {
        const double S = head[r][c], V = m.dem[r][c];
        // Tested first, so that no grid is read outside the raster. The cell's own level gives no
        // gradient across the edge.
        if (Missing(rr, cc)) {
            level = S;
            depth = S - V;
        } else if (River(rr, cc)) {
            // The level is this cell's own ground, not the river's, so the drop towards a river is
            // exactly the water depth S - V.
            level = V;
            depth = 0.0;
        } else {
            const double P = head[rr][cc], R = m.dem[rr][cc], d = P - R;
            // With S = 10.02 and V = 10: a neighbour with ground 10.5 and head 10.53 counts as
            // level 10.05, its depth of 0.03 put on top of our level; one with head 9.9 counts as
            // our ground 10 with depth 0, so no more than our own depth drives the outflow. Holes
            // and excluded neighbours need no case, as their face coefficient is 0.
            level = R > S ? S + d : V > P ? V : P;
            depth = R > S ? d : V > P ? 0.0 : d;
        }
    }

    void Coefficients(int r, int c, double K[4]) const
    {
        const double L = m.cellsize;
        // In row 1 and column 1 the outer face mirrors the opposite one. Its level is the cell's
        // own head, so it carries no flux, but in Sweep it adds weight that holds the head near
        // its value. L / L is exactly 1 and changes no bits.
        K[0] = L / L * (r == 1 ? ry[r][c] : ry[r - 1][c]);
        K[1] = L / L * rx[r][c];
        K[2] = L / L * ry[r][c];
        K[3] = L / L * (c == 1 ? rx[r][c] : rx[r][c - 1]);
    }

    // Odd rows, then even rows, each from west to east, heads replaced at once.
    double Sweep(double dt)
    {
        // Faces in the order north, east, south, west, as in K. A row reads heads only from itself
        // and from rows of the other parity, so the rows of one parity can be shared among threads
        // without changing a result. Within a row the western neighbour is already new and the
        // eastern still old, so that order is fixed.
        const int rr[4] = {-1, 0, 1, 0}, cc[4] = {0, 1, 0, -1};
        double change = 0.0;
        for (int parity = 1; parity >= 0; --parity)
            for (int r = 1; r <= Rows; ++r) {
                if (r % 2 != parity) continue;
                for (int c = m.rowColumnRanges[r][0]; c <= m.rowColumnRanges[r][1]; ++c) {
                    if (!Own(r, c)) continue;
                    if (RiverGrid(r, c)) {
                        // A river cell is held at its ground, in the old head as well; a cell with
                        // river grids of 0 keeps both heads. Neither adds to the change.
                        if (River(r, c)) headOld[r][c] = head[r][c] = m.dem[r][c];
                        continue;
                    }
                    // Without this skip the formula below would set the head to headOld, as all
                    // four coefficients are 0, and the cell would move although nothing flows.
                    if (Closed(r, c)) continue;
                    double l[4], K[4], depth;
                    for (int f = 0; f < 4; ++f) Effective(r, c, r + rr[f], c + cc[f], l[f], depth);
                    Coefficients(r, c, K);
                    const double A = m.cellsize * m.cellsize, S = head[r][c];
                    const double sumK = K[0] + K[1] + K[2] + K[3];
                    // Summed from north to west in this order; another order could round
                    // differently and break the comparison of bits.
                    const double sumKl = K[0] * l[0] + K[1] * l[1] + K[2] * l[2] + K[3] * l[3];
                    const double R = A / dt + sumK;
                    // Implicit balance of storage and face flow. With A / dt = 40, an old head of
                    // 10.02 and one face of K = 10 at level 10, the new head is (400.8 + 100) / 50
                    // = 10.016. A zero denominator gives the ground.
                    head[r][c] = R != 0 ? (A / dt * headOld[r][c] + sumKl) / R : m.dem[r][c];
                    change = std::max(change, std::fabs(head[r][c] - S));
                }
            }
        return change;
    }

    // Land cells first, then the cells with river grids, which copy the faces their land
    // neighbours have just computed. Run after the last sweep, as it reads the heads that sweep
    // left.
    void Fluxes()
    {
        const double L = m.cellsize;
        // Opposite faces are combined before the two directions: with half = 0.5, north 2 and
        // south 4 give 3, east 4 and west 4 give 4, and the magnitude is 5.
        const auto magnitude = [](const std::vector<double>& x, double half) {
            const double a = (std::fabs(x[1]) + std::fabs(x[5])) * half,
                         b = (std::fabs(x[3]) + std::fabs(x[7])) * half;
            return a * a + b * b > 0 ? std::sqrt(a * a + b * b) : 0.0;
        };
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!Own(r, c) || RiverGrid(r, c)) continue;
                std::vector<double>& f = flux[r][c];
                std::vector<double>& v = velocity[r][c];
                f.assign(9, 0.0);
                v.assign(9, 0.0);
                // The stacks are already zeroed here, but fluxGrid and velocityGrid keep their
                // earlier values, which is why the test copies the module's grids at the start.
                if (Closed(r, c)) continue;
                const double S = head[r][c], W = S - m.dem[r][c];
                double l[4], d[4], K[4];
                Effective(r, c, r - 1, c, l[0], d[0]);
                Effective(r, c, r, c + 1, l[1], d[1]);
                Effective(r, c, r + 1, c, l[2], d[2]);
                Effective(r, c, r, c - 1, l[3], d[3]);
                Coefficients(r, c, K);
                // Positive means southward on the north and south faces and eastward on the other
                // two, so both cells at a face see the same sign. The factor L and the division by
                // L stay, since cancelling them could change the rounding.
                f[1] = K[0] * L * (l[0] - S) / L;
                f[3] = K[1] * L * (S - l[1]) / L;
                f[5] = K[2] * L * (S - l[2]) / L;
                f[7] = K[3] * L * (l[3] - S) / L;
                const bool edge[4] = {r == 1, c == Columns, r == Rows, c == 1};
                for (int k = 0; k < 4; ++k) {
                    // Mean of the water depths on both sides. Beside a river cell, whose depth
                    // counts as 0, this is half the cell's own depth. A mean of 0 must not reach
                    // the division.
                    const double mean = 0.5 * (d[k] + W);
                    v[2 * k + 1] = K[k] == 0 || edge[k] || mean == 0 ? 0.0 : f[2 * k + 1] / (mean * L);
                }
                f[0] = fluxGrid[r][c] = magnitude(f, 0.5);
                v[0] = velocityGrid[r][c] = magnitude(v, 0.5);
            }
        // The face north of a cell (1) is the south face (5) of its northern neighbour, and so on;
        // thanks to the shared sign the value is copied unchanged.
        const int rr[4] = {-1, 0, 1, 0}, cc[4] = {0, 1, 0, -1}, face[4] = {1, 3, 5, 7},
                  across[4] = {5, 7, 1, 3};
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!Own(r, c) || !RiverGrid(r, c)) continue;
                flux[r][c].assign(9, 0.0);
                velocity[r][c].assign(9, 0.0);
                for (int k = 0; k < 4; ++k) {
                    const int nr = r + rr[k], nc = c + cc[k];
                    // Between two river-grid cells the face stays 0, since neither has computed a
                    // flux and the stacks start at 0.
                    if (Missing(nr, nc) || m.zoneGrid[nr][nc] == Nodata || Excluded(r, c, nr, nc)) continue;
                    const double fa = flux[nr][nc][across[k]], va = velocity[nr][nc][across[k]];
                    flux[r][c][face[k]] = fa == Nodata ? 0.0 : fa;
                    velocity[r][c][face[k]] = va == Nodata ? 0.0 : va;
                }
                // Factor 1 instead of 0.5: what comes in through opposite faces is added, not
                // averaged.
                flux[r][c][0] = fluxGrid[r][c] = magnitude(flux[r][c], 1.0);
                velocity[r][c][0] = velocityGrid[r][c] = magnitude(velocity[r][c], 1.0);
            }
    }
};

// Identical bits, so that -0 against 0 and NaN against NaN are told apart as they must be.
bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Random terrain of the test: a fixed seed, so that a failure repeats.
struct RandomTerrain {
    std::vector<double> ground, kind;
    RandomTerrain()
    {
        // The numbers of mt19937 are fixed by the C++ standard, and the plain remainder avoids
        // distributions that differ between libraries. Ground and kind are drawn in turn, so one
        // more draw changes the whole terrain.
        std::mt19937 random(20261215);
        for (int k = 0; k < (Rows + 2) * (Columns + 2); ++k) {
            ground.push_back(0.5 * (random() % 1000) / 1000.0);
            kind.push_back(random() % 12);
        }
    }
    double At(const std::vector<double>& x, int r, int c) const { return x[r * (Columns + 2) + c]; }
    // The functions below hold a pointer to this object, which must outlive the terrain it
    // returns.
    SurfaceTerrain Terrain() const
    {
        SurfaceTerrain t;
        // Scattered holes, some inside and some on the edge: row 1 has one in column 7 (5 + 21 =
        // 26), row 2 in column 1 (10 + 3 = 13).
        t.inside = [](int r, int c) { return (r * 5 + c * 3) % 13 != 0; };
        t.zone = [](int, int c) { return c <= 5 ? 11.0 : 22.0; };
        // The random part, just under 0.5, can outweigh the tilt of 0.3 per row and 0.2 per
        // column, so ground also rises downslope, and steps higher than the water occur.
        t.ground = [this](int r, int c) { return 100.0 - 0.3 * r - 0.2 * c + At(ground, r, c); };
        // Kind 0: river cell; 1: river grids of 0 (no river cell, not land); else land.
        t.riverDepth = [this](int r, int c) {
            const double k = At(kind, r, c);
            return k == 0 ? 0.5 : k == 1 ? 0.0 : Nodata;
        };
        t.riverWidth = [this](int r, int c) {
            const double k = At(kind, r, c);
            return k == 0 ? 2.0 : k == 1 ? 0.0 : Nodata;
        };
        t.landuse = [](int, int) { return 1.0; };
        t.cellSize = 20.0;
        return t;
    }
};

}  // namespace

TEST(SurfaceRoutingHeadPasses, EqualThePlainCellByCellFormBitForBit)
{
    const RandomTerrain terrain;
    const int threads = omp_get_max_threads();
    for (int flag : {1, 3})
        for (int team : {1, 4}) {
            SCOPED_TRACE("flow control " + std::to_string(flag) + ", threads " + std::to_string(team));
            kelvotest::TempDir dir;
            SurfaceCatchment k(dir.path(), Rows, Columns, false, {}, terrain.Terrain());
            int code = 0;
            auto module = k.Module(SurfaceCatchment::Section(flag, 6, 10, 10), code);
            ASSERT_EQ(code, 0) << k.console.str();
            module->InitTracers(code, 0, nullptr, &k.registry, StatisticRegistry::Capacity);
            module->BeginTimeStep(1, 15, 6, 2020);
            SurfaceRoutingModule& m = *module;
            // Filled in the order the members are declared: six grids, then the two stacks.
            PlainHeadPasses plain{m,         flag,      NewGrid(), NewGrid(),  NewGrid(),
                                  NewGrid(), NewGrid(), NewGrid(), NewStack(), NewStack()};
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) {
                    plain.fluxGrid[r][c] = m.fluxesGrid[r][c];
                    plain.velocityGrid[r][c] = m.velocityGrid[r][c];
                }
            // The seed depends on the flow control but not on the threads, so both team sizes
            // start from the same heads.
            std::mt19937 random(7 + flag);
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) {
                    // A third of the cells dry; some Manning values 0.
                    const double depth = random() % 3 == 0 ? 0.0 : 0.05 * (random() % 1000) / 1000.0;
                    m.head[r][c] = plain.head[r][c] = m.dem[r][c] + depth;
                    // Old heads lie 0 to 0.006 above the heads, so a mix-up of the two, or a
                    // closed cell that is updated, shows up.
                    m.headOld[r][c] = plain.headOld[r][c] = m.head[r][c] + 0.001 * (random() % 7);
                    // Both forms read this grid, so it must be final before either prepares its
                    // coefficients.
                    if (random() % 10 == 0) m.manningCoeff[r][c] = 0.0;
                    for (int j = 0; j <= 8; ++j) m.fluxesStack[r][c][j] = m.velocityStack[r][c][j] = 0.0;
                }
            omp_set_num_threads(team);
            m.PrepareIteration();
            plain.Prepare();
            long wet = 0;
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) {
                    ASSERT_TRUE(Same(m.roughnessX[r][c], plain.rx[r][c])) << r << "," << c;
                    ASSERT_TRUE(Same(m.roughnessY[r][c], plain.ry[r][c])) << r << "," << c;
                    wet += m.roughnessX[r][c] > 0;
                }
            EXPECT_GT(wet, 20);  // the fixture has flowing faces
            // Each sweep starts from the heads of the one before, with the coefficients kept.
            // Comparing after every sweep names the first one that differs.
            for (int j = 1; j <= 3; ++j) {
                const double change = m.IterateHead(j, 10.0);
                EXPECT_TRUE(Same(change, plain.Sweep(10.0))) << "sweep " << j;
                for (int r = 1; r <= Rows; ++r)
                    for (int c = 1; c <= Columns; ++c) {
                        ASSERT_TRUE(Same(m.head[r][c], plain.head[r][c]))
                            << "sweep " << j << " " << r << "," << c;
                        // The old heads are compared too, because a sweep overwrites them in river
                        // cells.
                        ASSERT_TRUE(Same(m.headOld[r][c], plain.headOld[r][c])) << r << "," << c;
                    }
            }
            m.UpdateVelocityAndFluxes();
            plain.Fluxes();
            omp_set_num_threads(threads);
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) {
                    // Holes are left out: the plain form never writes their fluxes.
                    if (!plain.Own(r, c)) continue;
                    for (int j = 0; j <= 8; ++j) {
                        ASSERT_TRUE(Same(m.fluxesStack[r][c][j], plain.flux[r][c][j]))
                            << r << "," << c << " " << j;
                        ASSERT_TRUE(Same(m.velocityStack[r][c][j], plain.velocity[r][c][j]))
                            << r << "," << c << " " << j;
                    }
                    ASSERT_TRUE(Same(m.fluxesGrid[r][c], plain.fluxGrid[r][c])) << r << "," << c;
                    ASSERT_TRUE(Same(m.velocityGrid[r][c], plain.velocityGrid[r][c])) << r << "," << c;
                }
        }
}

}  // namespace sr_head_passes_test
}  // namespace
