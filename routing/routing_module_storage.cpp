// The routing section "[routing_model]" of the storage content file: written first at the
// end of a run (the file is created anew), read at a warm start.
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/text_form.h"
#include "framework/text_helpers.h"
#include "routing/routing_module.h"
#include "routing/routing_storage.h"

namespace {

constexpr int StorageFileMissing = 64;
constexpr int StorageMismatch = 71;
constexpr const char* DefaultStorageName = "storage.ftz";

}  // namespace

void RoutingModule::ReadStorageContent(const char* fileName, int readCode)
{
    if (!active) return;
    storageFileNamed = fileName != nullptr;
    storageFileName = fileName ? fileName : "";
    if (!storageFileNamed || readCode == 0 || readCode == 2 || readCode == 4) return;
    const std::string name = WithDefaultPath(this, InitialStateDirectory, storageFileName);
    FilePointer file(std::fopen(name.c_str(), "rt"));
    if (!file) Fatal("FATAL: error opening storage content file " + name, StorageFileMissing);
    RefuseUnreadableText(*this, file.get(), "the storage content file " + name, StorageMismatch);
    if (!FindRoutingSection(file.get()))
        Fatal("FATAL: error looking for the section routing_model in " + name, StorageMismatch);
    for (size_t d = 1; d < subbasins.size(); ++d)
        ReadStoredBlock(*this, file.get(), name, subbasins[d]->StorageLayout());
    // The lakes' cells took their water before the stored volumes were read (from the pond
    // grid, written before the routing of the last step, or from the description): they hold
    // the stored volumes now, as at the end of the stored run's last step.
    for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->SpreadStoredLakeWater();
    const long afterBlocks = std::ftell(file.get());
    ReadOwedIrrigation(*this, file.get(), name, irrigationOwed.data(), n);
    const bool availableFound =
        !irrigationRecords || ReadIrrigationAllowance(*this, file.get(), name, afterBlocks, maxirrig.data(),
                                                      maxirrigFromReservoirs.data(), m, n);
    if (!availableFound && log)
        *log << "WARNING: " << name
             << " holds no irrigation water available from the rivers and reservoirs (written before it "
                "was kept): the first step irrigates nothing from them"
             << "[end-entry]";
}

std::vector<NamedOutput> RoutingModule::StorageContentFile() const
{
    if (!active) return {};
    return {{OutputPath(nullptr, InitialStateDirectory, DefaultOutputDirectory,
                        storageFileNamed ? storageFileName : DefaultStorageName),
             "the storage content file"}};
}

void RoutingModule::WriteStorageContent()
{
    const std::string name =
        OutputPath(this, InitialStateDirectory, DefaultOutputDirectory,
                   storageFileNamed ? storageFileName : DefaultStorageName);
    std::FILE* file = std::fopen(name.c_str(), "wt");
    bool written = file != nullptr;
    storageFileCreated = written;
    if (file) {
        std::fputs("[routing_model]\n", file);
        for (size_t d = 1; d < subbasins.size(); ++d) WriteStoredBlock(file, subbasins[d]->StorageLayout());
        if (irrigationRecords) {
            WriteOwedIrrigation(file, irrigationOwed.data(), n);
            WriteIrrigationAllowance(file, maxirrig.data(), maxirrigFromReservoirs.data(), m, n);
        }
        std::fputc('\n', file);
        written = !std::ferror(file);
        written = std::fclose(file) == 0 && written;
    }
    if (written || !log) return;
    if (storageFileNamed)
        *log << "WARNING: couldn't open file \"" << name
             << "\" \n(model version doesn't support this feature or write access error)" << "[end-entry]";
    else
        *log << "WARNING: couldn't open file " << name
             << " \n(no filename was given or model version \ndoesn't support this feature or the current user has "
                "no write access)"
             << "[end-entry]";
}
