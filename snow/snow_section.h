#pragma once
#include <string>

class ModelObject;
class DiagnosticsLog;

// File name and write code of one grid the snow module may write.
struct SnowGridOutput {
    std::string fileName;
    int writeCode = 0;
};

// File name and statistic code of one zonal statistic (a code below 1001 switches it off).
struct SnowStatisticOutput {
    std::string fileName;
    int code = 0;
};

// The values of "[snow_model]" after the active flag and the interval, with their defaults.
struct SnowSection {
    int method = 0;          // snow method 1..14
    double transzone = 0.0;  // K, width of the rain/snow transition
    double T0R = 0.0;        // degC, rain/snow threshold temperature
    double T0 = 0.0;         // degC, melt threshold temperature
    double CWH = 0.0;        // liquid water holding capacity (fraction)
    double CRFR = 0.0;       // refreezing coefficient
    double C0 = 0.0, C1 = 0.0, C2 = 0.0;  // melt coefficients of the methods
    double z0 = 0.0;                      // m, roughness length
    double RMFMIN = 0.0, RMFMAX = 0.0;    // seasonal refreezing factor range
    double ALBsnow_min = 0.0, ALBsnow_max = 0.0;

    SnowGridOutput rain, snow, snowDays, snowAge, outflow, meltOnly, solid, liquid, total;
    SnowStatisticOutput rainStat, snowStat, snowDaysStat, snowAgeStat, albedoStat, outflowStat,
        meltOnlyStat, totalStat;
    int readgrid = 0;  // 1: the storage and state grids are read from their files

    // Methods 5..14 only.
    SnowGridOutput snowTemperature, surfaceTemperature, inputMass, mobileMass, deposition;
    SnowStatisticOutput snowTemperatureStat, surfaceTemperatureStat, inputMassStat, mobileMassStat,
        depositionStat;
    double maxDepositionSlope = 55.0;  // degrees
    double maxDepositionFactor = 1.0;
    double minSlideSlope = 30.0;  // degrees
    double slideMassFrac = 0.01;
    double LWINcorr = 1.0, LWOUTcorr = 1.0;
    double EnBalScaling = 1.0;
};

// Reads the section from the object's open control file, positioned after the interval line,
// with its checks; failures are logged and thrown as error codes (17 a missing value line,
// 404..408 the parameters of methods 5..14). A missing EnBalScaling costs one WARNING.
void ReadSnowSection(ModelObject& reader, DiagnosticsLog* log, SnowSection& section);
