#pragma once
// The groundwater model's control-file sections: the body of [groundwater_flow] after its
// interval line, and the optional [groundwater_tuning].
#include <string>
#include <vector>

class ModelObject;

// Names and write codes of the grids of one layer.
struct GwLayerFiles {
    std::string heads, oldHeads, flowX, flowY, balance;
    int headsCode = 0, flowXCode = 0, flowYCode = 0, balanceCode = 0;
};

struct GroundwaterSection {
    int method = 1;                // 1 over-relaxation, 2 row-wise tridiagonal
    int maxIter = 0;               // sweeps per layer and sub-step at most
    double maxErrorAllowed = 0.0;  // [m]
    double alpha = 1.0;            // weight of the new heads, 0..1
    double sorFactor = 1.0;        // relaxation factor; 0 or less: adaptive
    int readCode = 0;              // 1: heads and tracer concentrations from files
    int layerCount = 0;
    int controlRow = 0, controlCol = 0;  // control cell, 0 0 for none
    std::string controlFileName;         // as read
    int usePondFlag = -1;                // 0 or 1 as read; -1 when the line is absent
    std::vector<GwLayerFiles> layers;    // entries 1..layerCount
    bool AdaptiveSor() const { return sorFactor <= 0.0; }
};

// The Use-Pond-Flag of a line: 0 or 1 when the line begins with that digit standing alone
// (followed by white space or the line end), -1 otherwise.
int UsePondFlagOfLine(const char* line);

// Old-head file name: "_old" before the last '.' of the head file's own name, or appended.
std::string OldHeadFileName(const std::string& headFileName);

// Reads the body of [groundwater_flow] from reader.ControlFile, positioned after the
// interval line. Control-cell errors: 8 (row outside 0..nrows) and 9 (column outside
// 0..ncols); a layer count below 1 or a method other than 1 and 2: 17; unreadable values:
// the control-file error of the reader.
GroundwaterSection ReadGroundwaterSection(ModelObject& reader, int nrows, int ncols);

// frozenDepthScaling of [groundwater_tuning] in reader.ControlFile, 1.0 without the section
// or the key. The section ends at an empty line, a section header or the end of the file;
// line ends may be LF or CRLF. A key without a number after '=' fails with 17.
double ReadGroundwaterTuning(ModelObject& reader);
