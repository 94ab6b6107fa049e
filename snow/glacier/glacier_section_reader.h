#pragma once
#include "snow/snow_section.h"

class ModelObject;
class DiagnosticsLog;

// File names and write codes of the glacier grids in "[ice_firn]".
struct GlacierOutputs {
    SnowGridOutput firn, ice, firnStack, balance, oldBalance, solid, liquid, total, snowMelt,
        surfaceTemperature, snowTemperature, sublimation;
};

// The values of "[ice_firn]" with their defaults; the dynamic part stays at them for the static
// methods 1 and 2.
struct GlacierSection {
    int method = 0;                                     // 1, 2 static; 11, 12, 13 dynamic
    double DDFice = 0.0, DDFfirn = 0.0, DDFsnow = 0.0;  // mm/(degC day)
    double MF = 0.0;                                    // mm/(degC day)
    double Aice_min = 0.0, Aice_max = 0.0, Asnow_min = 0.0, Asnow_max = 0.0;
    double kice_els = 0.0, kfirn_els = 0.0, ksnow_els = 0.0;
    double initialIce = 0.0, initialFirn = 0.0, initialSnow = 0.0;  // mm in the linear reservoirs
    GlacierOutputs outputs;
    // Without the dynamic model the snow melt on ice is named after the total's file.
    SnowStatisticOutput firnStat, iceStat, totalStat, snowOnIceStat, withoutGlacierStat, firnStackStat,
        balanceStat, balanceGlacierStat;

    // Methods 11..13 only.
    int readGrid = 0;  // 1: the firn stack and glacier state grids are read from their files
    int firn_levels = 0;
    double firn_base = 0.0;         // m
    double deltafirnper100m = 0.0;  // mm of firn per level and m above firn_base
    int GMBEvalDay = 0, GMBEvalMonth = 0;
    double VAscaling = 0.0, VAexponent = 0.0;  // volume = VAscaling * area^VAexponent
    int numElevBands = 0, extraWeightFactorBand0 = 0;
    double debrisScaling = 1.0;
    double maxSnowPackToCreateGlacier = 1000.0;  // mm
    double relSizeNewGlacier = 0.25;
};

bool DynamicGlacierMethod(int method);

// Reads the section's first line, the glacier method, from the object's open control file,
// positioned after "[ice_firn]"; an unknown method fails with 80.
void ReadGlacierMethod(ModelObject& reader, GlacierSection& section);
// Reads the rest of the section for section.method; failures are logged and thrown as error
// codes (17 a missing value line, 80 a bare line or a value out of its range). A missing last
// line of the dynamic model costs one WARNING and keeps the defaults.
void ReadGlacierSection(ModelObject& reader, DiagnosticsLog* log, GlacierSection& section);
