// The snow model's section "[snow_model]" of the storage content file: the outflows of the
// three glacier runoff storages of every subbasin, carried from one run to the next; with
// dynamic glaciers process 0 adds the glacier table after it.
#include "snow/snow_storage.h"

#include <cstring>
#include <functional>
#include <utility>
#include <memory>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/integer_reading.h"
#include "framework/memory_handling.h"
#include "framework/text_form.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "snow/snow_module.h"

namespace {

constexpr int StorageFileMissing = 64;
constexpr int StorageMismatch = 71;
// A section name is found only if it lies within one fgets piece of at most 1200 characters; a
// longer line is searched piece by piece.
constexpr int LineLength = 1200;

using File = FilePointer;

// Must not return: the callers go on to use the value they checked without a branch for failure.
// Both values come as text because the stored one may not be a number.
[[noreturn]] void ThrowStorageMismatch(const ModelObject& reader, const std::string& what,
                                       const std::string& control, const std::string& stored)
{
    reader.Fatal("FATAL: (snow model) error in storage file content reading " + what +
                     ":\nvalue in actual control is:   " + control +
                     "\nbut value in storage file is: " + stored + "\nKelvo throws...",
                 StorageMismatch);
}

// One integer compared with the run's value.
void CheckInteger(const ModelObject& reader, std::FILE* file, const char* what, int control)
{
    int stored = 0;
    std::string token;
    if (!ReadWholeInt(file, stored, token))
        ThrowStorageMismatch(reader, what, LogNumber(control), token.empty() ? "no number" : token);
    if (stored != control) ThrowStorageMismatch(reader, what, LogNumber(control), LogNumber(stored));
}

double ValueAt(const std::vector<double>* values, int i)
{
    // The cast turns a negative index into a huge one, so it yields 0 like a null or short vector
    // instead of reading outside it.
    return values && static_cast<std::size_t>(i) < values->size() ? (*values)[i] : 0.0;
}

}  // namespace

// A count of 2 gives value lines numbered 1, 1, 1, 2, 2, 2. The text in brackets follows each
// value without a space, and the reader hands '(' to ReadRangedValue to match; change order or
// format only together with ReadSnowStorageSection.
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

void ReadSnowStorageSection(const ModelObject& reader, std::FILE* file, int subbasinCount,
                            const GlacierRunoffStorages& s)
{
    CheckInteger(reader, file, "number of subbasins", subbasinCount);
    SkipRestOfLine(file);
    // Only the subbasin index is compared, not the text behind the value, so the order ice, firn,
    // snow is all that tells the three lines of a subbasin apart.
    for (int i = 1; i <= subbasinCount; ++i)
        for (std::vector<double>* values : {s.ice, s.firn, s.snow}) {
            CheckInteger(reader, file, "subbasin code", i);
            (*values)[i] = ReadRangedValue(reader.log, file, StoragePlace("[snow_model]"),
                                           "storage value of subbasin " + std::to_string(i),
                                           ValueRange::NonNegative(), StorageMismatch, '(');
            SkipRestOfLine(file);
        }
}

void WriteGlacierTableSection(std::FILE* file, const GlacierList& list)
{
    std::fprintf(file, "[glacier_table]\n%d (number of glaciers)\n",
                 static_cast<int>(list.glacierTable.size()));
    for (const Glacier& g : list.glacierTable)
        std::fprintf(
            file,
            "%d\t%d\t%.17g\t%.17g\t%.17g\t%.17g(glacier code, subbasin, area, volume, old area and old "
            "volume)\n",
            g.code, g.subbasin, g.area, g.volume, g.oldArea, g.oldVolume);
    std::fputs("\n", file);
}

void ReadGlacierTableSection(const ModelObject& reader, std::FILE* file, GlacierList& list,
                             const std::function<bool(int)>& isSubbasin)
{
    int count = 0;
    std::string token;
    // Zero is a valid count: the loop then reads nothing and the run's glaciers keep their values.
    if (!ReadWholeInt(file, count, token) || count < 0)
        ThrowStorageMismatch(reader, "number of glaciers", "a count", token.empty() ? "no count" : token);
    SkipRestOfLine(file);
    const double cellSize = list.glacierTable.empty() ? 100.0 : list.glacierTable.front().cellSize;
    // The new table is built beside the old one, which stays whole for the lookups below until the
    // moves at the end; a line refused halfway leaves list unchanged.
    GlacierList restored;
    restored.parameters = list.parameters;
    for (int k = 0; k < count; ++k) {
        int code = 0, subbasin = 0;
        std::string token;
        // The subbasin is read only after a readable code. A code that is already restored is
        // refused, so no two stored lines can set the same glacier.
        if (!ReadWholeInt(file, code, token) || !ReadWholeInt(file, subbasin, token) || restored.Find(code))
            ThrowStorageMismatch(reader, "glacier " + std::to_string(k + 1) + " of [glacier_table]",
                                 "a new code, its subbasin and four numbers", "another line");
        const std::string glacier = " of glacier " + std::to_string(code);
        // Its runoff goes to its subbasin: one the zone grid does not have would lose it.
        if (!isSubbasin(subbasin))
            reader.Fatal("FATAL: " + StoragePlace("[glacier_table]") + ": glacier " + std::to_string(code) +
                             " names subbasin " + std::to_string(subbasin) + ", which the zone grid does not have",
                         StorageMismatch);
        double area = 0.0, volume = 0.0, oldArea = 0.0, oldVolume = 0.0;
        for (const auto& [key, value] : {std::pair<const char*, double*>{"area", &area}, {"volume", &volume},
                                         {"old area", &oldArea}, {"old volume", &oldVolume}})
            *value = ReadRangedValue(reader.log, file, StoragePlace("[glacier_table]"), key + glacier,
                                     ValueRange::NonNegative(), StorageMismatch, '(');
        SkipRestOfLine(file);
        const Glacier* found = list.Find(code);
        Glacier& g = restored.Append(code, subbasin, cellSize);
        // The run's entry replaces the whole new one, its subbasin included, so the stored
        // subbasin is kept only for a glacier the run does not have. The four stored values must
        // be set after this copy or it would overwrite them.
        if (found) g = *found;
        g.area = area;
        g.volume = volume;
        g.oldArea = oldArea;
        g.oldVolume = oldVolume;
    }
    // With stored codes 3, 1 and run codes 1, 2, 3 the new table runs 3, 1, 2.
    for (const Glacier& g : list.glacierTable)
        if (!restored.Find(g.code)) restored.Append(g.code, g.subbasin, g.cellSize) = g;
    list.glacierTable = std::move(restored.glacierTable);
    list.glacierIndex = std::move(restored.glacierIndex);
}

void SnowModule::ReadStorageContent(const char* fileName, int readCode)
{
    // Codes 2 and 4 leave before the name is stored, so WriteStorageContent then uses a name set
    // earlier, or writes nothing if there is none.
    if (!fileName || readCode == 2 || readCode == 4) return;
    storageFileName = std::string(fileName).substr(0, MaxFileNameLength);
    // Code 0 only keeps the name for the later write. Empty storages also end here, before the
    // file is opened, so it need not exist for them.
    if (readCode == 0 || Qice_slr.empty() || Qfirn_slr.empty() || Qsnow_slr.empty()) return;
    const std::string name = WithDefaultPath(this, InitialStateDirectory, storageFileName);
    File file(std::fopen(name.c_str(), "rt"));
    // Without the file the glacier storages would start empty: refused, as for the other modules.
    if (!file) Fatal("FATAL: in snow/glacier model: error opening storage content file " + name, StorageFileMissing);
    RefuseUnreadableText(*this, file.get(), "the storage content file " + name, StorageMismatch);
    char line[LineLength + 1];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file.get()))
        found = std::strstr(line, "snow_model") != nullptr;
    // A warm start without the glacier storages would start them empty: refused, as for the soil
    // and routing sections.
    if (!found)
        Fatal("FATAL: in snow/glacier model: [snow_model] not found in storage content file " + name +
                  ": a warm start of the glaciers needs the section",
              StorageMismatch);
    ReadSnowStorageSection(*this, file.get(), subbasinCount, {&Qice_slr, &Qfirn_slr, &Qsnow_slr});
    if (glaciers.glacierTable.empty()) return;
    found = false;
    // The search goes on from the end of the snow section without rewinding, so the glacier table
    // must come after it, as WriteStorageContent writes it.
    while (!found && std::fgets(line, sizeof line, file.get()))
        found = std::strstr(line, "[glacier_table]") != nullptr;
    if (found)
        ReadGlacierTableSection(*this, file.get(), glaciers, [this](int code) {
            // The range is tested first because the code comes from the file and could otherwise
            // index subbasinIndex out of bounds; a code within the range still needs a positive
            // entry.
            return code >= 0 && code <= largestSubbasinCode && subbasinIndex[code] > 0;
        });
    else if (log)
        *log << "WARNING: in snow/glacier model: [glacier_table] not found in storage content file " << name
             << "; the glaciers take their volumes from their areas"
             << "[end-entry]";
}

void SnowModule::WriteStorageContent(bool append)
{
    if (storageFileName.empty()) return;
    const std::string name = OutputPath(this, InitialStateDirectory, DefaultOutputDirectory, storageFileName);
    // Appending keeps the sections already in the file; otherwise its old content is dropped.
    std::FILE* file = std::fopen(name.c_str(), append ? "a" : "w");
    bool written = file != nullptr;
    if (file) {
        WriteSnowStorageSection(file, subbasinCount, {&Qice_slr, &Qfirn_slr, &Qsnow_slr});
        if (!glaciers.glacierTable.empty()) WriteGlacierTableSection(file, glaciers);
        // The error flag must be read before fclose ends the stream. In the next line fclose
        // stands first so that the file is closed even after a failed write; it also flushes the
        // buffer, so a write error may show only there.
        written = !std::ferror(file);
        written = std::fclose(file) == 0 && written;
    }
    if (!written && log)
        *log << "WARNING: couldn't write the storage content file \"" << name
             << "\" (snow model section); the next run cannot start warm from it"
             << "[end-entry]";
}
