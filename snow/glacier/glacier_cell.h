#pragma once
// Melt on the glacierized part of a cell: degree-day snow melt of the glacier methods, ice and
// firn melt once the glacier's snow is gone, and the firn column's loss. Plain functions of
// explicit inputs; water in mm per step, temperatures in degC.

// Glacier parameters of one step.
struct GlacierMeltParameters {
    int method = 1;             // Glacier-Method: 1, 2 static; 11, 12, 13 dynamic
    double T0 = 0.0;            // degC, melt threshold
    double stepsPerDay = 24.0;  // n
    double DDFsnow = 0.0, DDFfirn = 0.0, DDFice = 0.0;  // mm/(degC day)
    double MF = 0.0;                                    // mm/(degC day), melt factor of methods 2, 12, 13
    double currentAsnow = 0.0, currentAice = 0.0;       // radiation factors of the day
    double debrisScaling = 1.0;
};

// Potential snow melt [mm] of a pack on a glacier cell (methods 1, 2, 11, 12) at T [degC] with
// radiation R; 0 at or below the threshold or when the pack held nothing before the step.
double GlacierSnowMelt(const GlacierMeltParameters& p, double temperature, double radiation, double packBefore);

// Ice and firn melt [mm] of the step once the glacier's snow is gone: cellValue is the glacier
// grid's value (1 ice, 2 firn for methods 1 and 2), firnLeft whether the firn column holds
// water (methods above 10), debris the debris factor b, snowMelt the glacier part's snow melt
// of the step, subtracted from both. Negative results mean no melt (the caller keeps those
// above 0 only).
void IceAndFirnMelt(const GlacierMeltParameters& p, double temperature, double radiation, double cellValue,
                    bool firnLeft, double debris, double snowMelt, double& ice, double& firn);

// Takes melt [mm] from the firn levels 1..levels in order (a nodata level counts as 0 and is
// set to 0); level 0 becomes the sum of the levels. Returns the melt left after the last level.
double MeltFirnColumn(double* column, int levels, double melt, double nodata);
