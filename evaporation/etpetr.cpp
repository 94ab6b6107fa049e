/*
 * Provides an evapotranspiration module that stays inactive: the constructor hands its base empty
 * settings, and the hand-overs and step operations have empty bodies, so they may be called in any
 * order without effect.
 */
#include "evaporation/etpetr.h"

// Registry, capacity and settings are left unnamed because nothing here uses them; errorCode and
// log go straight to the base.
verdunstungsmodellklasse::verdunstungsmodellklasse(int& errorCode, DiagnosticsLog* log,
                                                   StatisticRegistry*, int,
                                                   const std::string& sectionName,
                                                   const SubModelSettings&)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    // The name is set although the module is inactive.
    ModuleName = sectionName;
}

// An inactive module keeps nothing of the other modules.
void verdunstungsmodellklasse::SetRadiationCorrectionGrid(double**) {}

void verdunstungsmodellklasse::SetSnowStorageGrid(double**) {}

void verdunstungsmodellklasse::SetSnowMethod(int) {}

void verdunstungsmodellklasse::ReadLakeModelSection(const std::string&) {}

void verdunstungsmodellklasse::PotentialETStep(long, long, long, long) {}

void verdunstungsmodellklasse::SnowEvaporationStep(long, long, long, long) {}

void verdunstungsmodellklasse::BeginRealET(long, long, long, long) {}

void verdunstungsmodellklasse::RunSubStep(long, long, long, long) {}

void verdunstungsmodellklasse::EndTimeStep(long, long, long, long) {}

void verdunstungsmodellklasse::FlushStatistics() {}
