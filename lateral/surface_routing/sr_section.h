#pragma once
#include <string>

class ModelObject;

// The values of the section "[SurfaceRoutingModel]" after its interval line.
struct SurfaceRoutingSection {
    int flowPathMethod = 0;             // 1..6
    std::string statisticFiles[5];      // QDSR, QISR, QBSR, QGSR, surface storage
    int statisticCodes[5] = {};
    std::string velocityFile, fluxesFile;
    int velocityWriteCode = 0, fluxesWriteCode = 0;
    double maxIterErrorANL = 0.0;       // m
    int maxIterStepsANL = 0;
    double maxIterErrorVelocity = 0.0;  // m/s
    int maxIterStepsVelocity = 0;
    static constexpr long MaxIterations = 1000000;  // largest count of the A_NL iteration
    double minSubStep = 0.0, maxSubStep = 0.0;  // s
    double cropRoughnessDepth = 0.0;            // m
    double concentrationFactor = 1.0;
    int storageReadCode = 0;
};

// Reads the section from reader.ControlFile, positioned after the interval line. A method
// outside 1..6 is the FATAL entry naming reader.ModuleName and error 10; a missing value is
// the control-file error of its prompt; both are thrown as KelvoError. The surface-storage
// statistics line is optional: without a name and a code that statistics is off.
void ReadSurfaceRoutingSection(ModelObject& reader, SurfaceRoutingSection& section);
