#pragma once
#include <array>
#include <string>
#include <vector>

#include "meteo/precipitation_factor.h"

#include "framework/model_object.h"

class DiagnosticsLog;
class MeteoInterpolation;
struct SubModelSettings;

// Correction of measured precipitation for wind and snow losses, of the station values
// (station mode, with the altitude regression refitted to them) or of the interpolated grid
// (grid mode). It asks the interpolators of precipitation, temperature and wind speed for
// their values; the mode is fixed at construction.
class PrecipitationCorrection : public ModelObject {
public:
    // interpolators: elements 1..variableCount (element 0 unused), kept by the model run.
    // errorCode receives 0 or the code of a failure (103 for a failure that is no code);
    // nothing is thrown. Without a zone table in the settings no section is read and the
    // correction stays off.
    PrecipitationCorrection(int& errorCode, DiagnosticsLog* log, MeteoInterpolation* const* interpolators,
                            const std::vector<std::string>& variableNames, const std::string& controlFile,
                            int variableCount, const SubModelSettings& settings);

    virtual void SetMaxElevation(double metres);  // maximum of the elevation model, m
    // Station mode: corrects the current station values of precipitation and refits its
    // altitude regression. Collective when an interpolator reads grids at points.
    virtual void CorrectStations();
    // Corrects the own cells of the precipitation grid.
    virtual void CorrectGrid();
    void DeleteModule() override;

    bool gridMode = false;  // true: the interpolated grid is corrected, not the stations

    // Section values.
    int doIt = 0;  // 0: off
    CorrectionLaws laws;

    int regionCount = 1;
    double maxElevation = 0.0;  // m
    int precipitationMethod = 0;
    int stationCount = 0;  // of the precipitation interpolator's first station file; 1 for 2, 10

private:
    void ReadSection();
    void LinkVariables(MeteoInterpolation* const* interpolators, const std::vector<std::string>& names, int count);
    int IndexOf(const std::vector<std::string>& names, int count, const char* name) const;
    void CorrectStationValues();
    void RefitRegression();
    // Factor at the points (x, y, z [m]); x = y = nodata for altitudes alone.
    std::vector<double> FactorsAt(const std::vector<std::array<double, 3>>& points) const;

    MeteoInterpolation* precipitation = nullptr;  // borrowed; null when not interpolated
    MeteoInterpolation* temperature = nullptr;
    MeteoInterpolation* wind = nullptr;
    double** precipitationGrid = nullptr;  // borrowed from the grid memory
    double** temperatureGrid = nullptr;    // null when missing
    double** windGrid = nullptr;           // null when missing
    MissingTest precipitationMissing{0.0, 0.0}, temperatureMissing{0.0, 0.0}, windMissing{0.0, 0.0};
};
