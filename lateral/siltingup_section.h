#pragma once
#include <string>
#include <vector>

class modelobject;

// The values of the section "[SiltingUpModel]" after its interval line.
struct SiltingUpSection {
    int method = 1;  // 1 built-in formulas and parameters, 2 parameters read, 3 statements
    // Parameters of the built-in formulas: A (I_0), B..D (I_inf), E..H (C_v).
    double paramA = 65.0, paramB = 12.2, paramC = 0.52, paramD = -0.64;
    double paramE = 0.013, paramF = -1.03, paramG = 0.7, paramH = -0.19;
    std::string statFileSDISP, statFileQDSU;
    int statCodeSDISP = 0, statCodeQDSU = 0;
    // Disposition, rain pause, kinetic energy, time since tillage, direct runoff.
    std::string gridFileNames[5];
    int gridWriteCodes[5] = {};
    std::vector<int> givenCodes;       // per zone index 1..n: the code named, -1 or 0
    std::vector<double> minRainPause;  // per zone index 1..n: days
    int storageReadCode = 0;           // 1: the four state grids are read from their files
    std::vector<std::string> expressions;  // method 3, without any white space
};

// Reads the section from reader.ControlFile, positioned after the interval line, with the
// zone table of reader (zoneCount, zoneTable, zoneIndexOfCode, maxZoneCode). A fault is the
// system's FATAL entry and its code (10, 17, 400, 401, 402), thrown as KelvoError.
void ReadSiltingUpSection(modelobject& reader, SiltingUpSection& section);
