#pragma once
// The groundwater model's control-point file and the names of its tracer files.
#include <string>
#include <vector>

class MemoryHandling;

// Heads around the control cell after one sub-step: per layer k (1..L) the values
// 6(k-1)+1 .. 6(k-1)+6 of values (entry 0 unused).
struct ControlPointRecord {
    long year = 0, month = 0, day = 0, hour = 0;
    std::vector<double> values;  // 6L+1 entries
};

constexpr long ControlBufferBytes = 2097152;
constexpr double NoNeighbourValue = -8888.0;

// Records of the buffer for L layers: 2097152 / ((6L+1)*8 + 32), at least 1.
long ControlPointCapacity(int layers);

// The file's header line, line feed included.
std::string ControlPointHeader(int row, int col, int layers);

// The six values of one layer for the control cell (row, col) of a raster of nrows x ncols:
// the cell's head, the heads north, east, south and west (-8888 beyond the raster) and the
// cell's own "baseflow" value.
void FillControlPointValues(double** heads, double baseflow, int row, int col, int nrows,
                            int ncols, double* six);

// One line of the file: the date and 6L values, tab-separated, line feed included.
std::string ControlPointLine(const ControlPointRecord& record, int layers);

// Appends records 1..count to fileName (mode "a+") and sets count to 0; SIGINT is ignored
// meanwhile. A file that cannot be opened fails with "FATAL: error opening file " + name and
// 65, and the records stay.
void WriteControlPointBuffer(const MemoryHandling& owner, const std::string& fileName,
                             std::vector<ControlPointRecord>& records, long& count, int layers);

// Statistics file of a tracer's layer: path, the first 3 characters of the tracer name, the
// first 4 of the module name, the layer, "." and the extension.
std::string TracerStatisticsFileName(const std::string& path, const std::string& tracer,
                                     const std::string& module, int layer,
                                     const std::string& extension);
// Concentration grid file of a tracer's layer: path, tracer (3), layer, module (4), ".", ext.
std::string TracerGridFileName(const std::string& path, const std::string& tracer,
                               const std::string& module, int layer, const std::string& extension);
