#pragma once
#include <string>
#include <vector>

#include "lateral/silting_up/silting_up_cell.h"

class ModelObject;

// The values of the section "[SiltingUpModel]" after its interval line.
struct SiltingUpSection {
    int method = 1;  // 1 built-in formulas and parameters, 2 parameters read, 3 statements
    silting_up::Parameters parameters;  // of the built-in formulas; method 2 reads them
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
void ReadSiltingUpSection(ModelObject& reader, SiltingUpSection& section);
