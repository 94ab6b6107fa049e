#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/memory_handling.h"

class ModelObject;

// File formats of grids and stacks: recognition, headers, the geometry check and the
// block reads of binary files through MPI-IO.
//
// ASCII grid: six header lines of a word and a number, then nrows lines of ncols values.
// Binary grid or stack: twelve header values of the file's type (float or double,
// little-endian), then the rows. Value 6 of a binary header must be exactly -9999.
// ASCII stack: twelve header lines ("stack_ncols" first, "numlevels" last), then one value
// per line, row by row, cell by cell, each cell with its levels 0..n.

// Format codes, as they are broadcast to every process.
enum GridFileFormat : long {
    FloatGridFile = 0,
    AsciiGridFile = 1,
    DoubleGridFile = 2,
    GifGridFile = 3,
    NetCDFGridFile = 10,
    UnrecognisedGridFile = -1,
};

constexpr int GridHeaderValues = 12;          // values of a binary header
constexpr double BinaryNodataMark = -9999.0;  // value 6 of every binary header
constexpr int NameBufferSize = 1201;          // characters of a file-name buffer
constexpr int OpenAttempts = 6;               // attempts to open a grid file
constexpr int OpenRetryMilliseconds = 200;    // wait between two attempts

// A C-library file that is closed when the pointer ends. Closing through CloseFile reports
// whether the close succeeded.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;
bool CloseFile(FilePointer& file);

// A working matrix of rows 1..rows and columns 1..columns, released when the object ends.
class WorkMatrix {
public:
    WorkMatrix(MemoryHandling& memory, long rows, long columns);
    ~WorkMatrix();
    WorkMatrix(const WorkMatrix&) = delete;
    WorkMatrix& operator=(const WorkMatrix&) = delete;
    double** get() const { return cells; }

private:
    MemoryHandling& memory;
    long rows, columns;
    double** cells;
};

// The model geometry a grid or stack file must match.
struct GridGeometry {
    int ncols = 0;
    int nrows = 0;
    double xllcorner = 0.0;
    double yllcorner = 0.0;
    double cellsize = 0.0;
    double nodata = -9999.0;
};

// Reads the values of an ASCII grid or stack from the current position of a file, each as
// "%lf" would read it (white space skipped, a number taken as long as it reads as one), in
// large blocks of the file.
class AsciiValueReader {
public:
    explicit AsciiValueReader(std::FILE* file) : file(file) {}
    // The next value, or false when none can be read or its token goes on after the number.
    bool Next(double& value);
    // The token of the value Next read last (at most 60 characters), for messages.
    std::string LastToken() const;
    // True when nothing but white space is left; else the next token becomes LastToken.
    bool AtEnd();

private:
    bool Refill();
    bool EndsToken() const;
    std::size_t tokenStart = 0;
    std::FILE* file;
    std::vector<char> buffer = std::vector<char>(1 << 20);
    std::size_t position = 0, end = 0;  // the unread characters; parsed up to a space or EOF
    std::size_t filled = 0;             // characters in the buffer
    bool atEnd = false;                 // the file has no more characters
};

// Recognises a grid file from its start: netCDF ("CDF" at byte 0 or "HDF" at byte 1 of
// three non-zero bytes), ASCII ("ncol" or "NCOL"), binary double or float (the sixth
// header value exactly -9999; a double check leaves the twelve doubles in header), GIF
// ("GIF8"). Leaves the file at its start.
GridFileFormat RecogniseGridFormat(std::FILE* file, double header[GridHeaderValues]);

// The keys of an ASCII grid header in their order, for messages.
constexpr const char* HeaderKeysText = "six lines: ncols, nrows, xllcorner, yllcorner, cellsize, nodata_value";

// Reads the six pairs of a word and a number of an ASCII grid header into header[0..5].
// Returns 0, or the number 1..6 of the first pair that could not be read, its text (quoted)
// in found when given: a number where a key belongs (a header of fewer lines), a number read
// in part ("2,5"), "nan" or a word.
int ReadAsciiGridHeader(std::FILE* file, double header[GridHeaderValues], std::string* found = nullptr);

// Reads the twelve pairs of a word and a number of an ASCII stack header, as above. Returns 0,
// or the number 1..12 of the first pair that could not be read.
int ReadAsciiStackHeader(std::FILE* file, double header[GridHeaderValues], std::string* found = nullptr);

// Reads twelve floats one by one, widened into header. Returns 0, or the number 1..12 of
// the first value that could not be read.
int ReadFloatHeader(std::FILE* file, double header[GridHeaderValues]);

// Whether the file holds, from its current position, bytes enough for count values: binary
// values of four or eight bytes, ASCII values of at least one character and a separator.
// GIF and netCDF files pass.
bool FileCanHoldValues(std::FILE* file, GridFileFormat format, double count);

// The bytes of the file after its current position; -1 when they cannot be found.
double BytesLeft(std::FILE* file);

// The entry of a file too short for the ncols x nrows of its header (header[0], header[1]).
std::string FileTooShortMessage(const std::string& name, const double header[GridHeaderValues]);

// Grid check: rounds the header's corner values 3 and 4 down in place; passes when the
// column and row counts equal the header's rounded down, the corners agree in their whole
// parts, the cell size is exactly equal and the header's nodata value is not above the
// model's.
bool GridHeaderMatches(const GridGeometry& model, double header[GridHeaderValues]);

// Stack check: counts as for grids, corners, cell size and nodata value exactly equal.
bool StackHeaderMatches(const GridGeometry& model, const double header[GridHeaderValues]);

// The "has not the specified grid measures" entry: closing is ")!\n" for grids and ")\n"
// for stacks. zoneGridName and name are cut to their last 35 characters.
std::string GeometryMismatchMessage(const std::string& name, const std::string& moduleName, const std::string& closing,
                                    const std::string& zoneGridName, const GridGeometry& model,
                                    const double header[GridHeaderValues]);

// A binary grid or stack file opened read-only through MPI-IO by one process for itself,
// closed when the object ends. Every call returns whether it succeeded.
class ParallelFile {
public:
    ParallelFile() = default;
    ~ParallelFile();
    ParallelFile(const ParallelFile&) = delete;
    ParallelFile& operator=(const ParallelFile&) = delete;

    bool Open(const char* name);
    // Reads exactly count values of type (MPI_FLOAT or MPI_DOUBLE) from the byte offset.
    bool ReadAt(MPI_Offset offset, void* buffer, long long count, MPI_Datatype type);
    bool Close();

private:
    MPI_File file = MPI_FILE_NULL;
};

// Binds the object's "MPIRegions" and "MPIHelper" (ModelObject::BindRegionGrids). Rank 0 can
// hand a grid or stack read from the file name to more than one process only with both:
// without them the reading fails with 33.
void RequireRegionGrids(ModelObject& object, const std::string& name);

// Collective over the world communicator: the lowest row at which any process failed
// (failedRow 0 where a process succeeded), or 0 when every process succeeded.
long LowestFailedRow(long failedRow);

// SIGINT is ignored while a file is read; the Ctrl-C handler is armed again at the end.
class CtrlCSuspension {
public:
    CtrlCSuspension();
    ~CtrlCSuspension();
    CtrlCSuspension(const CtrlCSuspension&) = delete;
    CtrlCSuspension& operator=(const CtrlCSuspension&) = delete;
};
