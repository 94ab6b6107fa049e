// The grids of [variable_grids]: present in the grid memory from the start of the run, read
// from a file or filled with a constant, for modules that change them; written per step by
// their write codes.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_file_batch.h"
#include "framework/grid_memory.h"
#include "framework/input_origin.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "setup/model_settings.h"
#include "setup/grid_value_ranges.h"
#include "setup/standard_grids.h"

namespace {

constexpr int NoFreeGridError = 12;
constexpr int ControlFileErrorCode = 17;
constexpr std::size_t MaxNameLength = 1199;
constexpr std::size_t MaxIdentifierLength = 100;
constexpr int LastEntry = GridMemoryTable::GridMemorySize - 2;  // 999

// One grid as the control file lists it. The fill code and the default value are both read
// whatever the read flag says, but only one is used: the fill code when a file is read, the
// default otherwise.
struct GridLine {
    std::string fileName, identifier;
    int fillcode = 0;
    double defaultValue = 0.0;
    int writeCode = 0;
    int readFlag = 0;
};

// The order of the reads is the format of the control file: name, identifier, fill code and
// default value, then the write code and the read flag. Moving one of them shifts the values after
// it.
GridLine ReadGridLine(ModelSettings& settings, int number)
{
    FILE* file = settings.ControlFile;
    // The width 4095 in the scan leaves one place for the terminating null. The buffers exceed
    // both length limits, so a name that is somewhat too long is read whole and reported below
    // instead of being cut.
    std::vector<char> name(4096), identifier(4096);
    GridLine line;
    long fillcode = 0;
    const std::string what = "the fillcode of variable grid " + std::to_string(number);
    if (std::fscanf(file, "%4095s%4095s", name.data(), identifier.data()) != 2 ||
        !settings.ScanInteger(file, fillcode, what.c_str()) || !settings.ScanReal(file, line.defaultValue, ("the default value of variable grid " + std::to_string(number)).c_str())) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "\nfile for vargrid %d or the identifier or the fillcode or the defaultvalue (the defaultvalue "
                      "is a newer entry of the line) in ",
                      number);
        settings.ControlFileError(text, settings.ModuleName.c_str());
    }
    // At the end of the file the buffer is emptied, which keeps an older line from being taken for
    // this one.
    if (!std::fgets(settings.lineBuffer1, sizeof settings.lineBuffer1, file)) settings.lineBuffer1[0] = '\0';
    line.fillcode = static_cast<int>(fillcode);
    line.fileName = ListedGridName(settings.InitialStateDirectory, settings.DefaultOutputDirectory, name.data());
    line.identifier = identifier.data();
    if (line.fileName.size() > MaxNameLength || line.identifier.size() > MaxIdentifierLength)
        settings.Fatal("FATAL: variable grid " + std::to_string(number) + ": the file name " + line.fileName +
                           " (at most " + std::to_string(MaxNameLength) + " characters) or the identifier " +
                           line.identifier + " (at most " + std::to_string(MaxIdentifierLength) +
                           " characters) is too long",
                       ControlFileErrorCode);
    line.writeCode = static_cast<int>(settings.ReadInteger(file, "Writegrid for a variable grid ", settings.lineBuffer1));
    line.readFlag = static_cast<int>(settings.ReadInteger(file, "Readgrid for a variable grid ", settings.lineBuffer1));
    return line;
}

void CreateVariableGrid(ModelSettings& settings, int index, const GridLine& line)
{
    const ModelSettings::HeldRows rows = settings.SettingsRows();
    // Registration comes first because the read below takes its file name from the entry, not from
    // the line.
    settings.RegisterGrid(index, line.fileName.c_str(), nullptr, nullptr, 0, line.identifier.c_str(), line.writeCode,
                          rows.first, rows.last);
    GridEntry& entry = settings.gridMemory[index];
    // Only the value 1 reads a file; 0 and other values fill the grid with the default.
    if (line.readFlag == 1) {
        const std::string fileName = entry.fileName.value_or("");
        const InputOrigin origin(settings, "the grid " + line.identifier + " of [variable_grids]");
        settings.ReadGrid(fileName.c_str(), entry.grid, line.fillcode, true, true, 0.0, true, true, false, true,
                          NonFiniteValues::Refused);
    } else {
        entry.grid = standard_grids::ZoneFilledGrid(settings, line.defaultValue);
    }
    CheckDocumentedGridRange(settings, index,
                             line.readFlag == 1 ? FilePlace(entry.fileName.value_or(""), 0)
                                                : SectionPlace("[variable_grids]") + " (default value)");
    // Has to follow the branches that set entry.grid. If two lines carry this identifier, the
    // later one stays in force.
    if (line.identifier == "soil_storage") settings.soilStorageGrid = entry.grid;
}

}  // namespace

void ModelSettings::ReadVariableGrids()
{
    const standard_grids::ControlFileReading reading(*this);
    FindSection("[variable_grids]", true);
    const int count = static_cast<int>(ReadInteger(ControlFile, " number of variable grids ", lineBuffer1));
    if (count <= 0) return;

    const int firstFree = FirstFreeEntry();
    if (firstFree == 0)
        Fatal("FATAL: no free grid found in memory (an Position " +
                  std::to_string(GridMemoryTable::GridMemorySize - 1) + ")\n",
              NoFreeGridError);
    // Tests the highest index needed before a grid is created: with a settingsGridCount of 900, 97
    // variable grids end at entry 999 and fit, 98 do not.
    if (settingsGridCount + 2 + count > LastEntry)
        Fatal("FATAL: no free grid in memory,(max. " + std::to_string(GridMemoryTable::GridMemorySize - 1) + ")!",
              NoFreeGridError);
    // WriteVariableGrids counts up from this index, so it has to be the entry the loop fills
    // first, settingsGridCount + 3.
    firstVariableGridIndex = firstFree;
    // One element more than there are grids, because the flags are indexed from 1.
    variableGridReadFlags.assign(static_cast<std::size_t>(count) + 1, 0);
    for (int g = 1; g <= count; ++g) {
        const GridLine line = ReadGridLine(*this, g);
        variableGridReadFlags[static_cast<std::size_t>(g)] = line.readFlag;
        // The index builds on settingsGridCount, which therefore must not change inside the loop.
        // With a count of 20 and 3 variable grids the entries are 23, 24 and 25, and the count
        // becomes 23 afterwards.
        CreateVariableGrid(*this, settingsGridCount + 2 + g, line);
        ++variableGridCount;
    }
    settingsGridCount += count;
}

void ModelSettings::WriteVariableGrids(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    // The time is stored in members before the first grid is written, since OutputGrid is not
    // given it as an argument.
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    GridFileBatch batch(*this);
    for (int g = 0; g < variableGridCount; ++g) OutputGrid(firstVariableGridIndex + g, 1, 0);
    batch.Close();
}
