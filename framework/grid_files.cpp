#include "framework/grid_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "framework/integer_reading.h"
#include "framework/model_object.h"
#include "framework/signal_handling.h"

namespace {

constexpr std::size_t ShownNameLength = 35;        // characters of a name in the measures entry
constexpr long long LargestReadCount = 1LL << 30;  // values of one MPI-IO read call

std::string LastCharacters(const std::string& text, std::size_t count)
{
    return text.size() > count ? text.substr(text.size() - count) : text;
}

// Pairs of a key word and a number; the word is skipped whatever its length, but it must not
// be a number itself: a header of fewer lines would take the first values of the data as a
// key and its number. Returns 0, or the number of the pair that fails with its text in found.
// With words, each key word (in lower case) is kept there.
int ReadWordNumberPairs(std::FILE* file, double* values, int count, std::string* found,
                        std::string* words = nullptr)
{
    for (int i = 0; i < count; ++i) {
        std::string word;
        const bool key = ReadWord(file, word);
        if (key) std::fscanf(file, "%*[^ \t\r\n\v\f]");
        double number = 0.0;
        std::string token;
        if (key && !ParseNumber(word.c_str(), number) && ReadNumber(file, values[i], token)) {
            if (words) {
                words[i] = word;
                for (char& c : words[i]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            continue;
        }
        if (found) *found = !key ? "the end of the file" : "\"" + (token.empty() ? word : word + " " + token) + "\"";
        return i + 1;
    }
    return 0;
}

}  // namespace

bool CloseFile(FilePointer& file)
{
    if (!file) return true;
    return std::fclose(file.release()) == 0;
}

WorkMatrix::WorkMatrix(MemoryHandling& owner, long rowCount, long columnCount)
    : memory(owner), rows(rowCount), columns(columnCount), cells(owner.matrix(1, rows, 1, columns, 0))
{
}

WorkMatrix::~WorkMatrix() { memory.free_matrix(cells, 1, rows, 1, columns, 0); }

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Keeps the unread characters, appends the next block of the file and ends the parsable
// part after the last white space, so that no number is cut; a block without white space
// makes the buffer grow.
bool AsciiValueReader::Refill()
{
    if (atEnd) return false;
    std::memmove(buffer.data(), buffer.data() + position, filled - position);
    filled -= position;
    position = 0;
    for (;;) {
        if (filled + 1 >= buffer.size()) buffer.resize(buffer.size() * 2);
        const std::size_t read = std::fread(buffer.data() + filled, 1, buffer.size() - 1 - filled, file);
        filled += read;
        buffer[filled] = '\0';
        if (read == 0) {
            atEnd = true;
            end = filled;
            return true;
        }
        for (end = filled; end > 0 && !IsSpace(buffer[end - 1]); --end) {}
        if (end > 0) return true;
    }
}

bool AsciiValueReader::AtEnd()
{
    for (;;) {
        while (position < end && IsSpace(buffer[position])) ++position;
        if (position < end) break;
        if (!Refill()) return true;
    }
    tokenStart = position;
    return false;
}

// A value is a decimal number that fills its token: a hexadecimal number ("0x1A") or a
// dangling exponent ("25e", "1e+"), which "%lf" would take as a number, is none.
bool AsciiValueReader::Next(double& value)
{
    if (AtEnd()) return false;
    const char* first = buffer.data() + position;
    const char* last = buffer.data() + end;
    // The common decimal form; a plus sign or a value out of range go through strtod.
    auto [stop, error] = std::from_chars(first, last, value);
    if (*first == '+' || error != std::errc()) {
        char* parsed = nullptr;
        value = DecimalStrtod(first, &parsed);
        if (parsed == first) return false;
        stop = parsed;
    }
    position = static_cast<std::size_t>(stop - buffer.data());
    return EndsToken();
}

// A number ends at a blank or the end of the file: "3,5" is no number 3 followed by ",5".
bool AsciiValueReader::EndsToken() const { return position >= end || IsSpace(buffer[position]); }

std::string AsciiValueReader::LastToken() const
{
    std::size_t stop = tokenStart;
    while (stop < end && stop - tokenStart < 60 && !IsSpace(buffer[stop])) ++stop;
    return std::string(buffer.data() + tokenStart, stop - tokenStart);
}

namespace {

bool IsAsciiGridStart(const char* magic)
{
    return std::memcmp(magic, "ncol", 4) == 0 || std::memcmp(magic, "NCOL", 4) == 0;
}

// An ASCII grid after a byte order mark (at the file's offset 3).
bool AsciiAfterMark(std::FILE* file)
{
    char magic[4] = {};
    std::fseek(file, 3, SEEK_SET);
    return std::fread(magic, 1, 4, file) == 4 && IsAsciiGridStart(magic);
}

}  // namespace

GridFileFormat RecogniseGridFormat(std::FILE* file, double header[GridHeaderValues])
{
    char magic[5] = {};
    std::rewind(file);
    if (std::fread(magic, 1, 4, file) < 4) std::clearerr(file);
    GridFileFormat format = UnrecognisedGridFile;
    if (std::strlen(magic) > 2 && (std::strncmp(magic + 1, "HDF", 3) == 0 || std::strncmp(magic, "CDF", 3) == 0)) {
        format = NetCDFGridFile;
    } else if (IsAsciiGridStart(magic) || (std::memcmp(magic, "\xEF\xBB\xBF", 3) == 0 && AsciiAfterMark(file))) {
        format = AsciiGridFile;
    } else {
        std::rewind(file);
        float floats[6] = {};
        if (std::fread(header, sizeof(double), GridHeaderValues, file) == GridHeaderValues &&
            header[5] == BinaryNodataMark) {
            format = DoubleGridFile;
        } else {
            std::rewind(file);
            if (std::fread(floats, sizeof(float), 6, file) == 6 && floats[5] == static_cast<float>(BinaryNodataMark))
                format = FloatGridFile;
            else if (std::memcmp(magic, "GIF8", 4) == 0)
                format = GifGridFile;
        }
    }
    std::rewind(file);
    return format;
}

int ReadAsciiGridHeader(std::FILE* file, double header[GridHeaderValues], std::string* found)
{
    std::string words[6];
    if (const int failed = ReadWordNumberPairs(file, header, 6, found, words)) return failed;
    // The counts of columns and rows are whole ("ncols 29.5" would be taken as 29).
    for (int i = 0; i < 2; ++i)
        if (header[i] != std::floor(header[i])) {
            if (found) {
                std::ostringstream text;
                text << "\"" << words[i] << " " << header[i] << "\" (no whole number of cells)";
                *found = text.str();
            }
            return i + 1;
        }
    // "xllcenter" and "yllcenter" give the centre of the lower-left cell: its corner lies half
    // a cell further down and left.
    if (words[2] == "xllcenter") header[2] -= header[4] / 2.0;
    if (words[3] == "yllcenter") header[3] -= header[4] / 2.0;
    return 0;
}

int ReadAsciiStackHeader(std::FILE* file, double header[GridHeaderValues], std::string* found)
{
    return ReadWordNumberPairs(file, header, GridHeaderValues, found);
}

int ReadFloatHeader(std::FILE* file, double header[GridHeaderValues])
{
    for (int i = 0; i < GridHeaderValues; ++i) {
        float value = 0.0f;
        if (std::fread(&value, sizeof value, 1, file) != 1) return i + 1;
        header[i] = value;
    }
    return 0;
}

bool FileCanHoldValues(std::FILE* file, GridFileFormat format, double count)
{
    double bytesPerValue = 0.0, fewerBytes = 0.0;
    switch (format) {
        case FloatGridFile:
            bytesPerValue = sizeof(float);
            break;
        case DoubleGridFile:
            bytesPerValue = sizeof(double);
            break;
        case AsciiGridFile:
            bytesPerValue = 2.0;  // a digit and a separator; the last value needs none
            fewerBytes = 1.0;
            break;
        default:
            return true;
    }
    return count <= 0.0 || BytesLeft(file) >= count * bytesPerValue - fewerBytes;
}

double BytesLeft(std::FILE* file)
{
    struct stat status {};
    const long position = std::ftell(file);
    if (fstat(fileno(file), &status) != 0 || position < 0) return -1.0;
    return static_cast<double>(status.st_size) - static_cast<double>(position);
}

std::string FileTooShortMessage(const std::string& name, const double header[GridHeaderValues])
{
    std::ostringstream text;
    text << "FATAL: " << name << " is too short for the grid of its header (ncols " << header[0] << ", nrows "
         << header[1] << ")";
    return text.str();
}

bool GridHeaderMatches(const GridGeometry& model, double header[GridHeaderValues])
{
    header[2] = std::floor(header[2]);
    header[3] = std::floor(header[3]);
    return model.ncols == std::floor(header[0]) && model.nrows == std::floor(header[1]) &&
           std::floor(model.xllcorner) == header[2] && std::floor(model.yllcorner) == header[3] &&
           model.cellsize == header[4] && header[5] <= model.nodata;
}

bool StackHeaderMatches(const GridGeometry& model, const double header[GridHeaderValues])
{
    return model.ncols == std::floor(header[0]) && model.nrows == std::floor(header[1]) &&
           model.xllcorner == header[2] && model.yllcorner == header[3] && model.cellsize == header[4] &&
           model.nodata == header[5];
}

std::string GeometryMismatchMessage(const std::string& name, const std::string& moduleName, const std::string& closing,
                                    const std::string& zoneGridName, const GridGeometry& model,
                                    const double header[GridHeaderValues])
{
    std::ostringstream text;
    text << "FATAL: " << name << " has not the specified grid measures (in " << moduleName << closing
         << LastCharacters(zoneGridName, ShownNameLength) << " " << LastCharacters(name, ShownNameLength) << "\n"
         << model.ncols << " " << header[0] << "\n"
         << model.nrows << " " << header[1] << "\n"
         << model.xllcorner << " " << header[2] << "\n"
         << model.yllcorner << " " << header[3] << "\n"
         << model.cellsize << " " << header[4] << "\n"
         << model.nodata << " " << header[5];
    return text.str();
}

ParallelFile::~ParallelFile() { Close(); }

bool ParallelFile::Open(const char* name)
{
    Close();
    if (MPI_File_open(MPI_COMM_SELF, name, MPI_MODE_RDONLY, MPI_INFO_NULL, &file) == MPI_SUCCESS) return true;
    file = MPI_FILE_NULL;
    return false;
}

bool ParallelFile::ReadAt(MPI_Offset offset, void* buffer, long long count, MPI_Datatype type)
{
    if (file == MPI_FILE_NULL) return false;
    int typeSize = 0;
    MPI_Type_size(type, &typeSize);
    auto* target = static_cast<char*>(buffer);
    while (count > 0) {
        const int part = static_cast<int>(count < LargestReadCount ? count : LargestReadCount);
        MPI_Status status;
        if (MPI_File_read_at(file, offset, target, part, type, &status) != MPI_SUCCESS) return false;
        int received = 0;
        if (MPI_Get_count(&status, type, &received) != MPI_SUCCESS || received != part) return false;
        offset += static_cast<MPI_Offset>(part) * typeSize;
        target += static_cast<std::size_t>(part) * static_cast<std::size_t>(typeSize);
        count -= part;
    }
    return true;
}

bool ParallelFile::Close()
{
    if (file == MPI_FILE_NULL) return true;
    const bool closed = MPI_File_close(&file) == MPI_SUCCESS;
    file = MPI_FILE_NULL;
    return closed;
}

void RequireRegionGrids(ModelObject& object, const std::string& name)
{
    object.BindRegionGrids();
    if (object.mpiSize > 1 && (!object.MPIRegions || !object.MPIHelper))
        object.Fatal("FATAL: " + name +
                         " cannot be handed out to the processes: the grids MPIRegions and MPIHelper "
                         "are missing",
                     33);
}

long LowestFailedRow(long failedRow)
{
    long mine = failedRow > 0 ? failedRow : LONG_MAX;
    long lowest = LONG_MAX;
    MPI_Allreduce(&mine, &lowest, 1, MPI_LONG, MPI_MIN, MPI_COMM_WORLD);
    return lowest == LONG_MAX ? 0 : lowest;
}

CtrlCSuspension::CtrlCSuspension() { IgnoreCtrlC(); }

CtrlCSuspension::~CtrlCSuspension() { InstallCtrlCHandler(); }
