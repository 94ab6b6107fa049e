#pragma once
#include <string>
#include <vector>

#include "framework/modelobject.h"

class DiagnosticsLog;
class meteointerpol;
struct SubModelSettings;

// Correction of measured precipitation for wind and snow losses, of the station values
// (station mode) or of the interpolated grid (grid mode). It asks the interpolators of
// precipitation, temperature and wind speed for their values. Not built yet: it reads no
// section, stays in station mode and corrects nothing.
class precicorrclass : public modelobject {
public:
    // interpolators: elements 1..variableCount (element 0 unused), kept by the model run.
    // errorCode receives 0 or the code of a failure.
    precicorrclass(int& errorCode, DiagnosticsLog* log, meteointerpol* const* interpolators,
                   const std::vector<std::string>& variableNames, const std::string& controlFile,
                   int variableCount, const SubModelSettings& settings);

    virtual void SetMaxElevation(double metres);  // maximum of the elevation model, m
    virtual void CorrectStations();
    virtual void CorrectGrid();

    bool gridMode = false;  // true: the interpolated grid is corrected, not the stations
};
