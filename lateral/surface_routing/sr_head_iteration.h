#pragma once
// The head iteration of flow-path method 6 for one cell: the level and depth of a neighbour
// as the cell sees it, and the implicit update of the head from its four faces.

namespace sr_head {

struct EffectiveLevel {
    double level = 0.0;  // m
    double depth = 0.0;  // m
};

// S: the cell's head, V: its ground. A missing neighbour (outside the raster) has the cell's
// level and depth; a river cell its ground level and no depth; else, with the neighbour's
// head P and ground R: its depth on the cell's level when its ground lies above that level,
// the cell's ground when the cell's ground lies above the neighbour's water, else P.
inline EffectiveLevel Effective(double S, double V, bool missing, bool river, double P, double R)
{
    if (missing) return {S, S - V};
    if (river) return {V, 0.0};
    const double d = P - R;
    if (R > S) return {S + d, d};
    if (V > P) return {V, 0.0};
    return {P, d};
}

// New head (m) of a cell from its storage term A / dt (m2/s: area over sub-step), its head
// at the start of the sub-step and the face coefficients K (m2/s) and levels l (m) of N, E,
// S, W; the ground when the denominator is 0.
inline double NewHeadFromStorage(double storage, double headOld, const double K[4], const double l[4],
                                 double ground)
{
    const double sumK = K[0] + K[1] + K[2] + K[3];
    const double sumKl = K[0] * l[0] + K[1] * l[1] + K[2] * l[2] + K[3] * l[3];
    const double R = storage + sumK;
    return R != 0 ? (storage * headOld + sumKl) / R : ground;
}
// The same for a cell of area A (m2) over dt seconds.
inline double NewHead(double A, double dt, double headOld, const double K[4], const double l[4],
                      double ground)
{
    return NewHeadFromStorage(A / dt, headOld, K, l, ground);
}

// Face coefficient as the harmonic mean of the two cells' values.
inline double FaceCoefficient(double a, double b) { return a + b > 0 ? 2 * a * b / (a + b) : 0.0; }

}  // namespace sr_head
