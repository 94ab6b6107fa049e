/*
 * Gives the snow module's interface operations without effect: the constructor hands the base
 * empty settings, and later calls neither compute nor store anything. The two queries answer null
 * and 0, so a caller must test the grid pointer before using it. The methods share no state and
 * need no order among themselves.
 */
#include "snow/snowmod.h"

schneemodellklasse::schneemodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry*,
                                       int, const std::string& sectionName,
                                       const SubModelSettings&)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    ModuleName = sectionName;
}

// An inactive module keeps nothing of the other modules and writes no storage section.
void schneemodellklasse::SetRadiationCorrectionGrid(double**) {}

double** schneemodellklasse::GetSnowStorageGrid() { return nullptr; }

int schneemodellklasse::GetMethod() { return 0; }

void schneemodellklasse::SetInputGrid(bool) {}

void schneemodellklasse::ReadLakeModelSection(const std::string&) {}

void schneemodellklasse::SetHeatTransfer(bool) {}

void schneemodellklasse::LinkLayeredSnow(bool, soil_entry*, double) {}

void schneemodellklasse::SetDumpOptions(bool, bool, bool, long) {}

void schneemodellklasse::InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*, int)
{
    // Unlike SnowModule, this does not call the base's tracer set-up, so the tracer table and the
    // registry stay untouched.
    errorCode = 0;
}

void schneemodellklasse::SetQgLink(double**) {}

void schneemodellklasse::ReadStorageContent(const char*, int) {}

void schneemodellklasse::ComputeTimeStep(long, long, long, long) {}

void schneemodellklasse::EndTimeStep(long, long, long, long) {}

void schneemodellklasse::FlushStatistics() {}
