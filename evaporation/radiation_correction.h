// The radiation correction: corrects radiation and temperature of every cell for its slope,
// aspect and shading by the terrain.
#pragma once
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "evaporation/radiation_cell.h"
#include "evaporation/radiation_cells.h"
#include "framework/output_cells.h"
#include "framework/sub_model.h"

class DiagnosticsLog;
class StatisticRegistry;

// Correction of radiation and temperature for slope, aspect and terrain shading. Every
// computed step is split into sub-intervals; in each the sun is placed, rank 0 traces the
// terrain shadows over the whole raster and hands them out, and every cell adds the clear-sky
// direct radiation on its inclined surface. At the end of the step the sum relative to that
// of a horizontal plane is the correction factor "radiation_correction", from which the
// corrected temperature "corr_temperature" follows.
class RadiationCorrection : public SubModel {
public:
    // Reads "[" + sectionName + "]" (a missing section is fatal, also for an inactive module),
    // looks up the grids it needs and registers its own. errorCode receives 0, the code of a
    // failure or 103 for any other exception. Without settings.zoneIndexOfCode nothing is
    // read and the module stays inactive.
    RadiationCorrection(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                        int registryCapacity, const std::string& sectionName,
                        const SubModelSettings& settings);
    ~RadiationCorrection() override;

    // The step of the data hour, day, month and year; called every step, also while inactive
    // (then it only keeps "temperature_night" current).
    void RunTimeStep(long hour, long day, long month, long year) override;
    // Releases the module's grids and their grid-memory entries.
    void DeleteModule() override;
    // The correction-factor grid "radiation_correction" when active (flag 1), else null.
    virtual double** GetRadiationCorrectionGrid();

    // Values of the section.
    int method = 0;              // 1, 2: shading; 2, 4: temperature correction
    double TkorrScaling = 0.0;   // K per unit of ln(factor) and relative sunshine
    int stepCount = 0;           // N: the correction is computed on every N-th call
    int stepCounter = 0;         // calls since the last computed one
    int splittings = 0;          // S: sub-intervals per step
    int EXKORR = 0, SHAPE = 0, TKORR = 0;  // write codes

    // Hours from the data time to local time ([coordinates]).
    double dataToLocalHours = 0.0;

    // Owned grids over the own rows; Shadow over the shadow rows.
    double** radiationCorrection = nullptr;   // factor (dimensionless)
    double** IeffMax = nullptr;               // Wh/m2 per step on the inclined cell
    double** correctedTemperature = nullptr;  // degC
    double** temperatureNight = nullptr;      // degC, uncorrected temperature of long steps
    double** Shadow = nullptr;                // 1 in shadow in the last sub-interval, else 0
    int shadowFirstRow = 0, shadowLastRow = -1;

    // Grid-memory indexes; -1 for a grid that is absent.
    int elevationIndex = -1, aspectIndex = -1, slopeIndex = -1;
    int sunshineIndex = -1, temperatureIndex = -1;
    int radiationCorrectionIndex = -1, shadowIndex = -1, IeffMaxIndex = -1;
    int correctedTemperatureIndex = -1;
    int temperatureNightIndex = -1;  // the temperature's own index for steps up to 720 min

    // Sum over the last computed step of the clear-sky direct radiation times the zenith
    // cosine: what a horizontal, unshaded plane receives [Wh/m2].
    double horizontalReferenceSum = 0.0;

private:
    // Rank 0 with shading: the catchment cells of the whole raster, and the raster as
    // contiguous arrays (heights, minus infinity outside the catchment, and the traced shadow).
    struct ShadowRaster {
        explicit ShadowRaster(const ModelObject& object)
            : catchment(object, false),
              height(static_cast<std::size_t>(object.nrows) * object.ncols, -std::numeric_limits<double>::infinity()),
              shadow(height.size(), 0)
        {
        }
        OutputCells catchment;
        std::vector<double> height;          // m
        std::vector<unsigned char> shadow;  // 1 in shadow
    };

    void ReadSection();
    void FindInputGrids(const SubModelSettings& settings);
    void RegisterOwnGrids();
    double** NewGrid(long first, long last);
    // Makes grid (nodata outside the catchment, 0 inside) over rows first..last and
    // registers it at the first free entry, whose index it returns. A full table fails with
    // "no free grid left" when fullTableMessage is set, else with the registration's own
    // message.
    int RegisterOwn(double**& grid, long first, long last, const std::string& fileName, const char* identifier,
                    int writeCode, bool fullTableMessage);
    void FindComputedCells();
    void PrepareShadowRaster();
    void FreeGrids();

    bool Shading() const;
    void CopyTemperature(double** target);
    void StartStep();
    void AddSubInterval(double stepEnd, double stepHours, int j, double sunrise, double sunset);
    void ClearShadow();
    void TraceAndShareShadow(double azimuth, double elevation);
    void FinishStep();

    // Output names of the three grids, kept only while the module is made.
    std::string tkorrFileName, exkorrFileName, shapeFileName;
    RadiationCells cells;  // the computed cells of the own rows
    std::unique_ptr<ShadowRaster> shadowRaster;
    bool shadowMarked = false;  // Shadow may hold cells set to 1
};
