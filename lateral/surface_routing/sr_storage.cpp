// Reading and writing of the storage section of the surface routing.
#include "lateral/surface_routing/sr_storage.h"

#include <cstring>
#include <memory>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/integer_reading.h"
#include "framework/model_object.h"
#include "framework/text_form.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "lateral/surface_routing/surface_routing_module.h"

namespace {

constexpr int StorageFileMissing = 64;
constexpr int StorageMismatch = 71;

void SkipLine(std::FILE* file)
{
    char rest[1201];
    if (!std::fgets(rest, sizeof rest, file)) rest[0] = '\0';
}

template <typename T>
[[noreturn]] void ThrowStorageMismatch(const ModelObject& reader, const std::string& label, T current, T stored)
{
    reader.Fatal("FATAL: error in storage file content reading " + label + ":\nvalue in actual control is:   " +
                     std::to_string(current) + "\nbut value in storage file is: " + std::to_string(stored) +
                     "\nKelvo throws...",
                 StorageMismatch);
}

[[noreturn]] void ThrowUnreadable(const ModelObject& reader, const std::string& label)
{
    reader.Fatal("FATAL: error in storage file content reading " + label + ": unreadable value\nKelvo throws...",
                 StorageMismatch);
}

// The next number of the file, wholly a number: one read in part ("3,5" as 3, "5x" as 5) or
// not finite is refused naming label and the text read; false when a word or the end of the
// file stands there.
bool ReadStoredNumber(const ModelObject& reader, std::FILE* file, double& value, const std::string& label)
{
    std::string token;
    if (ReadNumber(file, value, token)) return true;
    if (BeginsNumber(token))
        RefuseValue(reader.log, StoragePlace("[SurfaceRoutingModel]"), label, token, ValueRange::Finite().Text(),
                    StorageMismatch);
    return false;
}

// The next integer of the file, as ReadInt reads it, that fills its word ("1.0" included);
// one read in part is refused as ReadStoredNumber refuses it.
bool ReadStoredCount(const ModelObject& reader, std::FILE* file, int& value, const std::string& label)
{
    std::string token;
    if (ReadWholeInt(file, value, token)) return true;
    if (BeginsNumber(token))
        RefuseValue(reader.log, StoragePlace("[SurfaceRoutingModel]"), label, token, "a whole number",
                    StorageMismatch);
    return false;
}

// One integer at the start of a line, compared with the current value.
void CheckCount(const ModelObject& reader, std::FILE* file, const char* label, int current)
{
    int stored = 0;
    if (!ReadStoredCount(reader, file, stored, label)) ThrowUnreadable(reader, label);
    SkipLine(file);
    if (stored != current) ThrowStorageMismatch(reader, label, current, stored);
}

void ReadZone(const ModelObject& reader, std::FILE* file, ZoneRecord& z, const char* label)
{
    int read = 0;
    for (double* value : {&z.n, &z.sx, &z.zoneCode, &z.rel, &z.RelCellSum}) {
        if (!ReadStoredNumber(reader, file, *value, label)) ThrowStorageMismatch(reader, label, 5, read);
        ++read;
    }
    SkipLine(file);
}

void ReadValue(const ModelObject& reader, std::FILE* file, double& value, const std::string& label,
               const ValueRange& range)
{
    if (!ReadStoredNumber(reader, file, value, label)) ThrowUnreadable(reader, label);
    CheckValue(reader.log, StoragePlace("[SurfaceRoutingModel]"), label, value, range, StorageMismatch);
    SkipLine(file);
}

}  // namespace

void WriteSurfaceRoutingStorage(std::FILE* file, const FlowTimeState& s)
{
    const int n = s.Subbasins(), m = s.Tracers();
    std::fprintf(file, "[SurfaceRoutingModel]\n%d (number of subasins)\n%d (number of tracers)\n", n, m);
    for (int t = 0; t <= m; ++t) {
        std::fprintf(file, "%d (0=runoff, 1...9 = tracers)\n", t);
        for (int k = 1; k <= n; ++k) {
            const int K = s.Zones(k);
            std::fprintf(file, "%d %d (zone %d and maxzeit)\n", k, K, k);
            for (int l = 1; l <= K; ++l) {
                const ZoneRecord& d = s.zoneFZT_QD[t][k][l];
                const ZoneRecord& i = s.zoneFZT_QI[t][k][l];
                std::fprintf(file, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                             d.n, d.sx, d.zoneCode, d.rel, d.RelCellSum);
                std::fprintf(file, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                             i.n, i.sx, i.zoneCode, i.rel, i.RelCellSum);
            }
            std::fprintf(file, "%.17g (QDd[%d][%d])\n", s.QDd[t][k], t, k);
            std::fprintf(file, "%.17g (QIi[%d][%d])\n", s.QIi[t][k], t, k);
        }
    }
    std::fprintf(file, "\n");
}

void ReadSurfaceRoutingStorage(ModelObject& reader, std::FILE* file, FlowTimeState& s)
{
    const int n = s.Subbasins(), m = s.Tracers();
    CheckCount(reader, file, "number of subbasins", n);
    CheckCount(reader, file, "number of tracers", m);
    for (int t = 0; t <= m; ++t) {
        CheckCount(reader, file, "actual tracers(0=runoff)", t);
        for (int k = 1; k <= n; ++k) {
            const int K = s.Zones(k);
            int number = 0, zones = 0;
            if (!ReadStoredCount(reader, file, number, "actual zone") ||
                !ReadStoredCount(reader, file, zones, "actual zone"))
                ThrowUnreadable(reader, "actual zone");
            SkipLine(file);
            if (number != k) ThrowStorageMismatch(reader, "actual zone", k, number);
            if (zones != K) ThrowStorageMismatch(reader, "maxzeit of actual subbasin", K, zones);
            for (int l = 1; l <= K; ++l) {
                ReadZone(reader, file, s.zoneFZT_QD[t][k][l], "number of fields for zonal statistics QD");
                ReadZone(reader, file, s.zoneFZT_QI[t][k][l], "number of fields for zonal statistics QI");
            }
            const std::string index = "[" + std::to_string(t) + "][" + std::to_string(k) + "]";
            // The storages of the water (tracer 0) are not negative; a tracer's values are any
            // finite numbers, as its initial concentrations may be.
            const ValueRange storage = t == 0 ? ValueRange::NonNegative() : ValueRange::Finite();
            ReadValue(reader, file, s.QDd[t][k], "QDd" + index, storage);
            ReadValue(reader, file, s.QIi[t][k], "QIi" + index, storage);
        }
    }
}

void SurfaceRoutingModule::ReadStorageContent(const char* fileName, int readCode)
{
    if (!fileName) return;
    storageFileName = fileName;
    if (active == 0 || readCode == 0 || readCode == 2 || readCode == 4) return;
    char name[1201] = {};
    std::strncpy(name, fileName, MaxFileNameLength);
    PrependDefaultPath(this, InitialStateDirectory, name);
    // A warm start without the flow-time zones of the surface routing would start them empty:
    // the water they held would be lost.
    FilePointer file(std::fopen(name, "r"));
    if (!file) Fatal(std::string("FATAL: error opening storage content file ") + name, StorageFileMissing);
    RefuseUnreadableText(*this, file.get(), std::string("the storage content file ") + name, StorageMismatch);
    char line[1201];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file.get())) found = std::strstr(line, "SurfaceRoutingModel");
    if (!found)
        Fatal(std::string("FATAL: the storage content file ") + name +
                  " has no section [SurfaceRoutingModel], which the warm start of the surface routing reads",
              StorageMismatch);
    ReadSurfaceRoutingStorage(*this, file.get(), flowTime);
}

// Rank 0 alone holds the zones (CollectZones): rank 0's file holds the state of the whole
// catchment and the other files zeros, so that a run on another number of processes books
// every subbasin's water once.
void SurfaceRoutingModule::WriteStorageContent(bool append)
{
    if (storageFileName.empty()) return;
    char name[1201] = {};
    std::strncpy(name, storageFileName.c_str(), MaxFileNameLength);
    PrependDefaultPath(this, DefaultOutputDirectory, name);
    FilePointer file(std::fopen(name, append ? "a" : "w"));
    if (!file) {
        if (log) *log << "WARNING: storage content file " << name << " could not be written" << "[end-entry]";
        return;
    }
    WriteSurfaceRoutingStorage(file.get(), flowTime);
    if (std::ferror(file.get()) && log)
        *log << "WARNING: storage content file " << name << " could not be written" << "[end-entry]";
}

void SurfaceRoutingModule::CloseModule(bool append)
{
    if (active > 0) {
        if (ready && !flowTime.QDd.empty()) WriteStorageContent(append);
        ReleaseAll(true);
    }
    DeleteModule();
}
