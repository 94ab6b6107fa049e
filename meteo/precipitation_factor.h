#pragma once

// The laws of the precipitation correction: a factor linear in the wind speed, one line for
// rain and one for snow, chosen by a threshold temperature.
struct CorrectionLaws {
    double threshold = 0.0;     // degC; above it precipitation falls as rain
    double rainConstant = 1.0;  // factor at wind 0
    double rainSlope = 0.0;     // factor per m/s of wind
    double snowConstant = 1.0;
    double snowSlope = 0.0;
};

// Factor for temperature T [degC] and wind W [m/s]: the rain line above the threshold, the
// snow line otherwise (also at the threshold and for a NaN temperature).
inline double CorrectionFactor(const CorrectionLaws& laws, double T, double W)
{
    return T > laws.threshold ? laws.rainSlope * W + laws.rainConstant
                              : laws.snowSlope * W + laws.snowConstant;
}

// Which values count as missing in the grid correction: below lowest, or the grid nodata.
struct MissingTest {
    double lowest;  // -N of the variable's interpolator; -infinity for a grid not interpolated
    double nodata;  // the grid nodata value
    bool operator()(double v) const { return v < lowest || v == nodata; }
};

// Corrected precipitation [mm per step] of one cell. P missing stays as it is; a missing
// temperature (or none at all) selects the rain law, a missing wind (or none) counts as calm.
inline double CorrectedCell(const CorrectionLaws& laws, double P, const MissingTest& pMissing,
                            const double* T, const MissingTest& tMissing, const double* W,
                            const MissingTest& wMissing)
{
    if (pMissing(P)) return P;
    const double wind = W && !wMissing(*W) ? *W : 0.0;
    if (!T || tMissing(*T)) return (laws.rainSlope * wind + laws.rainConstant) * P;
    return CorrectionFactor(laws, *T, wind) * P;
}
