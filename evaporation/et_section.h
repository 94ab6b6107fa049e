#pragma once
#include <string>

class ModelObject;

// The values of the section "[evapotranspiration]" after its interval line.
struct EvapotranspirationSection {
    int method = 0;  // 1 Penman-Monteith, 2 HAMON, 3 WENDLING, 4 HAUDE
    // Monthly tables, index 1..12 January..December, 0 a copy of December, 13 of January.
    double PEC[14] = {};        // HAMON coefficients
    double fh[14] = {};         // HAUDE factors
    double amplitude[14] = {};  // mean daily temperature amplitude [K]
    double fk = 0.0;            // WENDLING coast factor

    // Grid names and write codes, statistics names and codes.
    std::string etpGrid, etrGrid, evapGrid, evaporationRealGrid, snowGrid, eipGrid;
    int etpWriteCode = 0, etrWriteCode = 0, evapWriteCode = 0, evaporationRealWriteCode = 0;
    int snowWriteCode = 0, eipWriteCode = 0;
    std::string etpStat, etrStat, evapStat, evaporationRealStat, snowStat, eipStat, rgexStat;
    int etpStatCode = 0, etrStatCode = 0, evapStatCode = 0, evaporationRealStatCode = 0;
    int snowStatCode = 0, eipStatCode = 0, rgexStatCode = 0;
    std::string cloudinessStat = "cloudiness";
    int cloudinessStatCode = 0;

    double r[4] = {};   // radiation coefficients, r[0] the diffuse fraction
    double CS[4] = {};  // sunshine coefficients
    double tau0 = 0.0, tau1 = 0.0;  // transmissivity mean and amplitude
    double H = 0.0;                 // height scale of the temperature amplitude [m]
    double fDay = 0.0, fNight = 1.0;  // day and night shares of the amplitude
    double a = 0.0;                   // annual variability of the day share
    double x0 = 0.0;                  // sunshine threshold
};

// Reads the values after the interval line from reader.ControlFile and checks them; a fault
// is the system's FATAL entry with its code (10, 17, 44, 45). layerCount is the number of
// vegetation layers; interval the module's step in minutes (the HAMON, WENDLING and HAUDE
// methods warn below a day).
void ReadEvapotranspirationSection(ModelObject& reader, int layerCount, double interval,
                                   EvapotranspirationSection& section);

// The lake settings of "[lake_model]".
struct LakeSettings {
    int flag = 0;                  // lake modelling on when non-zero
    int initializationMethod = 0;  // 1 or 2
    double Albedo_OpenWater = 0.0;
    double z0_OpenWater = 0.0;     // m
};

// Reads the flag and, unless useHRUs clears it, the three values of the lake section from
// reader.ControlFile positioned behind the section header; a missing value is fatal (17).
void ReadLakeValues(ModelObject& reader, bool useHRUs, LakeSettings& lake);

// Checks the values of a switched-on lake section: an initialization method other than 1 or
// 2 is fatal (211), a z0_OpenWater not above 0 too (17).
void CheckLakeValues(ModelObject& reader, const std::string& sectionName, const LakeSettings& lake);
