// The temperature pre-SpinUp: the soil heat transfer driven by the interpolated temperature
// over the whole period, before the time loop, to set the initial soil temperatures.
#include <iomanip>

#include "app/model_application.h"
#include "framework/diagnostics_log.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "soil/soil_module.h"

namespace {

// Runs the soil heat transfer once over the whole temperature input, ahead of the time loop and
// with the interpolator in slot 1 alone. Each pass dates the step from the current record,
// interpolates, steps the soil and reads the next record, until the input ends. The soil then sets
// its temperatures and the input is rewound.
constexpr int NoTemperatureInterpolation = 1035;

}  // namespace

void ModelApplication::TemperaturePreSpinUp()
{
    if (interpolators.size() < 2 || interpolators[1]->ModuleName != "temperature")
        Fatal("FATAL: temperature interpolation not found. This is required for pre-SpinUp! (no "
              "regions should be used for pre-SpinUp)",
              NoTemperatureInterpolation);
    MeteoInterpolation& temperature = *interpolators[1];
    while (!endFlag) {
        SynchroniseCommand();
        ActOnCommand();
        temperature.GetDate(stepHour, stepDay, stepMonth, stepYear);
        const long h = stepHour, d = stepDay, m = stepMonth, y = stepYear;
        if (temperature.method == 10 || temperature.method == 11)
            temperature.ComputeStationRegression(0);
        // True for the step that ends the day: h = 23 with min_to_int_end = 60 gives 23 + 60 /
        // 60.0 = 24.0.
        if (log && static_cast<double>(h) + globalSettings.min_to_int_end / 60.0 == 24.0)
            *log << std::setw(20) << "temperature pre-SpinUp " << d << "." << m << "." << y << " "
                 << h << ". h " << "[end-entry]";
        temperature.InterpolateTimeStep(h, d, m, y);
        temperature.WriteResultGrid();
        soil->PreSpinUpStep(h, d, m, y);
        temperature.ReadNextRecord();
        if (temperature.IsEndOfData()) endFlag = 1;
    }
    LogEntry("INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going to be "
             "set now.");
    soil->FinishPreSpinUp();
    // run() returns before its time loop while endFlag is set, and that loop expects a record
    // already loaded.
    endFlag = 0;
    temperature.Rewind();
    temperature.ReadNextRecord();
}
