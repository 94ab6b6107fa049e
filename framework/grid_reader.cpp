// ModelObject::ReadGrid: rank 0 recognises the file, reads its header and checks it against
// the model geometry; then either rank 0 reads the whole grid and hands every process its
// cells, or every process reads its own rows of a binary file through MPI-IO. Unless rank 0
// reads alone, it does its own part through the rank-zero failure path, so that a failure
// there ends the reading on every process rather than leaving them waiting for its data.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/gif_grid_reader.h"
#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/input_origin.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/nodata_filling.h"
#include "framework/rank_zero.h"
#include "framework/text_form.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"

namespace {

constexpr double NoTarget = 9999.0;  // interpolation target value that means "none given"

// The switches of one ReadGrid call. fullOnRankZero, rankZeroOnly and a fill code other than 0
// each rule out the parallel reading, because they need rank 0 to read the complete grid.
struct ReadRequest {
    NodataFilling filling;
    bool allocate;
    bool fullOnRankZero;
    bool rankZeroOnly;
    bool haloRows;
    NonFiniteValues nonFinite;
};

// The target raster of GIF and netCDF input, when one was given.
bool HasInterpolationTarget(const ModelObject& object)
{
    // The target counts as missing only when all three fields hold 9999. With interpolationX at
    // 9999 and a cell size of 50 there is still a target, whereas a cell size of 0 or less means
    // none whatever x and y say.
    const bool none = object.interpolationX == NoTarget && object.interpolationY == NoTarget &&
                      object.interpolationCellsize == NoTarget;
    return !none && object.interpolationCellsize > 0.0;
}

std::string ZoneGridName(const ModelObject& object)
{
    return object.gridMemory ? object.gridMemory[1].fileName.value_or("") : "";
}

// Carries one reading from Run to its end. The file is open on rank 0 alone; name, format and
// header are found there and reach the other processes through Broadcast, after which they can
// take the same branches. firstRow and lastRow must match the bounds of the matrix behind grid
// throughout, since the clean-up in Run releases it by them.
class GridReading {
public:
    GridReading(ModelObject& reader, const char* fileName, const ReadRequest& how)
        : object(reader), request(how), givenName(fileName ? fileName : "")
    {
    }

    void Run(double**& grid);

private:
    bool OnRankZero() const { return object.mpiRank == 0; }
    // Runs work on rank 0; with the other processes taking part, its failure fails them all.
    void ByRankZero(const std::function<void()>& work) const
    {
        // The leading :: is needed: without it the member OnRankZero, which only tests the rank,
        // would hide the free function. With rankZeroOnly the work runs as a plain call, so the
        // other processes do not have to take part.
        if (!request.rankZeroOnly)
            ::OnRankZero(object.mpiRank, object.mpiSize, work);
        else if (OnRankZero())
            work();
    }
    const char* Name() const { return name.data(); }
    void PrepareName();
    void RestoreSuffix();
    void Open();
    void ReadHeader();
    void CheckGeometry();
    void Broadcast();
    void ChooseRows();
    void PrepareGrid(double**& grid);
    void CloseRankZeroFile();
    void ReadRankZero(double** grid);
    void ReadFloatRows(double** grid);
    void ReadDoubleRows(double** grid);
    void ReadAsciiRows(double** grid);
    void ReadGif(double** grid);
    void ReadNetCDF(double** grid);
    void ReadParallel(double** grid);
    void ReadAndHandOut(double**& grid);
    void KeepOwnRowsOnRankZero(double**& grid);
    void HandleNonFiniteValues(double** grid);

    ModelObject& object;
    ReadRequest request;
    std::string givenName;
    // Broadcast sends the whole buffer and not just the text in it, so it has a fixed size and
    // starts zeroed.
    std::array<char, NameBufferSize> name{};
    std::string suffix;  // "<variable>step" of a netCDF name
    FilePointer file;
    long format = UnrecognisedGridFile;
    bool parallel = false;
    long firstRow = 0, lastRow = 0;  // the rows this process holds
    // Decides whether the catch block in Run may free the grid. A matrix brought by the caller is
    // left alone there, unless KeepOwnRowsOnRankZero has already put a new one in its place.
    bool ownsGrid = false;           // the grid was made by this reading
};

void GridReading::Run(double**& grid)
{
    // The order matters: the file must be opened under its bare name, and the suffix goes back on
    // only after recognition, header and geometry are done. A failure in this block comes before a
    // grid is allocated, so there is nothing to release.
    ByRankZero([&] {
        PrepareName();
        Open();
        format = RecogniseGridFormat(file.get(), object.gridHeader);
        if (format == UnrecognisedGridFile) {
            // Text the grid readers cannot take (UTF-16, CR-only line ends) is named as such.
            std::fseek(file.get(), 0, SEEK_SET);
            const std::string form = TextFormProblem(file.get());
            object.Fatal(std::string("FATAL: could not recognise file format (neither ascii, nor single, "
                                     "double, or GIF) for ") +
                             Name() +
                             (form.empty() ? std::string() : ": " + std::string(Name()) + " " + form),
                         22);
        }
        if (request.filling.announce)
            *object.log << "reading " << Name() << " for " << object.ModuleName << "..."
                        << "[end-entry]";
        ReadHeader();
        CheckGeometry();
        RestoreSuffix();
    });
    if (!request.rankZeroOnly) Broadcast();
    // Each process works this out for itself, so the request has to be the same everywhere; the
    // format already is, through Broadcast. A float file read with fill code 2, for example, takes
    // the rank 0 path, because holes are filled on the full grid.
    parallel = (format == FloatGridFile || format == DoubleGridFile) && request.filling.fillCode == 0 &&
               !request.fullOnRankZero && !request.rankZeroOnly;
    // Needs the value of parallel just set, and PrepareGrid needs the rows chosen here.
    ChooseRows();
    if (!request.rankZeroOnly) MPI_Barrier(MPI_COMM_WORLD);
    if (!parallel && !request.rankZeroOnly) RequireRegionGrids(object, Name());
    PrepareGrid(grid);
    // With rankZeroOnly the other processes leave at this point. If allocation was asked for, they
    // go home with a matrix for their own rows that holds nodata, as no cells are sent to them.
    if (request.rankZeroOnly && !OnRankZero()) return;
    try {
        ReadAndHandOut(grid);
    } catch (const KelvoError&) {
        // A grid made here is released, so that a caller that goes on holds no partial grid.
        if (ownsGrid) {
            // firstRow and lastRow describe the matrix grid points to at this moment, also after
            // KeepOwnRowsOnRankZero has swapped it. The pointer is nulled so that the caller
            // cannot use or free it again.
            object.free_matrix(grid, firstRow, lastRow, 1, object.ncols, object.nrows);
            grid = nullptr;
        }
        throw;
    }
}

void GridReading::ReadAndHandOut(double**& grid)
{
    if (parallel) {
        // Rank 0 gives up its own handle before the processes open the file together in
        // ReadParallel.
        ByRankZero([&] { CloseRankZeroFile(); });
        ReadParallel(grid);
        HandleNonFiniteValues(grid);
        ReplaceFileNodata(grid, firstRow, lastRow, object.ncols, object.gridHeader[5], object.nodata);
    } else {
        // Reading, cleaning and filling share one block, so a failure in one of these steps
        // reaches the other processes before they enter the scatter. Filling comes last: by then
        // non-finite cells and the file's own nodata both carry the model's nodata and are treated
        // as holes alike.
        ByRankZero([&] {
            ReadRankZero(grid);
            CloseRankZeroFile();
            HandleNonFiniteValues(grid);
            ReplaceFileNodata(grid, firstRow, lastRow, object.ncols, object.gridHeader[5], object.nodata);
            if (request.filling.fillCode == 1 || request.filling.fillCode == 2)
                FillNodataHoles(object, grid, Name(), request.filling);
        });
        // The source is the full grid on rank 0, rows 1 to nrows, so the trimming in the next step
        // must not come earlier.
        if (!request.rankZeroOnly) object.MPIScatterGrid(0, grid);
        // This also applies with rankZeroOnly: a caller that wants the complete grid to stay on
        // rank 0 has to set fullOnRankZero as well.
        if (OnRankZero() && !request.fullOnRankZero) KeepOwnRowsOnRankZero(grid);
    }
    if (request.haloRows && !request.rankZeroOnly) object.MPIHaloExchange(0, grid);
}

// The name buffer: a netCDF suffix is cut off for the file tests, the input directory goes
// in front of a relative name.
void GridReading::PrepareName()
{
    // strcpy checks no bounds, so the length has to be tested first.
    if (givenName.size() > MaxFileNameLength) object.Fatal("FATAL: file name too long: " + givenName, 17);
    std::strcpy(name.data(), givenName.c_str());
    // For "dem.nc<temp>3" the position is 6: the suffix becomes "<temp>3" and the buffer keeps
    // characters 0 to 5, "dem.nc". A name that begins with "<" gives 0 and is left whole.
    const int start = StringPosition(name.data(), "<");
    if (start > 0) {
        suffix = givenName.substr(static_cast<std::size_t>(start));
        CutSubstring(name.data(), 0, start - 1);
    }
    PrependDefaultPath(&object, object.InitialStateDirectory, name.data());
}

// The netCDF reader gets the file that was found, with its suffix.
void GridReading::RestoreSuffix()
{
    if (suffix.empty()) return;
    const std::string whole = Name() + suffix;
    // The length is tested a second time because PrependDefaultPath may have made the name longer
    // than the one PrepareName checked.
    if (whole.size() > MaxFileNameLength) object.Fatal("FATAL: file name too long: " + whole, 17);
    std::strcpy(name.data(), whole.c_str());
}

void GridReading::Open()
{
    // The loop has no end condition of its own: it ends with an open file or with Fatal on attempt
    // number OpenAttempts. If that were 3, the log would show 2 and then 1 retries left, and the
    // third failure would be final.
    for (int attempt = 1;; ++attempt) {
        file.reset(std::fopen(Name(), "rb"));
        if (file) return;
        if (attempt == OpenAttempts)
            object.Fatal(std::string("FATAL: still error opening ") + Name() + " - no retry." +
                             WhereLookedFor(object, givenName),
                         21);
        *object.log << "FATAL: error opening " << Name() << ". Will try again in " << OpenRetryMilliseconds
                    << " ms... (retriesleft = " << OpenAttempts - attempt << ")"
                    << "[end-entry]";
        std::this_thread::sleep_for(std::chrono::milliseconds(OpenRetryMilliseconds));
    }
}

// Fills gridHeader in the order ncols, nrows, xllcorner, yllcorner, cellsize, nodata. For the
// ASCII and binary formats the row readers carry on from where the header reading leaves the file,
// so nothing may move the position in between.
void GridReading::ReadHeader()
{
    double* header = object.gridHeader;
    switch (format) {
        case AsciiGridFile:
            if (std::string found; const int failed = ReadAsciiGridHeader(file.get(), header, &found))
                object.Fatal("FATAL: error reading ascii value #" + std::to_string(failed) + " from " + Name() +
                                 ": the header holds " + found + " where a key and its number belong (" +
                                 HeaderKeysText + ")",
                             22);
            break;
        case DoubleGridFile:
            // The doubles are read as raw memory, so the file must have the byte order of the
            // machine.
            if (std::fread(header, sizeof(double), GridHeaderValues, file.get()) != GridHeaderValues)
                object.Fatal(std::string("FATAL: error reading double value from the header of ") + Name(), 22);
            break;
        case FloatGridFile:
            if (const int failed = ReadFloatHeader(file.get(), header))
                object.Fatal(
                    "FATAL: error reading double value #" + std::to_string(failed) + " from the header of " + Name(),
                    22);
            break;
        // With the model's own nodata in header[5], the later ReplaceFileNodata has the same value
        // as old and new nodata for these formats.
        default:  // GIF and netCDF files lie on the model raster or are resampled onto it
            header[0] = object.ncols;
            header[1] = object.nrows;
            header[2] = object.xllcorner;
            header[3] = object.yllcorner;
            header[4] = object.cellsize;
            header[5] = object.nodata;
    }
}

void GridReading::CheckGeometry()
{
    const GridGeometry model{object.ncols,     object.nrows,    object.xllcorner,
                             object.yllcorner, object.cellsize, object.nodata};
    if (format == GifGridFile || format == NetCDFGridFile) return;
    if (GridHeaderMatches(model, object.gridHeader)) return;
    const std::string message =
        GeometryMismatchMessage(Name(), object.ModuleName, ")!\n", ZoneGridName(object), model, object.gridHeader);
    // If the close fails too, the mismatch is logged first; otherwise Fatal would report only the
    // closing error and the real cause would be lost.
    if (!CloseFile(file)) {
        *object.log << message << "[end-entry]";
        object.Fatal(std::string("FATAL: error closing grid ") + Name(), 23);
    }
    object.Fatal(message, 24);
}

// Values that are not finite numbers become nodata, with one warning for the grid; in a state
// the first of them (row by row) is refused instead, naming its cell. Read in parallel, each
// process looks at its own rows (and replaces in its halo rows too).
void GridReading::HandleNonFiniteValues(double** grid)
{
    const int ncols = object.ncols;
    // In parallel a halo row is also read by the neighbour that owns it. Counting own rows only
    // means that a NaN in row 11, read by its owner and as halo by the process above, is reported
    // once.
    const auto own = [&](long r) { return !parallel || (r >= object.firstRow && r <= object.lastRow); };
    if (request.nonFinite == NonFiniteValues::Refused) {
        NonFiniteValue found;
        // A negative index means nothing was found and keeps the search going. The index counts
        // cells from 0 across the whole grid: with 100 columns, row 3, column 5 is 2 * 100 + 4 =
        // 204, and the message turns it back with 204 / 100 + 1 = 3 and 204 % 100 + 1 = 5.
        for (long r = firstRow; r <= lastRow && found.index < 0; ++r)
            if (own(r)) found = FirstNonFinite(&grid[r][1], ncols, (r - 1) * ncols);
        // Processes that found nothing come through here as well, so that all agree on one cell
        // and fail together. Returning early on a process without a find would break this.
        if (parallel) found = LowestNonFinite(found);
        if (found.index >= 0)
            RefuseValue(object.log, Name(),
                        "the value of row " + std::to_string(found.index / ncols + 1) + ", column " +
                            std::to_string(found.index % ncols + 1),
                        ValueText(found.value), ValueRange::Finite().Text(), 22);
        return;
    }
    long count = 0;
    for (long r = firstRow; r <= lastRow; ++r) {
        const long replaced = ReplaceNonFinite(&grid[r][1], ncols, object.nodata);
        if (own(r)) count += replaced;
    }
    // Called with a count of 0 too, because in parallel a process cannot know whether the others
    // replaced something.
    WarnNonFinite(object, Name(), count, parallel);
}

// Gives the other processes what they need from rank 0: the name for opening the file and for
// messages, the format for choosing the path, and the six header values, of which header[5] is
// used in ReplaceFileNodata.
void GridReading::Broadcast()
{
    MPI_Bcast(name.data(), NameBufferSize, MPI_CHAR, 0, MPI_COMM_WORLD);
    MPI_Bcast(&format, 1, MPI_LONG, 0, MPI_COMM_WORLD);
    MPI_Bcast(object.gridHeader, 6, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Barrier(MPI_COMM_WORLD);
}

void GridReading::ChooseRows()
{
    // When rank 0 reads for everybody it needs all rows, whatever it owns itself; haloRows then
    // takes effect for it only in KeepOwnRowsOnRankZero.
    if (!parallel && OnRankZero()) {
        firstRow = 1;
        lastRow = object.nrows;
        return;
    }
    firstRow = object.firstRow;
    lastRow = object.lastRow;
    // Widens the range by one row on either side but stays inside the grid: of 100 rows, a process
    // owning 26 to 50 holds 25 to 51, and one owning 1 to 25 holds 1 to 26.
    if (request.haloRows) {
        if (firstRow >= 2) --firstRow;
        if (lastRow < object.nrows) ++lastRow;
    }
}

void GridReading::PrepareGrid(double**& grid)
{
    if (request.allocate) {
        // The pointer passed in is overwritten without being looked at. The cells start as nodata,
        // so that halo rows or rows without data never hold undefined values.
        grid = object.matrix(firstRow, lastRow, 1, object.ncols, object.nrows);
        ownsGrid = true;
        for (long r = firstRow; r <= lastRow; ++r)
            for (int c = 1; c <= object.ncols; ++c) grid[r][c] = object.nodata;
        return;
    }
    if (!grid)
        object.Fatal(std::string("FATAL: error reading grid ") + Name() +
                         " no memory allocated (pointer given to function is NULL)",
                     22);
    // A matrix supplied by the caller must cover the rows chosen in ChooseRows. On rank 0 outside
    // the parallel path that means 1 to nrows, not just the rows it owns.
    for (long r = firstRow; r <= lastRow; ++r)
        if (!grid[r])
            object.Fatal(std::string("FATAL: error reading grid ") + Name() + " no memory allocated for row " +
                             std::to_string(r),
                         22);
}

void GridReading::CloseRankZeroFile()
{
    if (!CloseFile(file)) object.Fatal(std::string("FATAL: error closing grid ") + Name(), 23);
}

// Runs on rank 0 with firstRow 1 and lastRow nrows. The GIF and netCDF readers rely on this, as
// they write rows 1 to nrows without consulting the two members. The default case is netCDF, since
// Run has already refused an unrecognised format.
void GridReading::ReadRankZero(double** grid)
{
    switch (format) {
        case FloatGridFile:
            ReadFloatRows(grid);
            break;
        case DoubleGridFile:
            ReadDoubleRows(grid);
            break;
        case AsciiGridFile:
            ReadAsciiRows(grid);
            break;
        case GifGridFile:
            ReadGif(grid);
            break;
        default:
            ReadNetCDF(grid);
    }
}

void GridReading::ReadFloatRows(double** grid)
{
    const int ncols = object.ncols;
    std::vector<float> row(static_cast<std::size_t>(ncols) + 1);
    for (long r = firstRow; r <= lastRow; ++r) {
        // A file that ends too early yields fewer than ncols values and is refused here. The
        // buffer counts from 0 and the grid from 1, hence c - 1 below.
        if (std::fread(row.data(), sizeof(float), ncols, file.get()) != static_cast<std::size_t>(ncols))
            object.Fatal(std::string("FATAL: error reading double grid ") + Name(), 22);
        for (int c = 1; c <= ncols; ++c) grid[r][c] = row[c - 1];
    }
}

void GridReading::ReadDoubleRows(double** grid)
{
    const auto ncols = static_cast<std::size_t>(object.ncols);
    for (long r = firstRow; r <= lastRow; ++r)
        if (std::fread(&grid[r][1], sizeof(double), ncols, file.get()) != ncols)
            object.Fatal(std::string("FATAL: error reading double grid ") + Name(), 22);
}

void GridReading::ReadAsciiRows(double** grid)
{
    AsciiValueReader values(file.get());
    for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= object.ncols; ++c)
            if (!values.Next(grid[r][c]))
                object.Fatal(std::string("FATAL: error reading ascii grid ") + Name() + " in ASCII-Format in row " +
                                 std::to_string(r) + ", col " + std::to_string(c) + ": " + values.LastToken() +
                                 " is no number",
                             22);
    // Values left after the last row: the rows are longer than the header says (every value
    // after the first longer row would stand in another cell).
    if (lastRow == object.nrows && !values.AtEnd())
        object.Fatal(std::string("FATAL: error reading ascii grid ") + Name() + ": \"" + values.LastToken() +
                         "\" follows the last of the " + std::to_string(object.nrows) + " rows of " +
                         std::to_string(object.ncols) + " values that the header gives",
                     22);
}

void GridReading::ReadGif(double** grid)
{
    if (!HasInterpolationTarget(object))
        object.Fatal(std::string("FATAL: error reading GIF ") + Name() + " (no interpolation target geometry given)",
                     22);
    GifGridReader gif(Name(), *object.log);
    int width = 0, height = 0;
    gif.ReadHeader(width, height);
    // The image matrix can be made only now, because width and height come from the GIF header.
    // Resampling then writes to the model raster, and the conversion that follows works in place
    // on those resampled cells.
    WorkMatrix image(object, height, width);
    gif.ReadImage(image.get());
    gif.ResampleBilinear(image.get(), 1, width, 1, height, object.interpolationX, object.interpolationY,
                         object.interpolationCellsize, object.xllcorner, object.yllcorner, object.cellsize, grid, 1,
                         object.ncols, 1, object.nrows, object.interpolationMask);
    GifGridReader::ConvertValues(grid, 1, object.ncols, 1, object.nrows, object.f1, object.x1, object.f2, object.x2,
                                 object.threshold);
}

void GridReading::ReadNetCDF(double** grid)
{
    // Tested before use because Name() now carries the variable and step again, and only the
    // netCDF reader can take such a name.
    if (!object.netcdfReader)
        object.Fatal(std::string("FATAL: error reading netCDF grid ") + Name() + ": the object has no netCDF reader",
                     22);
    std::vector<double> values;
    int nr = 0, nc = 0;
    object.netcdfReader->ReadGrid(values, Name(), nr, nc, object.nodata);
    double** mask = object.interpolationMask;
    if (!HasInterpolationTarget(object)) {
        // Without a target there is no resampling, so file and model must have the same number of
        // rows and columns.
        if (nr != object.nrows || nc != object.ncols) {
            std::ostringstream message;
            message << "FATAL: error assigning cell values from a netCDF file to Kelvo grids from file " << Name()
                    << ". number of columns (" << nc << ") and/or rows (" << nr
                    << ") in nc-file not matching those in Kelvo (" << object.ncols << " and " << object.nrows
                    << " resp.).\n"
                    << " If the error occurs in interpolation method 9, please define xllcorner, yllcorner and "
                       "cellsize in the x-, y- and z header rows of the input file for interpolation";
            object.Fatal(message.str(), 22);
        }
        for (int i = 1; i <= nr; ++i)
            for (int j = 1; j <= nc; ++j)
                grid[i][j] = mask && mask[i] && mask[i][j] == object.nodata
                                 ? object.nodata
                                 : values[static_cast<std::size_t>(j - 1) * nr + (i - 1)];
        return;
    }
    WorkMatrix work(object, nr, nc);
    for (int i = 1; i <= nr; ++i)
        for (int j = 1; j <= nc; ++j) work.get()[i][j] = values[static_cast<std::size_t>(j - 1) * nr + (i - 1)];
    const double size = object.interpolationCellsize;
    GifGridReader resampler(Name(), *object.log);
    // The target origin is moved by half a cell to the lower left: x = 1000 with a cell size of 50
    // becomes 975. ReadGif passes the same fields unshifted, so the two calls are not
    // interchangeable.
    resampler.ResampleBilinear(work.get(), 1, nc, 1, nr, object.interpolationX - size / 2,
                               object.interpolationY - size / 2, size, object.xllcorner, object.yllcorner,
                               object.cellsize, grid, 1, object.ncols, 1, object.nrows, mask);
}

// Every process reads its rows itself; a failure on any process fails all of them.
void GridReading::ReadParallel(double** grid)
{
    const int ncols = object.ncols;
    const bool isFloat = format == FloatGridFile;
    const MPI_Offset valueSize = isFloat ? sizeof(float) : sizeof(double);
    std::vector<float> row(isFloat ? static_cast<std::size_t>(ncols) + 1 : 0);
    ParallelFile parallelFile;
    long failedRow = 0;
    // 0 stands for no failure, so a failed open has to be given a row of at least 1. Errors are
    // only noted in this method until the processes have compared them; leaving at once would
    // strand the others.
    if (!parallelFile.Open(Name())) failedRow = std::max(firstRow, 1L);
    for (long r = firstRow; r <= lastRow && failedRow == 0; ++r) {
        // Skips the header and the r - 1 rows before this one. The cast comes before the product
        // because it can exceed 32 bits: 50,000 rows of 50,000 columns are already 2.5 billion
        // values.
        const MPI_Offset offset = (GridHeaderValues + static_cast<MPI_Offset>(r - 1) * ncols) * valueSize;
        const bool read = isFloat ? parallelFile.ReadAt(offset, row.data(), ncols, MPI_FLOAT)
                                  : parallelFile.ReadAt(offset, &grid[r][1], ncols, MPI_DOUBLE);
        if (!read) failedRow = r;
        for (int c = 1; isFloat && read && c <= ncols; ++c) grid[r][c] = row[c - 1];
    }
    // The file is closed after a failed read as well, and a closing error counts only if no
    // earlier row is on record.
    if (!parallelFile.Close() && failedRow == 0) failedRow = std::max(lastRow, 1L);
    // Processes without an error pass 0 and still learn of the lowest failed row elsewhere, so all
    // of them raise the same error.
    if (const long failed = LowestFailedRow(failedRow))
        object.Fatal(std::string("FATAL: error reading double grid ") + Name() + " through MPI-IO at row " +
                         std::to_string(failed),
                     22);
}

// Rank 0 keeps its own rows of the full grid; with haloRows the rows beside them start as
// nodata, as on the other processes, and the halo exchange fills their valid cells.
void GridReading::KeepOwnRowsOnRankZero(double**& grid)
{
    const long own0 = object.firstRow, own1 = object.lastRow;
    long first = own0, last = own1;
    if (request.haloRows) {
        if (first >= 2) --first;
        if (last < object.nrows) ++last;
    }
    // The small matrix is made while the full one still exists, so for a moment rank 0 needs
    // memory for both.
    double** own = object.matrix(first, last, 1, object.ncols, object.nrows);
    for (long r = first; r <= last; ++r)
        for (int c = 1; c <= object.ncols; ++c) own[r][c] = object.nodata;
    for (long r = own0; r <= own1; ++r) std::memcpy(&own[r][1], &grid[r][1], sizeof(double) * object.ncols);
    // Releases the full matrix even if the caller supplied it, so after the call only the pointer
    // returned through grid is valid. The bounds are those ChooseRows gave rank 0.
    object.free_matrix(grid, 1, object.nrows, 1, object.ncols, object.nrows);
    grid = own;
    // The new bounds and the ownership go with the new matrix: should the halo exchange fail, Run
    // frees the right rows.
    firstRow = first;
    lastRow = last;
    ownsGrid = true;
}

}  // namespace

void ModelObject::ReadGrid(const char* fileName, double**& grid, int fillCode, bool allocate, bool announce,
                           double defaultValue, bool reportFills, bool fullOnRankZero, bool rankZeroOnly,
                           bool haloRows, NonFiniteValues nonFinite)
{
    // Lives until the function returns or throws, so it spans the whole reading.
    const CtrlCSuspension signals;
    // The inner braces fill NodataFilling in its own order, with reportFills before announce,
    // unlike the parameter list. Several neighbouring members are bool, so a swap would compile
    // without a word.
    const ReadRequest request{{fillCode, defaultValue, reportFills, announce}, allocate, fullOnRankZero,
                              rankZeroOnly, haloRows, nonFinite};
    GridReading(*this, fileName, request).Run(grid);
}
