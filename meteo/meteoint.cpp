#include "meteo/meteoint.h"

#include "framework/teilmod.h"

meteointerpol::meteointerpol(int& errorCode, DiagnosticsLog* log, StatisticRegistry*, int,
                             const std::string& variableName, const SubModelSettings& settings,
                             int resultGridIndex)
    : modelobject(log, settings.controlFile, settings.WriteAsciiGrids, settings.WriteDoubleGrids,
                  settings.WriteNetcdfGrids, settings.InitialStateDirectory,
                  settings.DefaultOutputDirectory),
      gridIndex(resultGridIndex)
{
    errorCode = 0;
    ModuleName = variableName;
}

void meteointerpol::SetRadiusWarning(int on) { radiusWarning = on != 0 ? 1 : 0; }

void meteointerpol::SetTimeShift(double hours) { timeShift = hours; }

void meteointerpol::GetDate(long& recordHour, long& recordDay, long& recordMonth, long& recordYear)
{
    recordHour = recordDay = recordMonth = recordYear = NoDate;
}

// The step operations wait for the station readers and the interpolation methods.
void meteointerpol::InterpolateTimeStep(long, long, long, long) {}

void meteointerpol::ReadNextRecord() {}

int meteointerpol::IsEndOfData() { return 1; }

void meteointerpol::SetEndToCurrentDate() {}

void meteointerpol::FlushStatistics() {}

void meteointerpol::Rewind() {}

void meteointerpol::ComputeStationRegression(int) {}

void meteointerpol::WriteResultGrid() {}
