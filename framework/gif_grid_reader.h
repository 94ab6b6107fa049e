#pragma once
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "framework/memory_handling.h"

class DiagnosticsLog;

// Reads a grid stored as a GIF image (87a or 89a) whose pixels are palette indices: decodes
// the LZW image data into a matrix of indices (255 becomes -9999), resamples it bilinearly
// onto the model raster and maps the indices to values with two exponential branches.
// Every fault writes "FATAL: error opening <name>" (21) or
// "FATAL: error reading GIF <name> (<reason>)" (22) to the log and throws the code.
class GifGridReader {
public:
    // Stores the name; the file is opened by ReadHeader and ReadImage.
    GifGridReader(const std::string& fileName, DiagnosticsLog& log);
    GifGridReader(const GifGridReader&) = delete;
    GifGridReader& operator=(const GifGridReader&) = delete;

    // Logical screen size: width is the number of columns, height the number of rows.
    void ReadHeader(int& width, int& height);

    // Decodes the file into image[1..height][1..width], the size the last ReadHeader gave.
    // Rows are filled in the order of the data (interlacing is not undone); pixels beyond
    // the last row are dropped; a later image writes over the matrix again from row 1.
    void ReadImage(double** image);

    // Bilinear resampling of source rows c..d (row d southernmost) and columns a..b, whose
    // lower-left corner is (x0, y0) and cell size g, onto the destination cells' lower-left
    // corners (destination origin xll, yll, cell size m). A mask value <= -9999 is copied;
    // a sample touching a source value <= -9999 gives -9999; outside the source the edge
    // rows and columns repeat; an empty source gives -9999. All lengths in map units.
    void ResampleBilinear(double** source, long a, long b, long c, long d, double x0, double y0,
                          double g, double xll, double yll, double m, double** destination,
                          long firstColumn, long lastColumn, long firstRow, long lastRow,
                          double** mask) const;

    // In place: v <= -9999 stays, 0 stays 0, v <= threshold gives f1*exp(x1*v),
    // v <= 250 gives f2*exp(x2*v), anything else -9999.
    static void ConvertValues(double** grid, long firstColumn, long lastColumn, long firstRow,
                              long lastRow, double f1, double x1, double f2, double x2,
                              int threshold);

private:
    struct CodeEntry {
        std::uint16_t prefix;  // code of the string without its last pixel
        std::uint16_t pixel;   // last pixel
        std::uint16_t first;   // first pixel
        std::uint16_t length;  // pixels in the string (0 for the clear and end codes)
    };

    void Open();
    // Signature, version and logical screen descriptor; returns the descriptor's packed field.
    unsigned char ReadScreen(int& columns, int& rows);
    unsigned char ReadByte();
    void ReadBytes(unsigned char* bytes, int count);
    void ReadColourTable(unsigned char packedField);
    void ReadExtension();
    void SkipSubBlocks();
    void ReadImageBlock();
    // Handles one code of the data; true at the end code.
    bool DecodeCode(int code);
    void ResetCodeTable();
    void AddCode(int prefix, int pixel);
    void EmitCode(int code);
    int FirstPixelOfCode(int code) const { return codeTable[code].first; }
    [[noreturn]] void Fail(const std::string& reason);
    [[noreturn]] void FailRead();

    std::string fileName;
    MemoryHandling errors;       // writes the "FATAL: " entry and throws
    std::ifstream stream;
    int width = 0;                // logical screen, columns
    int height = 0;               // logical screen, rows
    int colourTableEntries = 0;   // of the colour table read last
    std::vector<unsigned char> colourTable;     // as read; the colours are not used
    std::array<unsigned char, 255> subBlock{};  // the data sub-block being decoded
    std::vector<CodeEntry> codeTable;
    int minimumCodeSize = 0;
    int codeWidth = 0;            // bits of the next code
    int clearCode = 0;
    int endCode = 0;
    int previousCode = -1;        // -1 right after a clear code
    std::uint32_t bitBuffer = 0;  // bits not yet taken, lowest first
    int bitCount = 0;
    double** target = nullptr;    // matrix being filled
    long long outputIndex = 0;    // pixels written since the image start, row by row
};
