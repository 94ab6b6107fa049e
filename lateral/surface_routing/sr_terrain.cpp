/*
 * Derives from a cell and its eight neighbours how steeply and which way the water level falls,
 * and splits the outflow accordingly. ComputeSlopeAndDirection yields the class, slope and aspect
 * that DistributeFlowByAspect takes, together with a plan curvature of the ground. Sloping
 * interior cells are split by aspect, other land cells by level drops. No state is kept between
 * calls.
 */
#include "lateral/surface_routing/sr_terrain.h"

#include <cmath>

namespace sr_terrain {

// Positive where the ground is hollow across the slope, which makes AspectShares send everything
// one way. On a south slope with W and E each 1 m above the centre and L = 10, G is 0 and D is
// 0.01, so the result is 0.02.
double PlanCurvature(const double z[9], double L, double nodata)
{
    for (int i = 0; i < 9; ++i)
        if (z[i] == nodata) return nodata;
    const double Z1 = z[0], Z2 = z[1], Z3 = z[2], Z4 = z[3], Z5 = z[4], Z6 = z[5], Z7 = z[6],
                 Z8 = z[7], Z9 = z[8];
    const double G = (Z6 - Z4) / (2 * L), H = (Z2 - Z8) / (2 * L);
    // Without a gradient the division below would be 0/0.
    if (G == 0 && H == 0) return 0.0;
    const double D = ((Z4 + Z6) * 0.5 - Z5) / (L * L);
    const double E = ((Z2 + Z8) * 0.5 - Z5) / (L * L);
    const double F = (Z7 - Z1 + Z3 - Z9) / (4 * L * L);
    return 2 * (D * H * H + E * G * G - F * G * H) / (G * G + H * H);
}

void FillFromNeighbours(double** grid, int row, int col, int nrows, int ncols, double nodata)
{
    double sum = 0.0;
    int count = 0;
    for (int j = 0; j < 8; ++j) {
        const int k = j + 2 > 8 ? 1 : j + 2;  // NE, E, ..., NW, then N
        const int r = row + RowOffset[k], c = col + ColumnOffset[k];
        if (r < 1 || r > nrows || c < 1 || c > ncols) continue;
        if (grid[r][c] == nodata) continue;
        sum += grid[r][c];
        ++count;
    }
    if (count > 0) grid[row][col] = sum / count;
}

void PlanCurvatureRaster(double** dem, double** curvature, int nrows, int ncols, double L,
                         double nodata)
{
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) curvature[r][c] = nodata;
    for (int r = 2; r <= nrows - 1; ++r)
        for (int c = 2; c <= ncols - 1; ++c) {
            double z[9];
            for (int i = 0; i < 9; ++i) z[i] = dem[r - 1 + i / 3][c - 1 + i % 3];
            curvature[r][c] = PlanCurvature(z, L, nodata);
        }
    // Fills in place, so a filled cell feeds the ones after it and another row order or parallel
    // rows would change the result. A cell with no valid neighbour at its turn stays nodata.
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (dem[r][c] != nodata && curvature[r][c] == nodata)
                FillFromNeighbours(curvature, r, c, nrows, ncols, nodata);
}

namespace {

double Distance(int k, double L) { return Diagonal(k) ? 1.414 * L : L; }

bool Counts(const Neighbourhood& n, int k) { return n.exists[k] && n.zonePositive[k]; }

// Water level of a side for the gradient of a border cell: the neighbour's level, else the
// mirrored opposite neighbour's ground, else the cell's own level.
double MirroredLevel(const Neighbourhood& n, int k, double z0)
{
    if (Counts(n, k)) return n.Level(k);
    const int o = Opposite(k);
    // With z0 = 10 and dry ground at 12 opposite, this side becomes 8, so the centred difference
    // equals the one-sided slope.
    if (Counts(n, o)) return 2 * z0 - n.dem[o];
    return z0;
}

}  // namespace

SlopeAndDirection ComputeSlopeAndDirection(const Neighbourhood& n, double L)
{
    SlopeAndDirection result;
    if (n.river) {
        result.cellClass = River;
        return result;
    }
    const double z0 = n.Level(0);
    result.cellClass = n.interior ? Interior : Border;
    double s[9];
    // -9999 keeps a neighbour that does not count from being the steepest. If none counts, all
    // eight tie, the gradient below sees only z0, and slope and aspect come out 0.
    for (int k = 1; k <= 8; ++k)
        s[k] = (n.interior || Counts(n, k)) ? (z0 - n.Level(k)) / Distance(k, L) : -9999.0;
    int best = 1;
    for (int k = 2; k <= 8; ++k)
        if (s[k] > s[best]) best = k;
    result.slope = s[best];
    result.aspect = (best - 1) * 45.0;
    int ties = 0;
    for (int k = 2; k <= 8; ++k)
        if (s[k] == result.slope) ++ties;
    if (ties <= 1) return result;
    double dzdx, dzdy;
    if (n.interior) {
        dzdx = (n.Level(3) - n.Level(7)) / (2 * L);
        dzdy = (n.Level(1) - n.Level(5)) / (2 * L);
    } else {
        dzdx = (MirroredLevel(n, 3, z0) - MirroredLevel(n, 7, z0)) / (2 * L);
        dzdy = (MirroredLevel(n, 1, z0) - MirroredLevel(n, 5, z0)) / (2 * L);
        result.slope = (dzdx != 0 || dzdy != 0)
                           ? std::atan(std::sqrt(dzdx * dzdx + dzdy * dzdy)) * DegreesPerRadian
                           : 0.0;
    }
    // dzdx is positive when the east is higher, dzdy when the north is. Both equal and positive
    // means a fall to the south-west: 180 - 45 + 90 = 225.
    if (dzdx != 0)
        result.aspect = 180 - std::atan(dzdy / dzdx) * DegreesPerRadian + (dzdx / std::fabs(dzdx)) * 90;
    else
        result.aspect = dzdy > 0 ? 180.0 : 0.0;
    return result;
}

namespace {

// Aspect distribution; false when no downhill weight is left.
bool AspectShares(const Neighbourhood& n, bool steepestOnly, double curvature, double aspect,
                  double w[9], int& mainDirection)
{
    double a = aspect;
    // Joins the two halves of the north sector: 350 becomes -10, which gives s = 0 and k = 1.
    if (a >= 337.5) a -= 360;
    const int s = static_cast<int>(std::floor((a + 22.5) / 45));
    const int k = s + 1;
    mainDirection = k;
    w[k] = 1.0;
    if (!steepestOnly) {
        const double c = a - 45 * s;
        const double A = RadiansPerDegree * c, B = RadiansPerDegree * (45 - std::fabs(c));
        double m = std::cos(A), p, q;
        if (c > 0) {
            p = std::fabs(std::cos(B) * std::cos(A));
            q = std::fabs(std::sin(B) * std::cos(A));
        } else {
            p = std::fabs(std::sin(B) * std::cos(A));
            q = std::fabs(std::cos(B) * std::cos(A));
        }
        if (m < 0.0001) m = 0;
        if (p < 0.0001) p = 0;
        if (q < 0.0001) q = 0;
        // An aspect exactly on a direction has m = 1 and p = q = 0.707, so the shares are about
        // 0.414, 0.293 and 0.293.
        const double total = m + p + q;
        m /= total;
        p /= total;
        q /= total;
        w[k] = m;
        if (!(curvature > 0)) {
            w[CounterClockwise(k)] = p;
            w[Clockwise(k)] = q;
        }
    }
    const double z0 = n.Level(0);
    double sum = 0.0;
    for (int j = 1; j <= 8; ++j) {
        // A higher neighbour gets nothing, one at the same level keeps its share. mainDirection
        // stays the aspect's direction even if its own share goes.
        if (w[j] > 0 && z0 - n.Level(j) < 0) w[j] = 0;
        if (w[j] > 0) sum += w[j];
    }
    if (!(sum > 0)) return false;
    for (int j = 1; j <= 8; ++j) w[j] /= sum;
    return true;
}

void DropShares(const Neighbourhood& n, bool steepestOnly, double w[9], int& mainDirection)
{
    const double z0 = n.Level(0);
    for (int k = 1; k <= 8; ++k) {
        w[k] = 0;
        if (!n.exists[k] || !n.zoneValid[k]) continue;
        const double drop = z0 - n.Level(k);
        // Cell size cancels in the scaling below. Drops of 1 m to E and SE weigh 1 and 0.707,
        // giving shares of 0.586 and 0.414.
        if (drop > 0.00001) w[k] = Diagonal(k) ? drop / 1.4142135 : drop;
    }
    mainDirection = 0;
    double sum = 0.0;
    for (int k = 1; k <= 8; ++k) {
        if (w[k] > 0 && (mainDirection == 0 || w[k] > w[mainDirection])) mainDirection = k;
        sum += w[k];
    }
    // Without any drop mainDirection is 0 and all weights stay 0, so the cell passes nothing on.
    if (steepestOnly) {
        for (int k = 1; k <= 8; ++k) w[k] = k == mainDirection ? 1.0 : 0.0;
    } else if (sum > 0) {
        for (int k = 1; k <= 8; ++k) w[k] /= sum;
    }
}

}  // namespace

void DistributeFlowByAspect(const Neighbourhood& n, bool steepestOnly, double curvature,
                            int& cellClass, double slope, double aspect, double w[9],
                            int& mainDirection)
{
    if (cellClass == River) return;
    for (int k = 1; k <= 8; ++k) w[k] = 0.0;
    if (cellClass == Interior && slope != 0) {
        if (AspectShares(n, steepestOnly, curvature, aspect, w, mainDirection)) return;
        for (int k = 1; k <= 8; ++k) w[k] = 0.0;
        // Reached, for example, by a pit: all its neighbours are higher, so no aspect share
        // survives, and DropShares then finds no outflow either.
        cellClass = Border;
    }
    DropShares(n, steepestOnly, w, mainDirection);
}

// Identical weights give 8; a share going from 0.50 to 0.52 is not counted.
int StableDirections(const double oldWeights[9], const double newWeights[9])
{
    int count = 0;
    for (int k = 1; k <= 8; ++k)
        if (std::fabs(oldWeights[k] - newWeights[k]) <= 0.01) ++count;
    return count;
}

}  // namespace sr_terrain
