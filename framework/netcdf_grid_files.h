#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/memory_handling.h"

namespace netCDF {
class NcFile;
}
class DiagnosticsLog;

// File that grid or stack N is written to as netCDF: N + ".nc".
std::string NetCDFFileName(const std::string& name);

// Variable of grid or stack N in its netCDF file: the base name of N (after the last "/",
// then after the last backslash), cut before its first "." and then before its first "_".
std::string NetCDFVariableName(const std::string& name);

// Writes grids as records of netCDF-4 files with dimensions "x" (columns), "y" (rows) and
// the unlimited "t". The first write of a file by this writer replaces the file; every later
// write of the same variable appends one record. Any library error writes
// "FATAL: error creating <file> for writing in netCDF: <message>" and throws 26.
class NetCDFWriter {
public:
    explicit NetCDFWriter(DiagnosticsLog* log);
    NetCDFWriter(const NetCDFWriter&) = delete;
    NetCDFWriter& operator=(const NetCDFWriter&) = delete;

    // Lower-left corner and cell size (map units) of the grids that follow.
    void SetGeoReference(double xllcorner, double yllcorner, double cellsize);

    // Latitudes and longitudes (degrees) of every cell, column by column with the northernmost
    // row first; borrowed, valid for the write that follows. Once given, every file that this
    // writer creates gets the variable "lat" or "lon".
    void SetLatitudes(const double* values);
    void SetLongitudes(const double* values);

    // Writes one record of rows x columns values, column by column with the northernmost row
    // first: the double values into a double variable when doubleValuesGiven, else the float
    // values into a float variable. missingValue is the model's nodata value.
    void WriteLayer(bool doubleValuesGiven, const double* doubleValues, const float* floatValues,
                    const std::string& fileName, const std::string& variableName,
                    double missingValue, int rows, int columns);

private:
    struct Layer {
        bool isDouble;
        const double* doubleValues;
        const float* floatValues;
        const std::string& fileName;
        const std::string& variableName;
        double missingValue;
        std::size_t rows;
        std::size_t columns;
    };
    void CreateFile(const Layer& layer) const;
    void AppendRecord(const Layer& layer) const;
    void AddVariable(const Layer& layer) const;
    bool VariableKnown(const std::string& fileName, const std::string& variableName) const;

    double xllcorner = 0.0, yllcorner = 0.0, cellsize = 1.0;  // map units
    MemoryHandling errors;  // holds the borrowed log; writes the "FATAL: " entry and throws
    bool latitudesSet = false, longitudesSet = false;
    const double* latitudes = nullptr;   // borrowed, degrees north
    const double* longitudes = nullptr;  // borrowed, degrees east
    std::vector<std::string> createdFiles;  // files this writer has created in the run
    std::vector<std::string> writtenFiles;  // with writtenVariables: the (file, variable) pairs
    std::vector<std::string> writtenVariables;
};

// Reads grids from netCDF files named file<variable>step. Files stay open (at most
// MaxOpenFiles of them) until CloseAll, so that a time series stored as the records of one
// file is read without reopening.
class NetCDFReader {
public:
    static constexpr std::size_t MaxOpenFiles = 200;

    explicit NetCDFReader(DiagnosticsLog* log);
    ~NetCDFReader();
    NetCDFReader(const NetCDFReader&) = delete;
    NetCDFReader& operator=(const NetCDFReader&) = delete;

    // Reads record step (0-based, along the variable's first dimension) of the variable and
    // returns rows x columns values column by column with the northernmost row first: the
    // value of row i, column j (1-based) is values[(j-1)*rows + (i-1)]. Values are unpacked
    // with scale_factor and add_offset; cells holding the variable's missing_value or fill
    // value, or NaN, become nodata.
    void ReadGrid(std::vector<double>& values, const std::string& readName, int& rows,
                  int& columns, double nodata);

    // Closes every open file.
    void CloseAll();

    std::size_t OpenFileCount() const { return openFiles.size(); }

private:
    netCDF::NcFile& OpenFile(const std::string& fileName);
    void ReadRecord(std::vector<double>& values, const std::string& fileName,
                    const std::string& variableName, std::size_t step, int& rows, int& columns,
                    double nodata);

    netCDF::NcFile* currentFile = nullptr;  // borrowed from openFiles
    std::map<std::string, std::unique_ptr<netCDF::NcFile>> openFiles;
    MemoryHandling errors;  // holds the borrowed log; writes the "FATAL: " entry and throws
};
