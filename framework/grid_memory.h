#pragma once
#include <optional>
#include <string>
#include <vector>

class ModelObject;

// One entry of the run's directory of grids and stacks. The registered grid and stack
// belong to the component that registered them; the name buffers and the derived grids
// (sums, minima, maxima, vegetation period) are made by the registration and released by
// ModelObject::ReleaseGrid. An absent text is an empty optional.
struct GridEntry {
    double** grid = nullptr;
    double** sumGrid = nullptr;  // period sums or means (tens digit of the write code)
    double** minGrid = nullptr;  // running minima (hundreds digit 1 or 3)
    double** maxGrid = nullptr;  // running maxima (hundreds digit 2 or 3)
    double*** stack = nullptr;
    int levelCount = 1;  // highest level of a stack
    std::optional<std::string> fileName;
    std::optional<std::string> sumFileName;
    std::optional<std::string> minFileName;
    std::optional<std::string> maxFileName;
    std::optional<std::string> identifier;
    int writeOnes = 0;   // when the grid itself is written (the whole code until registration)
    int writeTens = 0;   // period sums or means
    int minFlag = 0;
    int maxFlag = 0;
    int minMaxStarted = 0;
    int fillcode = 0;    // nodata fill code for reading
    int stackApart = 0;  // a stack whose sums, minima and maxima are not taken from level 1
    double callCounter = 1.0;  // output calls since the last period output
    int writeThousands = 0;    // vegetation-period sum or mean
    double** vegetationGrid = nullptr;
    std::optional<std::string> vegetationFileName;
    int vegetationWriteFlag = 0;
    int vegetationResetFlag = 0;
    double** vegetationStartGrid = nullptr;  // looked up on first use
    double** vegetationStopGrid = nullptr;
    double** vegetationDurationGrid = nullptr;
    std::optional<std::string> outname;  // output name of the grid
    int readcode = 1;
    int outnameOwned = 0;  // the registration made outname from the file name
    // Another object found the entry by its identifier: some module reads the grid (a
    // meteorological variable no switched-on module reads may leave cells without a value).
    bool lookedUp = false;
    long repeatCounter = 0;
    long lastDatedYear = 0, lastDatedMonth = 0, lastDatedDay = 0, lastDatedHour = 0;
    long firstRow = 0, lastRow = 0;  // rows of grid or stack on this process
    // The object that registered the entry: its per-step output writes the entry's files, and
    // that of any other object does nothing, so that a grid two modules write into (the base
    // flow of the soil, which the groundwater model sets) is written once a step, by one writer.
    const ModelObject* writer = nullptr;
    long derivedColumns = 0;         // ncols of the derived grids, for their release
    // Kept in entry 1 only: whether standard grids "latitude" and "longitude" were read, and
    // their entries, whose values the netCDF writers store with every new file.
    bool latitudePresent = false, longitudePresent = false;
    int latitudeIndex = 0, longitudeIndex = 0;
    // Kept in entry 1 only: the pass of a SpinUp run over its period, 0 the first.
    int outputPass = 0;
};

// The run's table of grid entries, indexes 0..GridMemorySize-1. Entry 0 is never used;
// entries 1..999 can hold grids; registering at 1000 fails. Derived grids still held at the
// end are released with the table.
class GridMemoryTable {
public:
    static constexpr int GridMemorySize = 1001;
    GridMemoryTable();
    ~GridMemoryTable();
    GridMemoryTable(const GridMemoryTable&) = delete;
    GridMemoryTable& operator=(const GridMemoryTable&) = delete;
    GridEntry* entries() { return entries_.data(); }
    // A SpinUp repetition runs the period again: the per-step output starts its periods,
    // minima and maxima anew at the next call of every entry, so that the files at the end
    // hold what the last pass produced.
    void StartNextPass() { ++entries_[1].outputPass; }

private:
    std::vector<GridEntry> entries_;
};

class DiagnosticsLog;
class StatisticRegistry;

// An output file of the run besides its grids and statistics (the balance of a reservoir or an
// abstraction): its name as the run writes it and what writes it ("reservoir 4").
struct NamedOutput {
    std::string file;
    std::string writer;
};

// Two outputs the run writes under one file name would overwrite each other (a state grid of
// a warm start would then hold another variable, a statistics file a grid): the first such pair
// is refused naming both (17). One check over every kind: the grids the per-step output
// writes, the statistics files claimed in registry (when given) and the other outputs.
void RefuseSharedOutputNames(const GridEntry* entries, DiagnosticsLog* log,
                             const StatisticRegistry* registry = nullptr,
                             const std::vector<NamedOutput>& others = {});

// Whether a write code has the documented digits: ones 0..8, tens 0..8, hundreds 0..3,
// thousands 0..2 (9, 90 or 7000 would write nothing or something else than asked).
bool WriteCodeIsDocumented(int code);

// Digits of a four-digit write code.
struct WriteCodeDigits {
    int ones, tens, minFlag, maxFlag, thousands;
};
WriteCodeDigits SplitWriteCode(int code);
