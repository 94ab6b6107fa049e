// The step-wise start-up of the settings object, one step per call, and the release of what
// it holds at the end of the run. Steps whose work belongs to the zones, the standard,
// variable and derived grids, the code checks and the external coupling do nothing until
// those are read; their numbers stay reserved so that the order of the steps is kept.
#include <cstdio>
#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "setup/defaultini.h"

namespace {

constexpr int OpenError = 28;
constexpr int CloseError = 11;
constexpr int LastStep = 23;

template <typename Table> typename Table::value_type* FirstEntry(Table& table)
{
    return table.empty() ? nullptr : table.data();
}

// Entries are released last first, as the table was built first to last.
template <typename Table> void ReleaseTable(Table& table)
{
    while (!table.empty()) table.pop_back();
    table.shrink_to_fit();
}

void LogEntry(const defaultini& settings, const char* text)
{
    if (settings.log) *settings.log << text << "[end-entry]";
}

// Step 0: rank 0 writes the preprocessed copy, the others name it themselves; every process
// then reads the output control from the copy.
void PreprocessControlFile(defaultini& settings)
{
    std::string& preprocessed = *settings.preprocessedControlFile;
    preprocessed = settings.ControlFileName;
    if (settings.mpiRank == 0) {
        settings.CompileSymbols(settings.ControlFileName, preprocessed);
    } else {
        preprocessed = PreprocessedName(settings.ControlFileName);
        settings.ControlFileName = preprocessed;
    }
    MPI_Barrier(MPI_COMM_WORLD);
    settings.ReadOutputControl(settings.ControlFileName, settings.outputControl);
    settings.min_to_int_end = settings.outputControl.min_to_int_end;
    settings.timeShift = settings.min_to_int_end / 60.0;
}

void OpenControlFile(defaultini& settings)
{
    settings.ControlFile = std::fopen(settings.ControlFileName.c_str(), "r");
    if (!settings.ControlFile) settings.Fatal("FATAL: error opening " + settings.ControlFileName, OpenError);
}

void CloseControlFile(defaultini& settings)
{
    FILE* file = settings.ControlFile;
    settings.ControlFile = nullptr;
    if (file && std::fclose(file) != 0)
        settings.Fatal("FATAL: error closing " + settings.ControlFileName, CloseError);
}

void ReadParameterTables(defaultini& settings)
{
    ReadMultilayerLanduseTable(settings, settings.ModelVariant, settings.multilayerLanduseEntries);
    settings.multilayerLanduseTable = FirstEntry(settings.multilayerLanduseEntries);
    ReadLanduseTable(settings, settings.ModelVariant, settings.landuseEntries);
    settings.landuseTable = FirstEntry(settings.landuseEntries);
}

void ReadIrrigationAndRadiation(defaultini& settings)
{
    settings.irrigationSwitch = 0;
    settings.irrigationEntries =
        LoadIrrigationTable(settings, settings.ModelVariant, settings.irrigationSwitch);
    settings.irrigationTable = FirstEntry(settings.irrigationEntries);
    settings.ReadRadiationCorrection();
    CloseControlFile(settings);
}

// Step 8 without the standard grids: the barriers and the entry that frame their reading.
void FrameVariableGrids(defaultini& settings)
{
    MPI_Barrier(MPI_COMM_WORLD);
    if (settings.log)
        *settings.log << "before reading variable grids" << settings.mpiRank << "[end-entry]";
    MPI_Barrier(MPI_COMM_WORLD);
}

void FindRelativeCellArea(defaultini& settings)
{
    const int index = settings.gridMemory ? settings.FindGrid("RelCellArea", false) : 0;
    settings.RelCellArea = index ? settings.gridMemory[index].grid : nullptr;
}

// Step 15: rank 0 checks the irrigation codes of the catchment and replaces them by table
// positions; every process then takes its rows of the converted grid.
void CheckIrrigationCodesOfGrid(defaultini& settings)
{
    if (!settings.irrigationSwitch) {
        settings.irrigationTable = nullptr;
        return;
    }
    LogEntry(settings, "check_irrig_Codes");
    const int index = settings.gridMemory ? settings.FindGrid("irrigation_codes", false) : 0;
    if (index) {
        const GridEntry& entry = settings.gridMemory[index];
        if (settings.mpiRank == 0) {
            IrrigationGrid grid;
            grid.codes = entry.grid;
            grid.zones = settings.gridMemory[1].grid;
            grid.firstRow = 1;
            grid.lastRow = settings.nrows;
            grid.firstColumn = 1;
            grid.lastColumn = settings.ncols;
            grid.nodata = settings.nodata;
            grid.fileName = entry.fileName.value_or("");
            grid.identifier = entry.identifier.value_or("");
            CheckIrrigationGrid(settings, settings.irrigationEntries, grid);
        }
        settings.MPIScatterGrid(index, nullptr);
        settings.MPIHaloExchange(index, nullptr);
    }
    LogEntry(settings, "...ok");
}

}  // namespace

void defaultini::InitializeStepwise(int& done)
{
    done = 0;
    switch (startupStep) {
    case 0: PreprocessControlFile(*this); break;
    // The standard grids of [zone_grid], [elevation_model] and [standard_grids] are read
    // into the grid memory here once their reader exists.
    case 1: OpenControlFile(*this); break;
    case 2: ReadModelTime(); break;
    case 3: ReadParameterTables(*this); break;
    case 4:
        soilEntries = ReadSoilTable(*this, ModelVariant);
        soilTable = FirstEntry(soilEntries);
        break;
    case 5: ReadIrrigationAndRadiation(*this); break;
    // 6: the zone grid, the elevation model and the domain decomposition; 7: the zone ranking
    // and the distribution of the zone grid. Without a zone grid the run has no cells.
    case 8: FrameVariableGrids(*this); break;
    case 9: FindRelativeCellArea(*this); break;
    // 10 to 14: cell sizes, coordinate grids, the maximum elevation, the land-use check with
    // its layer grids and the land-use parameter grids, all made from the standard grids.
    case 15:
        startupStep = 16;
        CheckIrrigationCodesOfGrid(*this);
        return;
    // 16 to 20: the soil code check, the soil-derived grids, slope and aspect, the ice and
    // firn grid and the region weights; 21 has nothing to do; 22: the external coupling.
    case LastStep:
        CloseControlFile(*this);
        SetStepDivisor(1);
        done = 1;
        break;
    default:
        if (startupStep > LastStep) {
            done = 1;
            return;
        }
        break;
    }
    ++startupStep;
}

void defaultini::DeleteModule()
{
    // The external coupling and the grids of the start-up are released here once they exist.
    riverLinks = RiverLinks();
    ReleaseTable(multilayerLanduseEntries);
    multilayerLanduseTable = nullptr;
    ReleaseTable(landuseEntries);
    landuseTable = nullptr;
    ReleaseTable(soilEntries);
    soilTable = nullptr;
    ReleaseTable(irrigationEntries);
    irrigationTable = nullptr;
    initialStateDirectory.reset();
    defaultOutputDirectory.reset();
    InitialStateDirectory = nullptr;
    DefaultOutputDirectory = nullptr;
    modelobject::DeleteModule();
}
