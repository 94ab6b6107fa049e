/*
 * Keeps the table through which modules share grids by identifier and which says what is written
 * of each. RegisterGrid fills an entry, splits its write code into digits and allocates the
 * derived grids those digits ask for; the lookup methods then find the entry by identifier and
 * mark it as looked up. The table only points to the registered grid or stack but owns the derived
 * grids, which are freed on a new registration, on ReleaseGrid or with the table.
 * RefuseSharedOutputNames goes over the filled entries and throws when two different outputs would
 * share a file.
 */
#include "framework/grid_memory.h"

#include <map>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/output_names.h"
#include "framework/statistic_registry.h"
#include "framework/text_helpers.h"

namespace {

constexpr int WriteCodeError = 17;  // a write code outside the documented digits, two outputs of one name

// Releases the derived grids of an entry and their name buffers.
void ReleaseDerivedGrids(MemoryHandling& memory, GridEntry& entry)
{
    // The digits, row bounds and column count in the entry must still be those of the allocation:
    // they select which grids are freed and with what bounds.
    auto release = [&](double**& grid, std::optional<std::string>& name) {
        memory.free_matrix(grid, entry.firstRow, entry.lastRow, 1, entry.derivedColumns, 0);
        grid = nullptr;
        name.reset();
    };
    if (entry.writeTens) release(entry.sumGrid, entry.sumFileName);
    if (entry.minFlag) release(entry.minGrid, entry.minFileName);
    if (entry.maxFlag) release(entry.maxGrid, entry.maxFileName);
    if (entry.writeThousands) release(entry.vegetationGrid, entry.vegetationFileName);
}

// "a, b or c" for the message of a missing choice of grids.
std::string ListOfAlternatives(const std::vector<const char*>& identifiers)
{
    std::string list;
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        // The separator goes before each name but the first, and the last name gets " or ": two
        // names give "a or b", a single one stands alone.
        if (i > 0) list += i + 1 == identifiers.size() ? " or " : ", ";
        list += identifiers[i];
    }
    return list;
}

}  // namespace

GridMemoryTable::GridMemoryTable() : entries_(GridMemorySize) {}

GridMemoryTable::~GridMemoryTable()
{
    // The entries may have been filled by several model objects, so a local MemoryHandling frees
    // the derived grids without needing any of them. The registered grids and stacks are left to
    // their owners.
    MemoryHandling memory;
    for (GridEntry& entry : entries_) ReleaseDerivedGrids(memory, entry);
}

namespace {

[[noreturn]] void RefuseSharedFile(DiagnosticsLog* log, const std::string& earlier, const std::string& later,
                                   const std::string& file)
{
    // Without a log the entry is dropped, but the exception is thrown all the same.
    if (log)
        *log << "FATAL: error in control file: " << earlier << " and " << later << " are both written to "
             << file << ": one would overwrite the other[end-entry]";
    throw KelvoError(WriteCodeError);
}

// The file that the plain name of a grid entry is written to (the ones digit of its write code),
// as its writer names it; empty when that digit writes nothing.
std::string PlainGridFile(const GridEntry& entry)
{
    // The caller has checked that outname is set; it is dereferenced below without a test.
    if (entry.writeOnes == 0 || !entry.writer) return {};
    const ModelObject& writer = *entry.writer;
    std::string file =
        OutputPath(nullptr, writer.InitialStateDirectory, writer.DefaultOutputDirectory, *entry.outname);
    return writer.WriteNetcdfGrids ? file + ".nc" : file;
}

}  // namespace

void RefuseSharedOutputNames(const GridEntry* entries, DiagnosticsLog* log, const StatisticRegistry* registry,
                             const std::vector<NamedOutput>& others)
{
    // Two maps, because names clash at two levels: written compares the plain names of the entries
    // whatever digit writes them, writers compares the full files after directory and suffix are
    // added. Grids pass both, the other outputs only the second.
    std::map<std::string, const GridEntry*> written;
    std::map<std::string, std::string> writers;  // files of grids and other outputs -> what writes them
    const auto claim = [&](const std::string& file, const std::string& writer) {
        const std::string comparable = output_names::ComparableFileName(file);
        const std::string statistic = registry ? registry->FileHolder(comparable) : std::string();
        if (!statistic.empty()) RefuseSharedFile(log, "the statistics " + statistic, writer, file);
        // emplace keeps the first holder of a file. The same writer may claim its file again; a
        // different one is refused.
        const auto [earlier, isNew] = writers.emplace(comparable, writer);
        if (!isNew && earlier->second != writer) RefuseSharedFile(log, earlier->second, writer, file);
    };
    for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i) {
        const GridEntry& entry = entries[i];
        if (!entry.identifier || !entry.outname || entry.outname->empty()) continue;
        // For a stack only the ones digit counts as writing; for a grid any digit does.
        const bool writes = entry.stack ? entry.writeOnes != 0
                                        : entry.writeOnes || entry.writeTens || entry.minFlag || entry.maxFlag ||
                                              entry.writeThousands;
        if (!writes) continue;
        const auto [earlier, isNew] = written.emplace(output_names::ComparableFileName(*entry.outname), &entry);
        // One grid under two identifiers (a store two modules share) writes the same file twice.
        if (isNew || (earlier->second->grid == entry.grid && earlier->second->stack == entry.stack)) {
            // Only the first of two entries sharing a grid claims the file. The second has another
            // identifier, so claim would take it for a different writer and refuse the pair just
            // accepted.
            const std::string file = isNew ? PlainGridFile(entry) : std::string();
            if (!file.empty()) claim(file, "the grid " + *entry.identifier);
            continue;
        }
        if (log)
            *log << "FATAL: error in control file: the outputs " << *earlier->second->identifier << " and "
                 << *entry.identifier << " are both written to " << *entry.outname
                 << ": one would overwrite the other[end-entry]";
        throw KelvoError(WriteCodeError);
    }
    // Claimed last, so these outputs are compared with the statistics, with the grids above and
    // with one another.
    for (const NamedOutput& output : others) claim(output.file, output.writer);
}

bool WriteCodeIsDocumented(int code)
{
    // 2318 passes (ones 8, tens 1, hundreds 3, thousands 2); 1091 fails because its tens digit is
    // 9.
    return code >= 0 && code < 10000 && code % 10 <= 8 && (code / 10) % 10 <= 8 && (code / 100) % 10 <= 3 &&
           code / 1000 <= 2;
}

WriteCodeDigits SplitWriteCode(int code)
{
    // The hundreds digit combines two flags: 1 is the minimum, 2 the maximum, 3 both. So 1325
    // gives ones 5, tens 2, minimum and maximum, thousands 1.
    const int hundreds = (code % 1000) / 100;
    return {code % 10, (code % 100) / 10, hundreds == 1 || hundreds == 3, hundreds == 2 || hundreds == 3,
            (code % 10000) / 1000};
}

void ModelObject::RegisterGrid(int index, const char* fileName, double** grid, double*** stack, int levels,
                               const char* identifier, int writeCode, long first, long last)
{
    // Both checks come before the entry is touched, so a refused registration leaves it unchanged.
    if (index >= GridMemoryTable::GridMemorySize - 1)
        Fatal("FATAL: no free grid in memory,(max. " + std::to_string(GridMemoryTable::GridMemorySize - 1) + ")!",
              12);
    if (!WriteCodeIsDocumented(writeCode))
        Fatal("FATAL: error in control file: write code " + std::to_string(writeCode) + " of " + fileName + " (" +
                  identifier + ") is out of range (ones 0 to 8, tens 0 to 8, hundreds 0 to 3, thousands 0 to 2)",
              WriteCodeError);
    // The release has to come before the new digits and bounds are stored, since it reads the old
    // ones to free the old grids.
    GridEntry& entry = gridMemory[index];
    // A registration again gets new derived grids: release those of the earlier one.
    ReleaseDerivedGrids(*this, entry);
    entry.fileName = fileName;
    // A name already in the entry is kept, also over a repeated registration. outnameOwned marks a
    // name taken from fileName here, which ReleaseGrid may clear again.
    if (!entry.outname) {
        entry.outname = fileName;
        entry.outnameOwned = 1;
    }
    entry.identifier = identifier;
    entry.writer = this;
    entry.grid = grid;
    entry.stack = stack;
    entry.levelCount = levels;
    entry.callCounter = 0.0;
    entry.minMaxStarted = 0;
    const WriteCodeDigits digits = SplitWriteCode(writeCode);
    entry.writeOnes = digits.ones;
    entry.writeTens = digits.tens;
    entry.minFlag = digits.minFlag;
    entry.maxFlag = digits.maxFlag;
    entry.writeThousands = digits.thousands;
    entry.firstRow = first;
    entry.lastRow = last;
    // Kept in the entry because the table's destructor frees the derived grids without access to
    // this object's ncols.
    entry.derivedColumns = ncols;
    auto derive = [&](double**& derived, std::optional<std::string>& name) {
        derived = matrix(first, last, 1, ncols, nrows);
        name = fileName;
    };
    if (entry.writeTens) derive(entry.sumGrid, entry.sumFileName);
    if (entry.minFlag) derive(entry.minGrid, entry.minFileName);
    if (entry.maxFlag) derive(entry.maxGrid, entry.maxFileName);
    if (entry.writeThousands) derive(entry.vegetationGrid, entry.vegetationFileName);
    // Comes last because OutputGrid receives only the index and so depends on the completed entry.
    if (entry.writeOnes == 8) OutputGrid(index, 1, 0);
}

int ModelObject::FirstFreeEntry(const GridEntry* entries)
{
    // Takes the lowest entry without an identifier, so a released one is used again. Index 0 is no
    // usable entry and stands for a full table.
    for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i)
        if (!entries[i].identifier) return i;
    return 0;
}

int ModelObject::FindGrid(const char* identifier, bool includeWithoutGrid)
{
    const int end = GridMemoryTable::GridMemorySize - 1;
    for (int i = 1; i < end; ++i) {
        if (gridMemory[i].identifier && *gridMemory[i].identifier == identifier) {
            gridMemory[i].lookedUp = true;
            return i;
        }
        if (i + 1 >= end) return 0;
        // The search goes on only while the next entry has a file name and, unless
        // includeWithoutGrid is set, a grid. If entry 3 has only a stack, a plain search ends
        // after entry 2 and does not reach entry 4. Entry 1 is compared without this test.
        const GridEntry& next = gridMemory[i + 1];
        if (!next.fileName || (!includeWithoutGrid && !next.grid)) return 0;
    }
    return 0;
}

double** ModelObject::OptionalGrid(const char* identifier, bool includeWithoutGrid)
{
    const int index = FindGrid(identifier, includeWithoutGrid);
    // Null means either that the identifier was not found or that its entry holds no grid.
    return index ? gridMemory[index].grid : nullptr;
}

double** ModelObject::RequiredGrid(const char* identifier)
{
    // A missing identifier ends in Fatal, but an entry registered with a null grid still returns
    // null.
    return gridMemory[RequireGrid(identifier)].grid;
}

int ModelObject::IndexOfIdentifier(const char* identifier)
{
    // Stops at the first entry without an identifier, so the used entries must follow one another
    // without a gap. Unlike FindGrid, it does not look at the grid pointers.
    for (int i = 1; i < GridMemoryTable::GridMemorySize - 1 && gridMemory[i].identifier; ++i)
        if (*gridMemory[i].identifier == identifier) {
            gridMemory[i].lookedUp = true;
            return i;
        }
    return 0;
}

int ModelObject::RequireGrid(const char* identifier)
{
    if (const int index = IndexOfIdentifier(identifier)) return index;
    const std::string id = identifier;
    // No return follows, so this relies on Fatal not coming back; the same holds for
    // RequireOneOfGrids.
    Fatal("FATAL: \n---------------- !!! ERROR !!!  --------------------------\n" + id +
              " not found in memory,\nThese data are needed within " + ModuleName +
              " \nif they are interpolated data, please specify an interpolator for\n" + id +
              " in the control file or read it in as a standardfile,\n"
              "-----------------------------------------------------------\n",
          33);
}

int ModelObject::RequireOneOfGrids(const std::vector<const char*>& identifiers)
{
    // The order of the list is the order of preference: the first identifier found wins, and only
    // its entry is marked as looked up.
    for (const char* identifier : identifiers)
        if (const int index = IndexOfIdentifier(identifier)) return index;
    const std::string list = ListOfAlternatives(identifiers);
    Fatal("FATAL: \n---------------- !!! ERROR !!!  ------------------------------------\n"
          "Wether " + list + " \nwhere found in memory,\n"
          "One of these data sets has to be present within " + ModuleName + " \n"
          "If the data are to be interpolated, please specify an interpolatior for\n" + list +
              " in the control file,\nor read it as a standard grid \n"
              "-----------------------------------------------------------------------\n",
          33);
}

int ModelObject::RequireOneOf3Grids(const char* a, const char* b, const char* c)
{
    return RequireOneOfGrids({a, b, c});
}

int ModelObject::RequireOneOf4Grids(const char* a, const char* b, const char* c, const char* d)
{
    return RequireOneOfGrids({a, b, c, d});
}

void ModelObject::ReleaseGrid(int index)
{
    // An index outside the table is ignored without a message.
    if (index < 1 || index >= GridMemoryTable::GridMemorySize) return;
    GridEntry& entry = gridMemory[index];
    entry.fileName.reset();
    entry.identifier.reset();
    entry.writer = nullptr;
    entry.writeOnes = 0;
    entry.lookedUp = false;
    entry.levelCount = 0;
    entry.callCounter = 0.0;
    // Only the pointers are dropped; the memory of the grid and stack stays with whoever
    // registered them.
    entry.grid = nullptr;
    entry.stack = nullptr;
    // Works because the resets above leave the tens, hundreds and thousands flags and the bounds
    // as they were.
    ReleaseDerivedGrids(*this, entry);
    // A name that was in the entry before registration stays for the next grid registered at this
    // index.
    if (entry.outnameOwned == 1) {
        entry.outname.reset();
        entry.outnameOwned = 0;
    }
}
