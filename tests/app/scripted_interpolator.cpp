/*
 * Serves computed dates in place of real meteorological records: a position counted from 1, a
 * first date and a step in hours give the date. ReadNextRecord moves the position, and only a read
 * past the last record sets the end that IsEndOfData reports. Operations are noted in the journal
 * before they act, so a step that raises SIGINT or fails still leaves its entry.
 */
#include "scripted_interpolator.h"

#include <csignal>

#include "framework/sub_model.h"

namespace kelvotest {

namespace {

bool IsLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long DaysInMonth(long month, long year)
{
    static const long Days[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[month];
}

}  // namespace

StepDate AddHours(StepDate date, long hours)
{
    date.hour += hours;
    // Each pass carries one day: 2020-2-28 12h plus 12 hours reaches hour 24 and becomes 2020-2-29
    // 0h. The hours must not take date.hour below zero, as nothing is borrowed from the day.
    while (date.hour >= 24) {
        date.hour -= 24;
        if (++date.day > DaysInMonth(date.month, date.year)) {
            date.day = 1;
            if (++date.month > 12) {
                date.month = 1;
                ++date.year;
            }
        }
    }
    return date;
}

ScriptedInterpolator::ScriptedInterpolator(int& errorCode, DiagnosticsLog* log,
                                           const std::string& variableName,
                                           const SubModelSettings& settings, int gridIndex,
                                           int recordCount, StepDate firstDate, long hoursPerStep,
                                           std::vector<std::string>* calls)
    : MeteoInterpolation(log, variableName, settings, gridIndex),
      records(recordCount),
      first(firstDate),
      stepHours(hoursPerStep),
      journal(calls)
{
    errorCode = 0;
}

ScriptedInterpolator::~ScriptedInterpolator() { Note("destroyed"); }

void ScriptedInterpolator::Note(const std::string& operation)
{
    if (journal) journal->push_back(ModuleName + "." + operation);
}

void ScriptedInterpolator::SetRadiusWarning(int on)
{
    Note("SetRadiusWarning(" + std::to_string(on) + ")");
    MeteoInterpolation::SetRadiusWarning(on);
}

void ScriptedInterpolator::SetTimeShift(double hours)
{
    Note("SetTimeShift");
    MeteoInterpolation::SetTimeShift(hours);
}

void ScriptedInterpolator::GetDate(long& hour, long& day, long& month, long& year)
{
    Note("GetDate");
    // Position 0 after Rewind gives the same date as position 1. With a step of 6 hours, position
    // 3 lies 12 hours after the first date.
    const StepDate date = AddHours(first, stepHours * (current > 0 ? current - 1 : 0));
    hour = date.hour;
    day = date.day;
    month = date.month;
    year = date.year;
}

void ScriptedInterpolator::InterpolateTimeStep(long hour, long day, long month, long year)
{
    Note("InterpolateTimeStep");
    // Stored before the checks below, so the size is the number of this interpolation counted from
    // 1 and a setting of 0 can't match.
    interpolatedDates.push_back({year, month, day, hour});
    if (interpolatedDates.size() == ctrlCAtStep) std::raise(SIGINT);
    if (interpolatedDates.size() == failAtStep)
        Fatal("FATAL: no station data for " + ModuleName + " in step " + std::to_string(failAtStep), failureCode);
}

void ScriptedInterpolator::ReadNextRecord()
{
    Note("ReadNextRecord");
    // With 4 records, three reads move the position from 1 to 4; the fourth leaves it there and
    // sets the end.
    if (current < records)
        ++current;
    else
        atEnd = true;
}

int ScriptedInterpolator::IsEndOfData()
{
    Note("IsEndOfData");
    return atEnd ? 1 : 0;
}

void ScriptedInterpolator::SetEndToCurrentDate()
{
    Note("SetEndToCurrentDate");
    // The current record becomes the last one, so the next read reports the end.
    records = current;
}

void ScriptedInterpolator::FlushStatistics() { Note("FlushStatistics"); }

void ScriptedInterpolator::Rewind()
{
    Note("Rewind");
    current = 0;
    atEnd = false;
}

void ScriptedInterpolator::ComputeStationRegression(int) { Note("ComputeStationRegression"); }

void ScriptedInterpolator::WriteResultGrid() { Note("WriteResultGrid"); }

void ScriptedInterpolator::SetMode(int mode)
{
    Note("SetMode(" + std::to_string(mode) + ")");
    MeteoInterpolation::SetMode(mode);
}

void ScriptedInterpolator::DeleteModule()
{
    Note("DeleteModule");
    MeteoInterpolation::DeleteModule();
}

}  // namespace kelvotest
