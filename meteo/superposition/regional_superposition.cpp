/*
 * Runs a section of the control file as a list of superposition entities. The constructor reads
 * the entity count and then one text block per entity, closing the control file whether or not
 * that succeeds. Afterwards the time step, result and statistics calls are passed on to the
 * entities in file order, and do nothing for them while the module is inactive.
 */
#include "meteo/superposition/regional_superposition.h"

#include <cstdlib>
#include <cstring>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"

namespace {

constexpr int SectionErrorCode = 17;
constexpr int NoEntityCountCode = 133;
constexpr int LineLength = 1200;

}  // namespace

RegionalSuperposition::RegionalSuperposition(int& errorCode, DiagnosticsLog* log,
                                             StatisticRegistry* registry_, int registryCapacity_,
                                             const std::string& sectionName, const SubModelSettings& settings)
    : SubModel(errorCode, log, sectionName, settings, 1, true)
{
    ModuleName = sectionName;
    // The base constructor reports through errorCode; the code is copied and reset because from
    // here on failures leave as a KelvoError.
    const int baseError = errorCode;
    errorCode = 0;
    if (baseError != 0) throw KelvoError(baseError);
    if (!active) return;
    registry = registry_;
    registryCapacity = registryCapacity_;
    regions.count = settings.regionCount;
    regions.maxCode = settings.maxRegionCode;
    regions.rankOfCode = settings.regionIndexOfCode;
    // The destructor does not run for a constructor that throws, so the file is closed here before
    // the error is passed on.
    try {
        ReadEntities();
    } catch (...) {
        CloseControlFile();
        entities.clear();
        throw;
    }
    CloseControlFile();
}

RegionalSuperposition::~RegionalSuperposition()
{
    // Entities were built with a reference to this object, so they are destroyed while its members
    // still exist.
    entities.clear();
}

void RegionalSuperposition::ReadEntities()
{
    char line[LineLength + 1] = {};
    // The keyword must stand on the next line read from the section; later lines are not searched.
    const char* keyword =
        std::fgets(line, sizeof line, ControlFile) ? std::strstr(line, "NumberOfEntities") : nullptr;
    const char* equals = keyword ? std::strchr(line, '=') : nullptr;
    long count = -1;
    const char* end = nullptr;
    // The order of the tests matters: without an "=" the chain stops before equals + 1 is used. A
    // count of 0 is accepted and gives no entities.
    const bool whole = equals && ParseInteger(equals + 1, count, &end, 0, 1000000) && TokenAt(end, ';').empty();
    if (!keyword || !whole) {
        if (log)
            *log << "FATAL: could not read \"NumberOfEntities\" keyword in section [" << ModuleName << "]\n\n"
                 << "[end-entry]";
        throw KelvoError(NoEntityCountCode);
    }
    entityCount = static_cast<int>(count);
    // Blocks are read in sequence from the current file position, so the number k follows their
    // order in the file.
    for (int k = 1; k <= entityCount; ++k) {
        const SuperpositionBlock block = ParseSuperpositionBlock(ReadBlockText(k), regions, ModuleName, log);
        entities.push_back(std::make_unique<SuperpositionEntity>(*this, block));
    }
}

// The lines of a block up to the first that contains "}"; a section that ends inside a block
// is refused.
std::string RegionalSuperposition::ReadBlockText(int entity)
{
    std::string text;
    char line[LineLength + 1] = {};
    // Whole lines are taken: text after the "}" stays with this block, and the next block starts
    // on a new line. A line above 1200 characters arrives in pieces that are joined again.
    while (text.find('}') == std::string::npos) {
        if (!std::fgets(line, sizeof line, ControlFile)) {
            if (log)
                *log << "FATAL: the control file ends inside the block of entity " << entity
                     << " of section [" << ModuleName << "]: no \"}\"[end-entry]";
            throw KelvoError(SectionErrorCode);
        }
        text += line;
    }
    return text;
}

void RegionalSuperposition::RunTimeStep(long hour_, long day_, long month_, long year_)
{
    // The date is stored even when the module is inactive.
    hour = hour_, day = day_, month = month_, year = year_;
    if (!active) return;
    for (auto& entity : entities) entity->Compute(hour_, day_, month_, year_);
}

void RegionalSuperposition::WriteResults()
{
    if (!active) return;
    for (auto& entity : entities) entity->WriteResults();
}

void RegionalSuperposition::FlushStatistics()
{
    if (!active) return;
    for (auto& entity : entities) entity->FlushStatistics();
}

void RegionalSuperposition::DeleteModule()
{
    // Needs no test of active, since an inactive module has read no entities. Each entity gets its
    // Delete call before clear destroys it.
    for (auto& entity : entities) entity->Delete();
    entities.clear();
    ModelObject::DeleteModule();
}
