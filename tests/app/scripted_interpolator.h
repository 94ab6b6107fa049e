#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "meteo/interpolation/meteo_interpolation.h"

namespace kelvotest {

struct StepDate {
    long year = 0, month = 0, day = 0, hour = 0;
    bool operator==(const StepDate& other) const
    {
        return year == other.year && month == other.month && day == other.day && hour == other.hour;
    }
};

// How test messages show a date: year-month-day hour.
inline void PrintTo(const StepDate& date, std::ostream* out)
{
    *out << date.year << "-" << date.month << "-" << date.day << " " << date.hour << "h";
}

// The date a whole number of hours later, counted by hand over days, months and leap years.
StepDate AddHours(StepDate date, long hours);

// A meteorological date source serving a fixed number of dated records, hourly or at another
// step: the first record is current after construction, ReadNextRecord moves on and reports
// the end after the last record, Rewind goes back before the first. Every call is noted in
// the journal, if one is given, as "<variable>.<operation>".
class ScriptedInterpolator : public MeteoInterpolation {
public:
    ScriptedInterpolator(int& errorCode, DiagnosticsLog* log, const std::string& variableName,
                         const SubModelSettings& settings, int gridIndex, int records,
                         StepDate first, long stepHours, std::vector<std::string>* journal);
    ~ScriptedInterpolator() override;

    void SetRadiusWarning(int on) override;
    void SetTimeShift(double hours) override;
    void GetDate(long& hour, long& day, long& month, long& year) override;
    void InterpolateTimeStep(long hour, long day, long month, long year) override;
    void ReadNextRecord() override;
    int IsEndOfData() override;
    void SetEndToCurrentDate() override;
    void FlushStatistics() override;
    void Rewind() override;
    void ComputeStationRegression(int mode) override;
    void WriteResultGrid() override;
    void SetMode(int mode) override;
    void DeleteModule() override;

    std::vector<StepDate> interpolatedDates;  // dates handed to InterpolateTimeStep
    std::size_t ctrlCAtStep = 0;  // the interpolation (1, 2, ...) that raises SIGINT; 0 none
    std::size_t failAtStep = 0;   // the interpolation that fails with failureCode; 0 none
    int failureCode = 0;
    int records;
    int current = 1;  // 1..records; 0 after Rewind
    bool atEnd = false;

private:
    void Note(const std::string& operation);
    StepDate first;
    long stepHours;
    std::vector<std::string>* journal;
};

}  // namespace kelvotest
