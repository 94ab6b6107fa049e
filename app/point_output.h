#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/sub_model.h"

class DiagnosticsLog;
class StatisticRegistry;
class PointOutputFile;

// Key readers of the blocks of [special_output]. A key is written as name, "=", value and
// ";". GetKeyInt and GetKeyString take the first occurrence of the key, the list readers the
// last; list values are separated by blanks, tabs, commas or semicolons. A missing key (or
// a missing "=" after it) throws std::out_of_range from the scalar readers and gives an empty
// list from the list readers; a value that is no number throws std::invalid_argument.
void GetKeyInt(const std::string& text, const std::string& key, int& target);
void GetKeyString(const std::string& text, const std::string& key, std::string& target);
void GetKeyDoubleList(const std::string& text, const std::string& key, std::vector<double>& target);
void GetKeyIntList(const std::string& text, const std::string& key, std::vector<int>& target);
// The text after the first "{" of blockText up to and including the first "}" after it;
// blockText keeps what follows its first "}". Without "{" (or "}") std::out_of_range.
std::string TakeEntityBlock(std::string& blockText);

// The geometry and memory a point output reads its cells from.
struct PointOutputContext {
    const MemoryHandling* reporter = nullptr;  // writes the FATAL entries of failures
    DiagnosticsLog* log = nullptr;
    GridEntry* gridMemory = nullptr;
    double** MPIRegions = nullptr;  // owner of every cell; null: this process owns every row
    double** zoneGrid = nullptr;    // null: every cell is valid
    double xllcorner = 0.0, yllcorner = 0.0, cellsize = 0.0;  // map units
    double nodata = -9999.0;
    int ncols = 0, nrows = 0;
    int firstRow = 0, lastRow = 0;  // own rows
    int rank = 0, processCount = 1;
    int subStepCount = 1;
};

// One group of points of one grid or stack of the grid memory.
class PointOutputEntity {
public:
    // Reads ID, Symbol, Xcoords, Ycoords and Level from entityText. Fails with 1006 (x and y
    // counts differ), 1007 (level count) or 1008 (a point outside the raster).
    PointOutputEntity(const std::string& entityText, const PointOutputContext& context);

    int PointCount() const { return static_cast<int>(columns.size()); }
    bool IsFlux() const { return isFlux; }
    bool HasLevels() const { return !levels.empty(); }
    // Head pieces of the output file for point i: "Symbol/column/row" and "Symbol/x/y", each
    // followed by "/level" when the entity has levels.
    std::string CellLabel(int i) const;
    std::string CoordinateLabel(int i) const;
    // The value of point i on this process: nodata where the grid is unknown or the cell is
    // not this process's.
    double Value(int i) const;

    const std::string& Identifier() const { return ID; }
    int GridIndex() const { return gridIndex; }
    int Column(int i) const { return columns[i]; }
    int Row(int i) const { return rows[i]; }

private:
    void LocatePoints();
    [[noreturn]] void OutsideTheGrid(const char* axis, double coordinate, std::size_t point) const;
    int FindGridIndex() const;
    bool OwnCell(int row, int column) const;

    const PointOutputContext& context;
    std::string ID;      // identifier in the grid memory
    std::string Symbol;  // label of the columns
    std::vector<double> x, y;
    std::vector<int> levels;  // empty, or one per point
    std::vector<int> columns, rows;
    int gridIndex = 0;  // 0: no grid of that identifier
    bool isFlux = false;  // summed over the sub-steps of a step
};

// One output file: a line per time step with a value per point, buffered in memory and
// written by process 0 when the buffer is full, on request and at the end.
class PointOutputFile {
public:
    static constexpr long BufferBytes = 2097152;
    static constexpr long DateBytes = 32;  // bytes counted per line for its date

    // Writes the head of the file (process 0); fails with 1007 when it cannot be created.
    PointOutputFile(const std::string& blockText, const PointOutputContext& context,
                    const char* outputDirectory);

    // Adds the values of one call of a step to the current line (see PointOutput).
    void Collect(long hour, long day, long month, long year, int inSubSteps, int subStep);
    // Appends the buffered lines (collective); fails with 65 when the file cannot be opened.
    void Flush();

    long Lines() const { return lines; }
    long Capacity() const { return capacity; }
    int Points() const { return points; }
    const std::string& Path() const { return path; }

    // Puts the directory in front of name unless name begins with "/" or "~".
    static void PrependOutputPath(const char* directory, std::string& name);

private:
    struct LineDate {
        long year, month, day, hour;
    };
    double* LineValues(long line) { return values.data() + line * (points + 1); }
    void WriteHead();

    const PointOutputContext& context;
    int points = 0;
    long capacity = 0;
    long lines = 0;
    std::vector<LineDate> dates;  // capacity lines
    std::vector<double> values;   // capacity lines of points + 1 values, element 0 unused
    std::string header;
    std::string path;
    std::vector<PointOutputEntity> entities;
    bool newLine = true;
};

// Point output: time series of chosen cells of any grid or stack, one file per block of
// [special_output], one column per cell, one line per time step. Every process takes the
// values of its own cells; the lines are combined by a maximum over the processes when
// process 0 writes them.
class PointOutput : public SubModel {
public:
    static constexpr int OtherFailure = 104;

    // subSteps: sub-steps per time step. errorCode receives 0 or the code of a failure (104
    // for a section that cannot be read).
    PointOutput(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                int registryCapacity, const std::string& sectionName,
                const SubModelSettings& settings, int subSteps);
    ~PointOutput() override;

    // inSubSteps 1: called inside the sub-step loop with its number subStep; 0 at the end of
    // the step (subStep 0), which starts a new line with the next call.
    virtual void CollectValues(long hour, long day, long month, long year, int inSubSteps,
                               int subStep);
    // Writes every file that has buffered lines (collective).
    virtual void FlushAll();
    // Writes pending lines and releases the files, then the base.
    void DeleteModule() override;

    int FileCount() const { return static_cast<int>(files.size()); }
    // Every file of the section, in block order, for the check that no two outputs of the run
    // share a file.
    std::vector<NamedOutput> OutputFiles() const;
    const PointOutputFile& File(int i) const { return *files[static_cast<std::size_t>(i)]; }

private:
    void ReadSection();
    std::string ReadBlock();

    PointOutputContext context;
    std::vector<std::unique_ptr<PointOutputFile>> files;
    int numfiles = 0;
};
