#pragma once
#include <string>
#include <vector>

#include "meteo/interpolation/altitude_regression.h"
#include "meteo/stations/meteo_date.h"

class MemoryHandling;

// Year of a regression record: below 1000 the 1900s are added.
inline long RegressionYear(long year) { return year < 1000 ? year + 1900 : year; }

// One regression file: text form ("jr mo" at the start of its first line, then one record
// per line) or binary form (records of 120 bytes: four little-endian 64-bit integers year,
// month, day, hour and eleven IEEE doubles), read in blocks of 16384 records.
struct RegressionInput {
    static constexpr long BlockSize = 16384;
    static constexpr long RecordBytes = 120;
    static constexpr int ParameterCount = 11;

    std::string fileName;
    bool textForm = false;
    long readPosition = 0, readLine = 0;
    long rewindPosition = 0, rewindLine = 0;
    long recordsInBlock = BlockSize;
    long nextRecord = BlockSize + 1;
    std::vector<MeteoDate> blockDates;  // 1..BlockSize, as read
    std::vector<double> blockValues;    // 12 per record, parameters at 1..11

    const double* BlockRecord(long k) const { return blockValues.data() + k * 12; }
};

// Recognises the form, positions the file on the record of the start date and gives that
// record's date (year completed) and parameters (values[1..11]). Failures: 49 (opening, a
// binary file that is no whole number of records or whose first record has an impossible
// month or day, text content), 50 (closing), 51 (no start record).
void SeekRegressionStartDate(const MemoryHandling& owner, const std::string& variable,
                             RegressionInput& input, const MeteoDate& start, MeteoDate& date,
                             double* values);

// Reads up to BlockSize records from the read position; recordsInBlock 0 at the end.
void ReadRegressionBlock(const MemoryHandling& owner, RegressionInput& input);
