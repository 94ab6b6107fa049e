// The module intervals against the step of the meteorological data: each active module
// computes one step of its own interval per record, so an interval other than the gap between
// the records would compute too much or too little of every step. When the modules agree on
// their interval, the first two records of the station file are at fault (code 49); else the
// module that differs (code 63).
#include <string>

#include "app/model_application.h"
#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/stations/meteo_date.h"
#include "meteo/stations/station_file.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"

namespace {

constexpr int IntervalNotTheStep = 63;

std::string RecordDate(const MeteoDate& date)
{
    return std::to_string(date.day) + "." + std::to_string(date.month) + "." + std::to_string(date.year) + " " +
           std::to_string(date.hour) + " h";
}

}  // namespace

void ModelApplication::CheckModuleIntervals()
{
    intervalsChecked = true;
    if (interpolators.size() <= 1) return;
    const MeteoDate step{stepHour, stepDay, stepMonth, stepYear};
    MeteoDate next;
    interpolators[1]->GetDate(next.hour, next.day, next.month, next.year);
    const long stepMinutes = (RecordHours(next) - RecordHours(step)) * 60;
    // A repeated or backwards record is the record readers' to report.
    if (stepMinutes <= 0) return;
    const SubModel* modules[] = {superposition.get(), radiationCorrection.get(), evapotranspiration.get(),
                                         snow.get(), interception.get(), siltingUp.get(), soil.get(),
                                         surfaceRouting.get(), irrigation.get(), groundwater.get(),
                                         routing.get(), pointOutput.get()};
    // Modules that agree on one interval against the records: the station file is at fault
    // (records backwards, a record missing, 12-hour records in a daily run), not the modules.
    double common = -1.0;
    bool agree = true;
    for (const SubModel* module : modules) {
        if (module == nullptr || !module->IntervalIsUsed(module->ModuleName)) continue;
        if (common < 0.0) common = module->timeInterval;
        agree = agree && module->timeInterval == common;
    }
    if (agree && common > 0.0 && common != static_cast<double>(stepMinutes)) {
        const StationInput& input = interpolators[1]->stations[0];
        ContentError(*this, input.fileName, input.fileLine,
                     "record " + RecordDate(next) + " follows " + std::to_string(stepMinutes) +
                         " minutes after the record of " + RecordDate(step) + ", where every module computes steps of " +
                         LogNumber(common) + " minutes: a record missing, out of order or of another step");
    }
    for (const SubModel* module : modules) {
        if (module == nullptr || !module->IntervalIsUsed(module->ModuleName) ||
            module->timeInterval == static_cast<double>(stepMinutes))
            continue;
        Fatal("FATAL: the time interval of " + LogNumber(module->timeInterval) + " minutes in the section [" +
                  module->ModuleName + "] is not the step of the meteorological data, " +
                  std::to_string(stepMinutes) + " minutes from the record of " +
                  RecordDate(step) + " to that of " + RecordDate(next) +
                  ": a module computes one step of its interval per record, so its interval must be the step",
              IntervalNotTheStep);
    }
}
