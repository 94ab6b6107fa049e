#pragma once
#include <string>

#include "framework/modelobject.h"

class DiagnosticsLog;
class StatisticRegistry;
struct SubModelSettings;

// The interpolator of one meteorological variable: the station records of the variable turned
// into one grid per time step; the first interpolator of a run dates every step. Station files
// are not read yet: an interpolator holds no record, gives the date -9999 and stands at the
// end of its data from the start, and its step operations do nothing.
class meteointerpol : public modelobject {
public:
    static constexpr long NoDate = -9999;

    // variableName: the variable's section name and module name; gridIndex: the first
    // grid-memory entry without identifier, for its result grid. errorCode receives 0 or the
    // code of a failure, which is then also thrown.
    meteointerpol(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                  int registryCapacity, const std::string& variableName,
                  const SubModelSettings& settings, int gridIndex);

    virtual void SetRadiusWarning(int on);
    virtual void SetTimeShift(double hours);
    // Date of the current record.
    virtual void GetDate(long& hour, long& day, long& month, long& year);
    virtual void InterpolateTimeStep(long hour, long day, long month, long year);
    virtual void ReadNextRecord();
    // Non-zero when the inputs of the variable are at their end.
    virtual int IsEndOfData();
    virtual void SetEndToCurrentDate();
    virtual void FlushStatistics();
    // Clears the end of data and puts the inputs back to the model start.
    virtual void Rewind();
    virtual void ComputeStationRegression(int mode);
    virtual void WriteResultGrid();

    int method = 0;         // interpolation method 1..12; 0 while no section is read
    int radiusWarning = 0;  // 1: warn when no station lies within the search radius
    int gridIndex = 0;      // grid-memory entry of the result grid
};
