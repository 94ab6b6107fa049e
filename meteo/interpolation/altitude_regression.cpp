#include "meteo/interpolation/altitude_regression.h"

#include <cmath>

double RegressionValue(const RegressionParameters& p, double nodataBound, double gridNodata, double x, double y,
                       double z)
{
    if (p.A[1] < -nodataBound) return -nodataBound - 1.0;
    if (p.C0 >= -nodataBound && x != gridNodata && y != gridNodata) {
        const double t = p.C0 + p.CX * x + p.CY * y;
        if (z > p.L2) return t - p.A[1] + p.A[3] + p.B[3] * z;
        if (z < p.L1) return t + p.B[1] * z;
        return t - p.A[1] + p.A[2] + p.B[2] * z;
    }
    if (z > p.L2) return p.A[3] + p.B[3] * z;
    if (z < p.L1) return p.A[1] + p.B[1] * z;
    return p.A[2] + p.B[2] * z;
}

double Determinant3(const double a[3], const double b[3], const double c[3])
{
    return a[0] * b[1] * c[2] + b[0] * c[1] * a[2] + c[0] * a[1] * b[2] - a[2] * b[1] * c[0] -
           b[2] * c[1] * a[0] - a[1] * c[2] * b[0];
}

namespace {

// Sums of one altitude group.
struct Group {
    int n = 0;
    double sumZ = 0.0, sumV = 0.0, sumZ2 = 0.0, sumVZ = 0.0;
    double lowest = 0.0, highest = 0.0;

    void Add(double z, double v)
    {
        if (n == 0) {
            lowest = highest = z;
        } else if (z < lowest) {
            lowest = z;
        } else if (z > highest) {
            highest = z;
        }
        ++n;
        sumZ += z, sumV += v, sumZ2 += z * z, sumVZ += v * z;
    }
    // The group as one point: its mean altitude and mean value.
    void Collapse()
    {
        const double z = sumZ / n, v = sumV / n;
        n = 1;
        sumZ = z, sumV = v, sumZ2 = z * z, sumVZ = v * z;
    }
};

// Least-squares line of a group with more than one point and spread in altitude, else missing.
void FitLine(const Group& g, double missing, double& a, double& b)
{
    a = b = missing;
    if (g.n <= 1) return;
    const double s = g.sumZ2 - g.sumZ * g.sumZ / g.n;
    if (s == 0.0) return;
    b = (g.sumVZ - g.sumZ * g.sumV / g.n) / s;
    a = (g.sumV - g.sumZ * b) / g.n;
}

// Plane of the residuals over the map, or a missing trend for three stations or fewer or for
// stations on one straight line.
void FitTrend(const StationSet& s, RegressionParameters& p)
{
    const double missing = s.Missing();
    const double A1 = p.A[1];
    double m = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sr = 0, sxr = 0, syr = 0;
    for (int i = 1; i <= s.count; ++i) {
        const double v = s.value[i];
        if (!(v > -s.nodataBound)) continue;
        const double z = s.altitude[i], x = s.x[i], y = s.y[i];
        const int k = z < p.L1 ? 1 : z <= p.L2 ? 2 : 3;
        const double r = A1 + v - (p.A[k] + p.B[k] * z);
        m += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y, sr += r, sxr += x * r, syr += y * r;
    }
    p.C0 = p.CX = p.CY = missing;
    if (m <= 3) return;
    // Collinearity from the centred moments, which do not lose the spread to large coordinates.
    double cxx = 0, cyy = 0, cxy = 0;
    const double mx = sx / m, my = sy / m;
    for (int i = 1; i <= s.count; ++i) {
        if (!(s.value[i] > -s.nodataBound)) continue;
        const double dx = s.x[i] - mx, dy = s.y[i] - my;
        cxx += dx * dx, cyy += dy * dy, cxy += dx * dy;
    }
    if (!(cxx * cyy - cxy * cxy > 1e-12 * cxx * cyy)) return;
    const double P[3] = {m, sx, sy}, Q[3] = {sx, sxx, sxy}, U[3] = {sy, sxy, syy}, R[3] = {sr, sxr, syr};
    const double d = Determinant3(P, Q, U);
    if (d == 0.0) return;
    p.CX = Determinant3(P, R, U) / d;
    p.CY = Determinant3(P, Q, R) / d;
    p.C0 = (sr - sx * p.CX - sy * p.CY) / m;
}

}  // namespace

void ComputeStationRegression(const StationSet& s, const StationRegressionSettings& settings,
                              RegressionParameters& p)
{
    const double N = s.nodataBound, missing = s.Missing();
    const double HL = settings.lowerInversion, HU = settings.upperInversion, R = settings.clusterRange;
    auto takesPart = [&](int i) { return s.value[i] > -N; };

    // Groups below and above the lower inversion.
    Group g1, g2;
    for (int i = 1; i <= s.count; ++i)
        if (takesPart(i)) (s.altitude[i] > HL ? g2 : g1).Add(s.altitude[i], s.value[i]);

    // The stations next to the inversion on either side may join the other group too.
    double below = -1e8, above = 1e9;
    for (int i = 1; i <= s.count; ++i) {
        const double z = s.altitude[i];
        if (z < HL && z > below) below = z;
        if (z > HL && z < above) above = z;
    }
    for (int i = 1; i <= s.count; ++i) {
        if (!takesPart(i)) continue;
        const double z = s.altitude[i];
        if (z == below && (settings.overlap > 0 || g2.n == 1)) g2.Add(z, s.value[i]);
        if (z == above && (settings.overlap > 0 || g1.n == 1)) g1.Add(z, s.value[i]);
    }

    // Groups spanning less than the cluster range become one point.
    if (g1.n > 1 && g1.highest - g1.lowest < R) {
        g1.Collapse();
        g1.lowest = g1.sumZ;
    }
    if (g2.n > 1 && g2.highest - g2.lowest < R) {
        g2.Collapse();
        g2.highest = g2.sumZ;
    }
    if (g1.n == 1 && g2.n == 1) {
        if (g2.highest - g1.lowest < R) {
            g2 = Group();
        } else {
            Group both = g1;
            both.n += g2.n;
            both.sumZ += g2.sumZ, both.sumV += g2.sumV, both.sumZ2 += g2.sumZ2, both.sumVZ += g2.sumVZ;
            g1 = g2 = both;
        }
    }

    double& A1 = p.A[1];
    double& B1 = p.B[1];
    double& A2 = p.A[2];
    double& B2 = p.B[2];
    double& A3 = p.A[3];
    double& B3 = p.B[3];
    if (g1.n == 0 && g2.n == 0) {
        A1 = B1 = A2 = B2 = p.L1 = p.L2 = missing;
    } else {
        FitLine(g1, missing, A1, B1);
        FitLine(g2, missing, A2, B2);
        if (g1.n == 0 && g2.n == 1) {
            A1 = A2 = g2.sumV, B1 = B2 = 0.0;
        } else if (g1.n == 0 && g2.n > 1) {
            A1 = A2, B1 = B2;
        } else if (g1.n == 1 && g2.n == 0) {
            A1 = A2 = g1.sumV, B1 = B2 = 0.0;
        } else if (g1.n == 1 && g2.n > 1) {
            // Segment 1 through the single low point, meeting the upper line at HL; a point at
            // HL itself takes the upper line.
            const double zp = g1.sumZ, vp = g1.sumV;
            if (HL - zp != 0.0) {
                B1 = (HL * B2 + A2 - vp) / (HL - zp);
                A1 = HL * (B2 - B1) + A2;
            } else {
                A1 = A2, B1 = B2;
            }
        } else if (g1.n > 1 && g2.n == 0) {
            A2 = A1, B2 = B1;
        } else if (g1.n > 1 && g2.n == 1) {
            // The upper line through the single high point, meeting the lower line at HL; a
            // point at HL itself takes the lower line.
            const double zq = g2.sumZ, vq = g2.sumV;
            if (HL - zq != 0.0) {
                B2 = (HL * B1 + A1 - vq) / (HL - zq);
                A2 = (B1 - B2) * HL + A1;
            } else {
                A2 = A1, B2 = B1;
            }
        }

        // Where the lines cross; outside the band around the inversions: three segments.
        p.L2 = (A2 <= -N || B2 == B1) ? HL : (A2 - A1) / (B1 - B2);
        p.L1 = 0.0;
        if (p.L2 < HL - settings.tolerance || p.L2 > HU + settings.tolerance) {
            p.L2 = HU;
            p.L1 = HL;
        }
    }

    // Segments; the middle one joins the lower line at L1 to the upper line at L2 (with L2 = L1
    // it keeps the lower line).
    A3 = A2, B3 = B2;
    if (p.L1 > 0.0) {
        if (p.L2 - p.L1 != 0.0) {
            B2 = (B3 * p.L2 + A3 - A1 - p.L1 * B1) / (p.L2 - p.L1);
            A2 = p.L1 * (B1 - B2) + A1;
        } else {
            A2 = A1, B2 = B1;
        }
    } else {
        A2 = A1, B2 = B1, B1 = 0.0;
    }
    if (settings.upperLapseRate > -9998.0) {
        A3 = B3 * p.L2 + A3 - settings.upperLapseRate * p.L2;
        B3 = settings.upperLapseRate;
    }
    FitTrend(s, p);
}
