/*
 * Decodes GIF pixels into a matrix of palette indices and provides the two grid steps that turn
 * indices into model values. ReadHeader must run first, because ReadImage checks the file against
 * the size it stored. ReadImage walks the file block by block; ReadImageBlock cuts the image data
 * into LZW codes, and DecodeCode grows codeTable and writes pixels through EmitCode into target.
 * These steps share the stream, the bit buffer and the table as members, so one reader decodes one
 * file at a time. ResampleBilinear and ConvertValues use none of that decoding state and work on
 * the caller's grids.
 */
#include "framework/gif_grid_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/diagnostics_log.h"

namespace {

constexpr double Nodata = -9999.0;
constexpr int NodataIndex = 255;
constexpr int OpenError = 21;
constexpr int ReadError = 22;

constexpr unsigned char ExtensionIntroducer = 0x21;
constexpr unsigned char ImageSeparator = 0x2C;
constexpr unsigned char Trailer = 0x3B;
constexpr unsigned char PlainTextLabel = 0x01;
constexpr unsigned char GraphicControlLabel = 0xF9;
constexpr unsigned char CommentLabel = 0xFE;
constexpr unsigned char ApplicationLabel = 0xFF;

constexpr int MaxCodeBits = 12;
constexpr int TableSize = 1 << MaxCodeBits;
constexpr int ScreenBytes = 13;      // signature, version and logical screen descriptor
constexpr int DescriptorBytes = 9;   // image descriptor after its separator

int LittleEndian16(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8);
}

std::string InvalidIdText(unsigned char id)
{
    char hex[3];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(id));
    return std::string("invalid extension type ID \"0x") + hex + "\" found";
}

// Index on the source raster for a position counted in cells, kept within low..high; the
// comparison is made in floating point so that far-away positions cannot overflow.
long ClampIndex(double index, long low, long high)
{
    // The negated test also sends a NaN to low, which keeps it away from the cast to long below.
    if (!(index > static_cast<double>(low))) return low;
    if (index >= static_cast<double>(high)) return high;
    return static_cast<long>(index);
}

}  // namespace

GifGridReader::GifGridReader(const std::string& fileName, DiagnosticsLog& log)
    : fileName(fileName)
{
    errors.log = &log;
    // Room for all 4096 codes is taken once; clear() keeps the capacity, so table resets and
    // growth do not reallocate.
    codeTable.reserve(TableSize);
}

void GifGridReader::Fail(const std::string& reason)
{
    stream.close();
    errors.Fatal("FATAL: error reading GIF " + fileName + " (" + reason + ")", ReadError);
}

void GifGridReader::FailRead()
{
    Fail(stream.bad() ? "the file cannot be read" : "the file ends before the trailer 0x3B");
}

void GifGridReader::Open()
{
    // Opening a stream that is still open would fail. A successful open also clears an end-of-file
    // state left by an earlier read.
    if (stream.is_open()) stream.close();
    stream.open(fileName, std::ios::binary);
    if (!stream.is_open()) errors.Fatal("FATAL: error opening " + fileName, OpenError);
}

unsigned char GifGridReader::ReadByte()
{
    const int byte = stream.get();
    if (byte == std::char_traits<char>::eof()) FailRead();
    return static_cast<unsigned char>(byte);
}

void GifGridReader::ReadBytes(unsigned char* bytes, int count)
{
    if (!stream.read(reinterpret_cast<char*>(bytes), count)) FailRead();
}

unsigned char GifGridReader::ReadScreen(int& columns, int& rows)
{
    std::array<unsigned char, ScreenBytes> screen;
    ReadBytes(screen.data(), ScreenBytes);
    // The sizes are stored low byte first: bytes 0x40 0x01 give 64 + 256 = 320 columns.
    columns = LittleEndian16(&screen[6]);
    rows = LittleEndian16(&screen[8]);
    return screen[10];
}

void GifGridReader::ReadHeader(int& columns, int& rows)
{
    Open();
    ReadScreen(width, height);
    stream.close();
    columns = width;
    rows = height;
}

void GifGridReader::ReadImage(double** image)
{
    Open();
    int columns = 0;
    int rows = 0;
    const unsigned char packedField = ReadScreen(columns, rows);
    // The caller's matrix was sized from the earlier ReadHeader, so a file that has since changed
    // size must stop here before pixels are placed by the wrong width.
    if (columns != width || rows != height)
        Fail("logical screen " + std::to_string(columns) + " x " + std::to_string(rows) +
             " differs from the " + std::to_string(width) + " x " + std::to_string(height) +
             " the matrix was made for");
    ReadColourTable(packedField);
    target = image;
    for (;;) {
        const unsigned char introducer = ReadByte();
        if (introducer == Trailer) break;
        if (introducer == ExtensionIntroducer)
            ReadExtension();
        else if (introducer == ImageSeparator)
            ReadImageBlock();
        else
            Fail(InvalidIdText(introducer));
    }
    target = nullptr;
    stream.close();
}

void GifGridReader::ReadColourTable(unsigned char packedField)
{
    if (!(packedField & 0x80)) return;
    // The low three bits n stand for 2^(n+1) entries: n = 7 gives 256 entries, or 768 bytes. The
    // table has to be read even though its colours are unused, because the next block starts right
    // after it.
    colourTableEntries = 2 << (packedField & 0x07);
    colourTable.resize(static_cast<size_t>(3 * colourTableEntries));
    ReadBytes(colourTable.data(), 3 * colourTableEntries);
}

void GifGridReader::SkipSubBlocks()
{
    // A size is one byte, at most 255, so a sub-block fits the buffer; size 0 ends the chain.
    for (int size = ReadByte(); size != 0; size = ReadByte()) ReadBytes(subBlock.data(), size);
}

void GifGridReader::ReadExtension()
{
    const unsigned char label = ReadByte();
    switch (label) {
    case PlainTextLabel:
        ReadBytes(subBlock.data(), ReadByte());
        SkipSubBlocks();
        break;
    case GraphicControlLabel: {
        const int size = ReadByte();
        ReadBytes(subBlock.data(), size);
        // This extension is read as a single block, so the byte after it must be the terminator;
        // otherwise the block loop would resume at a wrong position.
        if (ReadByte() != 0)
            Fail("Graphics COntrol extension found, but block end not found as 0x00 after " +
                 std::to_string(size) + " bytes\n");
        break;
    }
    case CommentLabel:
    case ApplicationLabel: SkipSubBlocks(); break;
    default: Fail(InvalidIdText(label));
    }
}

void GifGridReader::ReadImageBlock()
{
    std::array<unsigned char, DescriptorBytes> descriptor;
    ReadBytes(descriptor.data(), DescriptorBytes);
    // Of the descriptor only the packed field is used; pixels are laid out from row 1, column 1 by
    // the logical screen's width.
    ReadColourTable(descriptor[8]);
    outputIndex = 0;
    minimumCodeSize = ReadByte();
    // Codes start one bit wider than this size, so 11 is the largest value that still fits the
    // 12-bit limit.
    if (minimumCodeSize < 1 || minimumCodeSize >= MaxCodeBits)
        Fail("LZW minimum code size " + std::to_string(minimumCodeSize) + " outside 1 to " +
             std::to_string(MaxCodeBits - 1));
    clearCode = 1 << minimumCodeSize;
    endCode = clearCode + 1;
    // Starting from a fresh table lets data decode even when its first code is not a clear code.
    ResetCodeTable();
    bitBuffer = 0;
    bitCount = 0;
    bool ended = false;
    for (int size = ReadByte(); size != 0; size = ReadByte()) {
        ReadBytes(subBlock.data(), size);
        // After the end code the remaining sub-blocks are still read but not decoded, which leaves
        // the stream at the next block's introducer.
        for (int i = 0; i < size && !ended; ++i) {
            bitBuffer |= static_cast<std::uint32_t>(subBlock[i]) << bitCount;
            bitCount += 8;
            // Codes cross byte borders: at width 9 the first byte is not enough, and the second
            // makes 16 bits, of which 9 are taken and 7 stay. DecodeCode may change codeWidth, so
            // the test is made afresh after each code. At most 11 bits wait when a byte is added,
            // well within the 32-bit buffer.
            while (!ended && bitCount >= codeWidth) {
                const int code = static_cast<int>(bitBuffer & ((1u << codeWidth) - 1));
                bitBuffer >>= codeWidth;
                bitCount -= codeWidth;
                ended = DecodeCode(code);
            }
        }
    }
}

bool GifGridReader::DecodeCode(int code)
{
    if (code == clearCode) {
        ResetCodeTable();
        return false;
    }
    if (code == endCode) return true;
    const int nextCode = static_cast<int>(codeTable.size());
    // The first code after a reset has no predecessor, so it is written without adding a table
    // entry.
    if (previousCode < 0 && code < nextCode) {
        EmitCode(code);
    } else if (previousCode >= 0 && code < nextCode) {
        EmitCode(code);
        AddCode(previousCode, FirstPixelOfCode(code));
    } else if (previousCode >= 0 && code == nextCode) {
        // The code may name the entry that is only now being made, so it must be added before it
        // is written. With minimum size 2, code 1 followed by code 6 (the next free one) makes
        // entry 6 the pixels 1 1.
        AddCode(previousCode, FirstPixelOfCode(previousCode));
        EmitCode(code);
    } else {
        Fail("LZW code " + std::to_string(code) + " beyond the code table of " +
             std::to_string(nextCode) + " entries");
    }
    previousCode = code;
    return false;
}

void GifGridReader::ResetCodeTable()
{
    codeTable.clear();
    for (int pixel = 0; pixel < clearCode; ++pixel) {
        const auto p = static_cast<std::uint16_t>(pixel);
        codeTable.push_back({p, p, p, 1});
    }
    // The two placeholders keep a code equal to its position in the table: for minimum size 8,
    // codes 256 and 257 are taken and the first added entry is 258.
    codeTable.push_back({0, 0, 0, 0});  // clear code
    codeTable.push_back({0, 0, 0, 0});  // end code
    codeWidth = minimumCodeSize + 1;
    previousCode = -1;
}

void GifGridReader::AddCode(int prefix, int pixel)
{
    // A full table stays as it is, and decoding goes on with 12-bit codes until a clear code
    // comes.
    if (codeTable.size() >= static_cast<size_t>(TableSize)) return;
    const CodeEntry& head = codeTable[prefix];
    codeTable.push_back({static_cast<std::uint16_t>(prefix), static_cast<std::uint16_t>(pixel),
                         head.first, static_cast<std::uint16_t>(head.length + 1)});
    // The width grows as soon as the next free code needs another bit: adding entry 511 makes the
    // size 512, and codes are then read with 10 bits.
    if (codeTable.size() == (1u << codeWidth) && codeWidth < MaxCodeBits) ++codeWidth;
}

// Writes the pixels of a code from its last to its first, following the prefixes, at the
// positions its length reserves; positions beyond the last row are skipped.
void GifGridReader::EmitCode(int code)
{
    const long long start = outputIndex;
    const long long length = codeTable[code].length;
    outputIndex += length;
    const long long pixelCount = static_cast<long long>(width) * height;
    // This also returns for a screen of zero width, before the divisions by width below.
    if (start >= pixelCount) return;
    const long long last = std::min(start + length, pixelCount) - 1;
    int current = code;
    // Prefixes lead backwards, so the pixels past the end are walked over first. On a 4 x 3
    // screen, start 10 and length 4 give last = 11: two pixels are dropped, then row 3, columns 4
    // and 3 are written.
    for (long long p = start + length - 1; p > last; --p) current = codeTable[current].prefix;
    long row = static_cast<long>(last / width) + 1;
    long column = static_cast<long>(last % width) + 1;
    for (long long p = last; p >= start; --p) {
        const int pixel = codeTable[current].pixel;
        target[row][column] = pixel == NodataIndex ? Nodata : static_cast<double>(pixel);
        current = codeTable[current].prefix;
        if (--column == 0) {
            column = width;
            --row;
        }
    }
}

void GifGridReader::ResampleBilinear(double** source, long a, long b, long c, long d, double x0,
                                     double y0, double g, double xll, double yll, double m,
                                     double** destination, long firstColumn, long lastColumn,
                                     long firstRow, long lastRow, double** mask) const
{
    const bool geometryValid = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(g) &&
                               g > 0.0 && std::isfinite(xll) && std::isfinite(yll) &&
                               std::isfinite(m);
    // The check stands before the parallel loop because an exception must not leave an OpenMP
    // region.
    if (!geometryValid)
        errors.Fatal("FATAL: error resampling " + fileName + " (source origin " +
                         std::to_string(x0) + " " + std::to_string(y0) + ", cell size " +
                         std::to_string(g) + "; destination origin " + std::to_string(xll) +
                         " " + std::to_string(yll) + ", cell size " + std::to_string(m) +
                         ": the numbers must be finite and the source cell size positive)",
                     ReadError);
    const bool emptySource = a > b || c > d;
    const double southCentre = y0 + g / 2.0;
    const double westCentre = x0 + g / 2.0;
#pragma omp parallel for schedule(runtime)
    for (long r = lastRow; r >= firstRow; --r) {
        const double y = yll + static_cast<double>(lastRow - r) * m;
        const double rowsUp = std::floor((y - southCentre) / g);
        // Row numbers grow southward, so rA is the source row whose centre lies at or below y and
        // rB the one above. With y0 = 0, g = 10, c = 1, d = 3 and y = 12, rowsUp is 0, rA is 3, rB
        // is 2 and fy is 0.7. Beyond the outer centres both clamp to the same row, which makes fy
        // irrelevant.
        const long rA = ClampIndex(static_cast<double>(d) - rowsUp, c, d);
        const long rB = ClampIndex(static_cast<double>(d) - rowsUp - 1.0, c, d);
        const double rowCentre = y0 + (static_cast<double>(d - rA) + 0.5) * g;
        const double fy = std::clamp((y - rowCentre) / g, 0.0, 1.0);
        for (long col = firstColumn; col <= lastColumn; ++col) {
            double& cell = destination[r][col];
            if (mask && mask[r][col] <= Nodata) {
                cell = mask[r][col];
                continue;
            }
            // Must come before the source is indexed, since clamping to an empty range gives no
            // valid row or column.
            if (emptySource) {
                cell = Nodata;
                continue;
            }
            const double x = xll + static_cast<double>(col - firstColumn) * m;
            const double columnsRight = std::floor((x - westCentre) / g);
            const long cA = ClampIndex(static_cast<double>(a) + columnsRight, a, b);
            const long cB = ClampIndex(static_cast<double>(a) + columnsRight + 1.0, a, b);
            const double vAA = source[rA][cA], vAB = source[rA][cB];
            const double vBA = source[rB][cA], vBB = source[rB][cB];
            // All four neighbours count, even one whose weight is zero, so -9999 is not blended
            // into a value.
            if (vAA <= Nodata || vAB <= Nodata || vBA <= Nodata || vBB <= Nodata) {
                cell = Nodata;
                continue;
            }
            const double columnCentre = x0 + (static_cast<double>(cA - a) + 0.5) * g;
            const double fx = std::clamp((x - columnCentre) / g, 0.0, 1.0);
            cell = (1.0 - fx) * (1.0 - fy) * vAA + fx * (1.0 - fy) * vAB + (1.0 - fx) * fy * vBA +
                   fx * fy * vBB;
        }
    }
}

void GifGridReader::ConvertValues(double** grid, long firstColumn, long lastColumn, long firstRow,
                                  long lastRow, double f1, double x1, double f2, double x2,
                                  int threshold)
{
#pragma omp parallel for schedule(runtime)
    for (long r = firstRow; r <= lastRow; ++r) {
        for (long c = firstColumn; c <= lastColumn; ++c) {
            double& v = grid[r][c];
            if (v <= Nodata || v == 0.0) continue;
            // The order of the tests decides: with threshold 100, a value of 100 takes the first
            // branch, 100.5 the second and 250.5 becomes -9999. Fractions occur because resampling
            // blends indices. The results replace the indices, so a second call would convert them
            // again.
            if (v <= threshold)
                v = f1 * std::exp(x1 * v);
            else if (v <= 250.0)
                v = f2 * std::exp(x2 * v);
            else
                v = Nodata;
        }
    }
}
