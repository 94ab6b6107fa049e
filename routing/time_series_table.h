#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Block-wise reader of a dated text table: header lines (every line before the first one that
// begins with a digit), then rows of year, month, day, hour and a fixed number of values,
// separated by white space (a row may continue on the next line). Only one block of rows is
// held in memory, and the file is open only while a block is read, so many tables can be in
// use at once. A value that is no finite number makes its row unreadable. The reader writes no
// messages: it reports through its state, and Fault tells the callers' messages what failed.
class TimeSeriesTable {
public:
    enum State : int32_t {
        NotOpened = 0,
        MoreBlocks = 1,   // more rows follow this block
        LastBlock = 2,    // this block reaches the end of the file
        OpenFailed = 3,
        EndOfData = 4,
        ReadError = 5,
    };

    TimeSeriesTable() = default;
    // Constructs the reader and calls Open; mode is kept for the callers and not used.
    TimeSeriesTable(const std::string& fileName, int mode, uint64_t budget);
    TimeSeriesTable(const TimeSeriesTable&) = delete;
    TimeSeriesTable& operator=(const TimeSeriesTable&) = delete;
    ~TimeSeriesTable();

    // On an unopened reader: analyses the file and reads the first block. Returns the number
    // of header lines, 3 when the file cannot be opened, 5 when it has no data line. Throws
    // KelvoError(202) when the data position cannot be taken and KelvoError(201) when the
    // first data line cannot be read. Any other state: nothing, returns 0.
    int32_t Open(const std::string& fileName, int mode, uint64_t budget);

    // Next row; at the end of the block reads the next one; with no row following, state 4
    // and the reader stays on its last row.
    void NextRow();
    // Current row := r for -1 <= r <= rows in block; otherwise nothing changes.
    void SetRow(int64_t r);
    void MoveRow(int64_t d) { SetRow(currentRow + d); }
    // Reads the next block when more rows follow.
    void Refill();
    // Date of the current row as read (two-digit years stay two-digit); zeros off a row.
    void GetDate(int32_t& year, int32_t& month, int32_t& day, int32_t& hour) const;
    // Value number column (0-based) of the current row; -9999 outside 0..value count - 1.
    double GetValue(int64_t column) const;
    void FreeBuffers();

    int32_t State() const { return state; }
    int64_t ValueCount() const { return valueCount; }
    int64_t RowsPerBlock() const { return rowsPerBlock; }
    int64_t RowsInBlock() const { return rowsInBlock; }
    int64_t CurrentRow() const { return currentRow; }
    const std::string& FileName() const { return fileName; }
    // What made the last read fail, naming the data row (counted from 1) and the value; empty
    // while nothing failed.
    const std::string& Fault() const { return fault; }

private:
    struct Row {
        int64_t year = 0, month = 0, day = 0, hour = 0;
        double* values = nullptr;  // value count entries, in valueStore
    };
    void ReadBlock();

    std::FILE* stream = nullptr;
    std::string fileName;
    std::vector<Row> rows;           // rows per block + 1 records
    std::vector<double> valueStore;  // rows per block * value count values
    uint64_t budget = 0;             // bytes allowed for a block
    int64_t currentRow = -1;         // -1: before the first row
    int64_t rowsInBlock = 0;
    int64_t rowsPerBlock = 0;
    int64_t valueCount = 0;
    int64_t endPosition = 0;         // file size
    int64_t dataPosition = 0;        // position of the next row to read
    int64_t rowsBefore = 0;          // data rows of the file before this block
    std::string fault;
    int32_t state = NotOpened;
    bool errorPending = false;       // a read error after the rows of this block
};
