// Reading station files: 60 stations and ten years of hourly records (87600 records), taken
// block by block with the file opened again for every block, against a plain std::strtod
// loop over the same text in memory. Both report the time per station value.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "framework/model_object.h"
#include "meteo/stations/station_file.h"

namespace {

// Compares the block-wise station file reader with bare number parsing of the same text. The text
// is generated once in memory; the reader gets it through a temporary file, the strtod loop
// directly. Both loops add up what they read so that the work is not optimised away, and both
// divide by the same number of station values. The reader is first taken to its start date outside
// the timing, and each iteration goes back to that saved position.
constexpr int Stations = 60;
constexpr int Records = 87600;
constexpr double Values = static_cast<double>(Stations) * Records;

// The file, written once: hourly records from 1.1.2000 0 h with values of one decimal.
const std::string& StationText()
{
    static const std::string text = [] {
        std::ostringstream out;
        out << "caption\n";
        for (const char* line : {"altitude", "x", "y", "name"}) {
            out << "YY MM DD HH";
            // Addition binds tighter than the stream operator, so the columns read 1001 to 1060,
            // and S1001 to S1060 in the name line.
            for (int i = 1; i <= Stations; ++i) out << ' ' << (line[0] == 'n' ? "S" : "") << 1000 + i;
            out << '\n';
        }
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        long year = 2000, month = 1, day = 1, hour = 0;
        unsigned seed = 7;
        for (int r = 0; r < Records; ++r) {
            out << year << ' ' << month << ' ' << day << ' ' << hour;
            for (int i = 0; i < Stations; ++i) {
                // Unsigned overflow wraps by definition, so the fixed seed gives the same text in
                // every run. The shift below drops the low bits, which repeat after short periods
                // in such a generator.
                seed = seed * 1103515245u + 12345u;
                // Gives -100.0 to 299.9. The default six significant digits hide the rounding
                // error of the subtraction, so 100.1 - 100.0 is written as 0.1.
                out << ' ' << static_cast<double>((seed >> 8) % 4000) / 10.0 - 100.0;
            }
            out << '\n';
            if (++hour == 24) {
                hour = 0;
                const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
                // February 2000 gets 28 + 1 days, so the month changes after the 29th. The 87600
                // hours are 3650 days and end on 28 December 2009, as three leap days fall in
                // between.
                if (++day > days[month - 1] + (month == 2 && leap ? 1 : 0)) {
                    day = 1;
                    if (++month > 12) month = 1, ++year;
                }
            }
        }
        return out.str();
    }();
    return text;
}

// The file of StationText, removed when the program ends.
struct StationFileOnDisk {
    // The process id in the name keeps benchmarks running at the same time from overwriting each
    // other's file.
    StationFileOnDisk() : path("/tmp/kelvo_bench_stations_" + std::to_string(getpid()) + ".txt")
    {
        std::ofstream(path) << StationText();
    }
    ~StationFileOnDisk() { std::remove(path.c_str()); }
    const std::string path;
};

const std::string& StationPath()
{
    static const StationFileOnDisk file;
    return file.path;
}

void ReadStationFile(benchmark::State& state)
{
    ModelObject reader;
    StationInput input;
    input.fileName = StationPath();
    MeteoDate start;
    start.day = start.month = 1;
    start.year = 2000;
    ReadStationDescription(reader, "temperature", input, 9000.0, false);
    SeekStationStartDate(reader, "temperature", input, start, 9000.0);
    SetUpStationBlock(input);
    // Taken after the search for the start date, so rewinding to it repeats the reading of the
    // records but not of the header.
    const long startPosition = input.readPosition, startLine = input.readLine;
    double sum = 0.0;
    for (auto _ : state) {
        input.readPosition = startPosition;
        input.readLine = startLine;
        do {
            ReadStationBlock(reader, input, 9000.0);
            // Uses the last record of the block. The final, empty block ends the loop, and for it
            // the index falls back to 1 instead of 0.
            sum += input.BlockRecord(input.recordsInBlock > 0 ? input.recordsInBlock : 1)[1];
        } while (input.recordsInBlock > 0);
    }
    benchmark::DoNotOptimize(sum);
    // The library multiplies by the iterations, divides by the time and inverts. The factor 1e-9
    // makes the result plain nanoseconds: 0.5256 s per pass over 5256000 values gives 100.
    state.counters["ns_per_value"] =
        benchmark::Counter(Values * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ReadStationFile)->Unit(benchmark::kMillisecond);

void StrtodOverTheText(benchmark::State& state)
{
    const std::string& text = StationText();
    const char* records = text.c_str();
    // Skips the caption and the four heading lines, whose words would stop strtod at once.
    for (int line = 0; line < 5; ++line) records = std::strchr(records, '\n') + 1;
    double sum = 0.0;
    for (auto _ : state) {
        const char* p = records;
        char* end = nullptr;
        while (true) {
            const double value = std::strtod(p, &end);
            // No conversion happens at the end of the text, and strtod then returns its start
            // pointer. The four date fields of each record are parsed as well, though the counter
            // divides by the 60 station values alone.
            if (end == p) break;
            sum += value;
            p = end;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ns_per_value"] =
        benchmark::Counter(Values * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(StrtodOverTheText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
