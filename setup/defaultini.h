#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/halo_segment.h"
#include "framework/modelobject.h"
#include "setup/global_settings.h"
#include "setup/irrigation_table.h"
#include "setup/landuse_table.h"
#include "setup/multilayer_landuse.h"
#include "setup/preprocessor.h"
#include "setup/river_links.h"
#include "setup/soil_table.h"

class DiagnosticsLog;
class StatisticRegistry;
struct GridEntry;

// The run-wide values of the sections [output_interval], [output_list], [coordinates],
// [meteo_data_count] and [meteo_names].
struct OutputControl {
    int progressInterval = 0;        // hours between the step lines of a module
    int radiusWarning = 0;           // 0 or 1
    double min_to_int_end = 0.0;     // minutes from the data's hour stamp to the end of the step
    int meteoCount = 0;
    double latitude = 0.0;           // degrees
    double longitude = 0.0;          // degrees
    double referenceMeridian = 0.0;  // degrees
    double timeShift = 0.0;          // hours from the data time to local time
    std::vector<std::string> meteoNames;     // 1..meteoCount; element 0 empty
    int outputListCount = 0;
    std::shared_ptr<int[]> outputListCodes;  // 1..outputListCount; null without codes
};

// Body of the speed test of the domain decomposition, shared out over the OpenMP threads of
// the calling parallel region by a run-time schedule: for rows 1..rows and columns
// 1..columns, with x = row + column, first = cos(x), second = sin(x) and
// third = atan(sin(x) * cos(x)).
void MpiBenchLoop(double** first, double** second, double** third, int rows, int columns);

// The settings object: everything a model run knows before its modules exist. It
// preprocesses the control file, reads the run-wide sections and hands the run's global
// settings over to the model run.
class defaultini : public modelobject {
public:
    static constexpr int DefaultCouplingWaitInterval = 100;  // ms
    static constexpr char DefaultCouplingIntervalLetter = 'I';

    // errorCode receives 0, the code of a failure, or 103 for any other exception.
    defaultini(int& errorCode, DiagnosticsLog* log, const std::string& controlFileName,
               StatisticRegistry* statisticRegistry, int registryCapacity, int ModelVariant,
               GridEntry* gridMemory);

    // Releases the work state of the preprocessor.
    virtual void FreeCompileBuffers();
    // Writes the preprocessed copy of the control file (symbols replaced, comments, "//" and
    // leading "$set" lines removed) and puts its name into preprocessedName and ControlFileName.
    virtual void CompileSymbols(const std::string& controlFileName, std::string& preprocessedName);
    // Reads the run-wide sections from the named file into values; the output flags and
    // directories go into this object.
    virtual void ReadOutputControl(const std::string& controlFileName, OutputControl& values);
    // Processes one line (a blank put in front of it) in place with symbols 1..count: cuts a
    // comment, replaces every symbol and deletes every "//"; a line holding "$set" keeps its
    // symbols. lineNumber names the line in messages.
    virtual std::string& ReplaceSymbols(std::string& line, long lineNumber,
                                        const SymbolTable& symbols, std::size_t count);
    // Requires the section [radiation_correction] in the open control file.
    virtual void ReadRadiationCorrection();
    // Reads [model_time] from the open control file into the start and the end date.
    virtual void ReadModelTime();

    // Splits the raster of the run over the processes (collective). Registers "MPIRegions",
    // "MPIHelper" and "MPIHalo" (three more settings grids), keeps river links whole when
    // RiverLinkGridKeptWhole gives a grid, and hands out the valid cells of every process, the
    // halo lists and the own rows (also stored as firstRow and lastRow). Rank 0 needs the zone
    // grid in entry 1 and the elevation model in entry 2 (rows 1..nrows); every process reads
    // its speed figure from "MpiSpeedFactor.dat" or measures it.
    virtual void MakeMPIRegions(std::shared_ptr<long[]>& cellsPerProcess,
                                std::shared_ptr<std::vector<HaloSegment>>& sendList,
                                std::shared_ptr<std::vector<HaloSegment>>& receiveList, int& firstOwnRow,
                                int& lastOwnRow);
    // The registered grid "river_links" when [unsatzon_model] of the preprocessed control file
    // keeps river links whole (its fourth value is 2), else null.
    double** RiverLinkGridKeptWhole();

    // Reads [soil_surface_groundwater_substeps] from ControlFileName; 1 without it.
    int ReadSubstepCount();
    // Hands the global settings over; the preprocessed name goes with them, so this is
    // called once.
    void GetGlobalSettings(GlobalSettings& settings);
    // Step-wise start-up: each call performs, on every process, the start-up step that
    // startupStep names and advances it; done becomes 1 after the last step.
    virtual void InitializeStepwise(int& done);
    // Releases the tables and what else the object holds, then the base.
    void DeleteModule() override;

    StatisticRegistry* statisticRegistry = nullptr;  // borrowed
    int registryCapacity = 0;
    int ModelVariant = 0;
    std::optional<std::string> preprocessedControlFile;  // released by GetGlobalSettings

    OutputControl outputControl;
    std::optional<std::string> initialStateDirectory;   // InitialStateDirectory of the base
    std::optional<std::string> defaultOutputDirectory;  // DefaultOutputDirectory of the base
    long startHour = 0, startDay = 0, startMonth = 0, startYear = 0;
    int subStepCount = 1;  // sub-steps of soil, surface routing and groundwater per step

    // Parameter tables; irrigationSwitch is the first value of [irrigation].
    landuse_entry* landuseTable = nullptr;
    soil_entry* soilTable = nullptr;
    irrigation_entry* irrigationTable = nullptr;
    multilayer_landuse_entry* multilayerLanduseTable = nullptr;
    int irrigationSwitch = 0;
    // The tables the pointers above refer to; a pointer is null while its table is empty.
    MultilayerLanduseTable multilayerLanduseEntries;
    LanduseTable landuseEntries;
    SoilTable soilEntries;
    IrrigationTable irrigationEntries;
    int startupStep = 0;  // the next start-up step, 0..23

    int settingsGridCount = 0;  // grids registered after entries 1 and 2
    RegionRecord* regionTable = nullptr;
    int regionCount = 0;
    int maxRegionCode = 0;
    int* regionIndexOfCode = nullptr;

    // Domain decomposition: "MPIHalo" (MPIRegions and MPIHelper are the base's) and the river
    // links with their exchange tables, released with the object.
    double** MPIHalo = nullptr;
    RiverLinks riverLinks;

    int couplingWaitInterval = DefaultCouplingWaitInterval;  // ms
    char couplingIntervalLetter = DefaultCouplingIntervalLetter;

private:
    void ReadOutputInterval(OutputControl& values);
    void ReadOutputKeyLines();
    void ReadOutputList(OutputControl& values);
    void ReadCoordinates(OutputControl& values);
    void ReadMeteoNames(OutputControl& values);
    void SetDirectory(std::optional<std::string>& directory, const char*& baseDirectory,
                      const std::string& value);
    void CollectSymbols(FILE* input, const std::string& inputName);
    void WritePreprocessed(FILE* input, const std::string& inputName, FILE* output,
                           const std::string& outputName);
    void DefineSymbol(long lineNumber);

    std::unique_ptr<CompileBuffers> compileBuffers;
};
