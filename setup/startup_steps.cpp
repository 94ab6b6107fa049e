// The step-wise start-up of the settings object, one step per call, and the release of what
// it holds at the end of the run.
#include <cstdio>
#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "setup/model_settings.h"
#include "setup/standard_grids.h"

namespace {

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

void LogEntry(const ModelSettings& settings, const char* text)
{
    if (settings.log) *settings.log << text << "[end-entry]";
}

// Step 0: rank 0 writes the preprocessed copy, the others name it themselves; every process
// then reads the output control from the copy.
void PreprocessControlFile(ModelSettings& settings)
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

void ReadParameterTables(ModelSettings& settings)
{
    ReadMultilayerLanduseTable(settings, settings.ModelVariant, settings.multilayerLanduseEntries);
    settings.multilayerLanduseTable = FirstEntry(settings.multilayerLanduseEntries);
    ReadLanduseTable(settings, settings.ModelVariant, settings.landuseEntries);
    settings.landuseTable = FirstEntry(settings.landuseEntries);
}

void ReadIrrigationAndRadiation(ModelSettings& settings)
{
    settings.irrigationSwitch = 0;
    settings.irrigationEntries =
        LoadIrrigationTable(settings, settings.ModelVariant, settings.irrigationSwitch);
    settings.irrigationTable = FirstEntry(settings.irrigationEntries);
    settings.ReadRadiationCorrection();
    settings.CloseControlFile();
}

// Step 20: the regression regions and their weight grids.
void MakeRegionWeightGrids(ModelSettings& settings)
{
    LogEntry(settings, "MakeRegionWeightGrids...");
    settings.ReadRegressionRegions();
    LogEntry(settings, "...ok");
}

void FindRelativeCellArea(ModelSettings& settings)
{
    settings.RelCellArea = settings.gridMemory ? settings.OptionalGrid("RelCellArea") : nullptr;
}

// Step 15: rank 0 checks the irrigation codes of the catchment and replaces them by table
// positions; every process then takes its rows of the converted grid.
void CheckIrrigationCodesOfGrid(ModelSettings& settings)
{
    if (!settings.irrigationSwitch) {
        settings.irrigationTable = nullptr;
        return;
    }
    LogEntry(settings, "check_irrig_Codes");
    const int index = settings.gridMemory ? settings.FindGrid("irrigation_codes", false) : 0;
    if (index) settings.CheckIrrigationCodes(index);
    LogEntry(settings, "...ok");
}

// Step 13: the land-use codes checked and replaced; with a multilayer table one grid per
// layer, otherwise the land-use grid itself serves as the single layer "landuse1".
void CheckLanduseAndMakeLayers(ModelSettings& settings)
{
    const int index = settings.FindGrid("landuse", false);
    settings.CheckLanduseGrid(index);
    if (!index) {
        settings.landuseLayers.clear();
        settings.landuseLayerCount = 0;
        return;
    }
    if (settings.multilayerLanduseTable) {
        settings.CreateLanduseLayerGrids();
        settings.landuseLayerCount = static_cast<int>(settings.landuseLayers.size()) - 1;
        return;
    }
    GridEntry& entry = settings.gridMemory[index];
    settings.landuseLayers.assign(2, entry.grid);
    entry.identifier = "landuse1";
    settings.landuseLayerCount = 1;
}

// Step 14: the land-use parameter grids of every layer, made whenever land-use layers exist:
// the modules read them with or without a multilayer table.
void MakeLanduseParameterGrids(ModelSettings& settings)
{
    if (settings.landuseLayerCount < 1) return;
    LogEntry(settings, "generateMultiLayerParameterGrids...");
    settings.CreateLanduseParamGrids(settings.landuseLayerCount);
    LogEntry(settings, "...ok");
}

// The land-use layers and parameter references; the first layer's fix-point days are
// written once more as "<name>_End", gathered from every process.
void ReleaseLanduseParameters(ModelSettings& settings)
{
    LanduseParameterGrids& parameters = settings.landuseParameters;
    if (parameters.startTimesIndex > 0) {
        const GridEntry& entry = settings.gridMemory[parameters.startTimesIndex];
        settings.MPIGatherStack(parameters.startTimesIndex, nullptr);
        settings.WriteStack((entry.fileName.value_or("") + "_End").c_str(), entry.stack, entry.levelCount,
                            settings.WriteAsciiGrids, settings.WriteDoubleGrids, settings.WriteNetcdfGrids);
    }
    parameters = LanduseParameterGrids();
    settings.landuseLayers.clear();
    settings.landuseLayerCount = 0;
}

}  // namespace

void ModelSettings::InitializeStepwise(int& done)
{
    done = 0;
    switch (startupStep) {
    case 0: PreprocessControlFile(*this); break;
    case 1:
        OpenControlFile("FATAL: error opening ");
        ReadStandardGrids();
        break;
    case 2: ReadModelTime(); break;
    case 3: ReadParameterTables(*this); break;
    case 4:
        soilEntries = ReadSoilTable(*this, ModelVariant);
        soilTable = FirstEntry(soilEntries);
        break;
    case 5: ReadIrrigationAndRadiation(*this); break;
    case 6: standard_grids::ReadCatchmentGrids(*this); break;
    case 7: standard_grids::DistributeCatchmentGrids(*this); break;
    case 8: standard_grids::CreateStandardGrids(*this); break;
    case 9: FindRelativeCellArea(*this); break;
    case 10: CheckCellSizes(); break;
    case 11: CreateCoordGrids(); break;
    case 12: maxElevation = GlobalGridMax(2); break;
    case 13: CheckLanduseAndMakeLayers(*this); break;
    case 14: MakeLanduseParameterGrids(*this); break;
    case 15:
        startupStep = 16;
        CheckIrrigationCodesOfGrid(*this);
        return;
    case 16:
        LogEntry(*this, "check_SOIL_Codes...");
        CheckSoilCodes(FindGrid("soil_types", false));
        LogEntry(*this, "...ok");
        break;
    case 17:
        LogEntry(*this, "make_nFK_kWert_and_Na...");
        if (ModelVariant == 1) DeriveSoilGrids();
        LogEntry(*this, "...ok");
        break;
    case 18:
        LogEntry(*this, "make_Slope_and_Aspect...");
        CalcSlopeAspect();
        LogEntry(*this, "...ok");
        break;
    case 19:
        LogEntry(*this, "check_ice_firn_grid...");
        FindIceFirnGrid();
        LogEntry(*this, "...ok");
        break;
    case 20: MakeRegionWeightGrids(*this); break;
    // 21 has nothing to do.
    case 22:
        LogEntry(*this, "GetCouplingParameters...");
        ReadExternalCoupling();
        LogEntry(*this, "...ok");
        break;
    case LastStep:
        CloseControlFile();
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

void ModelSettings::DeleteModule()
{
    // In the order of the release list: coupling, river links, tables, land-use parameter
    // state, then the grids of the settings object with their statistics and zone tables.
    ReleaseExternalCoupling();
    riverLinks = RiverLinks();
    ReleaseTable(multilayerLanduseEntries);
    multilayerLanduseTable = nullptr;
    ReleaseTable(landuseEntries);
    landuseTable = nullptr;
    ReleaseTable(soilEntries);
    soilTable = nullptr;
    ReleaseTable(irrigationEntries);
    irrigationTable = nullptr;
    ReleaseLanduseParameters(*this);
    standard_grids::ReleaseGrids(*this);
    initialStateDirectory.reset();
    defaultOutputDirectory.reset();
    InitialStateDirectory = nullptr;
    DefaultOutputDirectory = nullptr;
    ModelObject::DeleteModule();
}
