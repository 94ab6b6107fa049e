/*
 * Sets up a precipitation correction that leaves all values as they are: the constructor hands the
 * output settings to the base class, reports code 0 and names the module, while the correction
 * calls have empty bodies.
 */
#include "meteo/precicorr.h"

#include "framework/teilmod.h"

precicorrclass::precicorrclass(int& errorCode, DiagnosticsLog* log, meteointerpol* const*,
                               const std::vector<std::string>&, const std::string& controlFile,
                               int, const SubModelSettings& settings)
    : modelobject(log, controlFile, settings.WriteAsciiGrids, settings.WriteDoubleGrids,
                  settings.WriteNetcdfGrids, settings.InitialStateDirectory,
                  settings.DefaultOutputDirectory)
{
    errorCode = 0;
    ModuleName = "precipitation_correction";
}

// The correction and its parameters come with [precipitation_correction].
void precicorrclass::SetMaxElevation(double) {}

void precicorrclass::CorrectStations() {}

void precicorrclass::CorrectGrid() {}
