// The module intervals against the step of the meteorological data: each active module
// computes one step of its own interval per record, so an interval other than the gap between
// the records would compute too much or too little of every step.
#include <string>

#include "app/modellapplication.h"
#include "app/special_output.h"
#include "evaporation/etpetr.h"
#include "evaporation/expokorr.h"
#include "evaporation/interzep.h"
#include "framework/diagnostics_log.h"
#include "lateral/groundwater/gwflow.h"
#include "lateral/irrigation/irrigate.h"
#include "lateral/silting_up/siltingup.h"
#include "lateral/surface_routing/surfrout.h"
#include "meteo/meteo_date.h"
#include "meteo/station_file.h"
#include "meteo/meteoint.h"
#include "meteo/regional_superposition.h"
#include "routing/abfluss.h"
#include "snow/snowmod.h"
#include "soil/unsatzon.h"

namespace {

constexpr int IntervalNotTheStep = 63;

std::string RecordDate(const MeteoDate& date)
{
    return std::to_string(date.day) + "." + std::to_string(date.month) + "." + std::to_string(date.year) + " " +
           std::to_string(date.hour) + " h";
}

}  // namespace

void ModellApplication::CheckModuleIntervals()
{
    intervalsChecked = true;
    if (interpolators.size() <= 1) return;
    const MeteoDate step{stepHour, stepDay, stepMonth, stepYear};
    MeteoDate next;
    interpolators[1]->GetDate(next.hour, next.day, next.month, next.year);
    const long stepMinutes = (RecordHours(next) - RecordHours(step)) * 60;
    // A repeated or backwards record is the record readers' to report.
    if (stepMinutes <= 0) return;
    const teilmodellklasse* modules[] = {superposition.get(), radiationCorrection.get(), evapotranspiration.get(),
                                         snow.get(), interception.get(), siltingUp.get(), soil.get(),
                                         surfaceRouting.get(), irrigation.get(), groundwater.get(),
                                         routing.get(), pointOutput.get()};
    for (const teilmodellklasse* module : modules) {
        if (module == nullptr || module->active == 0 || module->timeInterval == static_cast<double>(stepMinutes))
            continue;
        Fatal("FATAL: the time interval of " + LogNumber(module->timeInterval) + " minutes in the section [" +
                  module->ModuleName + "] is not the step of the meteorological data, " +
                  std::to_string(stepMinutes) + " minutes from the record of " +
                  RecordDate(step) + " to that of " + RecordDate(next) +
                  ": a module computes one step of its interval per record, so its interval must be the step",
              IntervalNotTheStep);
    }
}
