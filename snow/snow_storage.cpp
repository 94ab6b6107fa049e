// The snow model's section "[snow_model]" of the storage content file: the outflows of the
// three glacier runoff storages of every subbasin, carried from one run to the next.
#include "snow/snow_storage.h"

#include <cstring>
#include <memory>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/integer_reading.h"
#include "framework/memory_handling.h"
#include "framework/text_helpers.h"
#include "snow/snowmod.h"

namespace {

constexpr int StorageMismatch = 71;
constexpr int LineLength = 1200;

using File = FilePointer;

[[noreturn]] void ThrowStorageMismatch(const modelobject& reader, const std::string& what,
                                       const std::string& control, const std::string& stored)
{
    reader.Fatal("FATAL: (snow model) error in storage file content reading " + what +
                     ":\nvalue in actual control is:   " + control +
                     "\nbut value in storage file is: " + stored + "\nKelvo throws...",
                 StorageMismatch);
}

// One integer compared with the run's value.
void CheckInteger(const modelobject& reader, std::FILE* file, const char* what, int control)
{
    int stored = 0;
    if (!ReadInt(file, stored))
        ThrowStorageMismatch(reader, what, LogNumber(control), "no number");
    if (stored != control) ThrowStorageMismatch(reader, what, LogNumber(control), LogNumber(stored));
}

double ValueAt(const std::vector<double>* values, int i)
{
    return values && static_cast<std::size_t>(i) < values->size() ? (*values)[i] : 0.0;
}

constexpr const char* ColdStart = "WARNING: glacier model will be run with cold start initialization values";

}  // namespace

void WriteSnowStorageSection(std::FILE* file, int subbasinCount, const GlacierRunoffStorages& s)
{
    std::fprintf(file, "[snow_model]\n%d (number of subasins)\n", subbasinCount);
    for (int i = 1; i <= subbasinCount; ++i) {
        std::fprintf(file, "%d\t%.17g(TG code and Qice_slr value)\n", i, ValueAt(s.ice, i));
        std::fprintf(file, "%d\t%.17g(TG code and Qfirn_slr value)\n", i, ValueAt(s.firn, i));
        std::fprintf(file, "%d\t%.17g(TG code and Qsnow_slr value)\n", i, ValueAt(s.snow, i));
    }
    std::fputs("\n", file);
}

void ReadSnowStorageSection(const modelobject& reader, std::FILE* file, int subbasinCount,
                            const GlacierRunoffStorages& s)
{
    CheckInteger(reader, file, "number of subbasins", subbasinCount);
    SkipRestOfLine(file);
    for (int i = 1; i <= subbasinCount; ++i)
        for (std::vector<double>* values : {s.ice, s.firn, s.snow}) {
            CheckInteger(reader, file, "subbasin code", i);
            double stored = 0.0;
            if (std::fscanf(file, "%lf", &stored) != 1)
                ThrowStorageMismatch(reader, "storage value of subbasin " + std::to_string(i), "a number",
                                     "no number");
            (*values)[i] = stored;
            SkipRestOfLine(file);
        }
}

void schneemodellklasse::ReadStorageContent(const char* fileName, int readCode)
{
    if (!fileName || readCode == 2 || readCode == 4) return;
    storageFileName = std::string(fileName).substr(0, MaxFileNameLength);
    if (readCode == 0 || Qice_slr.empty() || Qfirn_slr.empty() || Qsnow_slr.empty()) return;
    const std::string name = WithDefaultPath(this, InitialStateDirectory, storageFileName);
    File file(std::fopen(name.c_str(), "rt"));
    if (!file) {
        if (log)
            *log << "WARNING: in snow/glacier model: error opening storage content file " << name
                 << "[end-entry]" << ColdStart << "[end-entry]";
        return;
    }
    char line[LineLength + 1];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file.get()))
        found = std::strstr(line, "snow_model") != nullptr;
    if (!found) {
        if (log)
            *log << "WARNING: in snow/glacier model: [snow_model] not found in storage content file " << name
                 << "[end-entry]" << ColdStart << "[end-entry]";
        return;
    }
    ReadSnowStorageSection(*this, file.get(), subbasinCount, {&Qice_slr, &Qfirn_slr, &Qsnow_slr});
}

void schneemodellklasse::WriteStorageContent(bool append)
{
    if (storageFileName.empty()) return;
    const std::string name = WithDefaultPath(this, DefaultOutputDirectory, storageFileName);
    std::FILE* file = std::fopen(name.c_str(), append ? "a" : "w");
    bool written = file != nullptr;
    if (file) {
        WriteSnowStorageSection(file, subbasinCount, {&Qice_slr, &Qfirn_slr, &Qsnow_slr});
        written = !std::ferror(file);
        written = std::fclose(file) == 0 && written;
    }
    if (!written && log)
        *log << "WARNING: couldn't write the storage content file \"" << name
             << "\" (snow model section); the next run cannot start warm from it"
             << "[end-entry]";
}
