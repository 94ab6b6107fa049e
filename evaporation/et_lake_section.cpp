// The evapotranspiration module's part of "[lake_model]": open-water albedo and roughness.
#include "evaporation/et_section.h"
#include "evaporation/evapotranspiration_module.h"
#include <cstdio>

#include "framework/diagnostics_log.h"

void EvapotranspirationModule::ReadLakeModelSection(const std::string& sectionName)
{
    if (!active) return;
    // A missing lake grid is no error: the section is skipped, a note is written if there is a
    // log, and lake keeps the values it had.
    if (!FindGrid("lake_codes", false)) {
        if (log)
            *log << "INFO: no LAKE-grid was found in " << ModuleName << "\n"
                 << "Lake modelling is switched off for " << ModuleName << ".\n" << "[end-entry]";
        return;
    }
    OpenControlFile("FATAL: error opening ");
    try {
        ReadLakeSettings(sectionName);
    } catch (...) {
        // The file is closed and the pointer cleared before the error goes on, so a failed read
        // leaves no open file behind.
        if (ControlFile) std::fclose(ControlFile);
        ControlFile = nullptr;
        throw;
    }
    FILE* file = ControlFile;
    // Cleared before the close, so the member is not left pointing at a closed file if closing
    // fails and Fatal is called.
    ControlFile = nullptr;
    if (std::fclose(file) != 0)
        Fatal("FATAL: error closing " + ControlFileName + "after reading initialization method for " + sectionName,
              11);
}

void EvapotranspirationModule::ReadLakeSettings(const std::string& sectionName)
{
    FindSection(sectionName.c_str(), true);
    ReadLakeValues(*this, useHRUs || (SpinUpSwitch != 0 && HRUList), lake);
    if (lake.flag != 0) {
        lakeCodes = OptionalGrid("lake_codes");
        ponding = OptionalGrid("ponding_storage");
        // Either ponding grid will do; this one is tried second, and having neither is fatal once
        // lakes are switched on.
        if (!ponding) ponding = OptionalGrid("ponding_storage_top");
        if (!ponding)
            Fatal("FATAL: \n=======================================\n!!!! ERROR !!!! \n\n"
                  "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                  "\nboth grids as well as the MAXPOND grid must be present."
                  "\n\n=======================================\n",
                  28);
        CheckLakeValues(*this, sectionName, lake);
    }
}
