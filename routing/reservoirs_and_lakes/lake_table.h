#pragma once
#include <cstdint>
#include <string>
#include <vector>

class DiagnosticsLog;

// Level/volume table of a lake: row 0 the highest level, levels strictly falling, the last
// row the lake bottom with volume 0.
struct LakeTable {
    std::vector<double> levels;   // m a.s.l.
    std::vector<double> volumes;  // m3
    int32_t rows = 0;
};

// Levels of the table of a lake from its top t down to its bottom b [m a.s.l.]: 0.01 m steps
// over the first 4 m, 0.02 m over the next 10 m, 0.05 m below, then the bottom. The volumes
// are left at 0. Needs t > b.
LakeTable LakeTableLevels(double top, double bottom);

// Linear between the neighbouring rows; above the top extended along the first interval.
double TableVolumeToLevel(const LakeTable& table, double volume);
double TableLevelToVolume(const LakeTable& table, double level);

// "W_V_Table_%02d.dat" of a lake number.
std::string LakeTableFileName(int reservoirNumber);

// Writes the table into fileName; a file that cannot be opened: "FATAL: error opening ...",
// KelvoError(225).
void WriteLakeTable(const LakeTable& table, int reservoirNumber, const std::string& fileName,
                    DiagnosticsLog& log);
