#pragma once
// Dump mode of the soil column step, a debugging aid: every water step of a computed cell
// keeps a snapshot of its column; after the step the new state is checked, and a water
// content, snow layer, groundwater exchange or temperature out of its range writes a binary
// dump file (with heat transfer or layered snow also a readable companion) of the snapshot
// and the current state, counted per process; the run then stops or the values are set back.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DiagnosticsLog;
class HeatColumn;
struct SoilColumnArrays;
struct WaterStepTerms;

// The dump options of the command line and the dump count of the process, shared by its
// threads.
struct SoilDumpControl {
    bool dumpMode = false;         // "-dumpmode[:n]"
    bool closeAfterDump = false;   // "-closeAfterDump"
    bool repairAfterDump = false;  // "-repairAfterDump"
    long maxDumpFiles = 0;         // 0: no limit
    int rank = 0;                  // MPI process of the file names
    DiagnosticsLog* log = nullptr;
    std::string moduleName;              // of the warnings
    std::atomic<std::int64_t> count{0};  // dump events of the process so far
    // Set by the first event under "-closeAfterDump": the run stops after the cell loop, and
    // no later event of the process writes files.
    std::atomic<bool> stopping{false};
};

// The "FATAL: " text of a run stopped by "-closeAfterDump".
extern const char* const CloseAfterDumpText;
constexpr int CloseAfterDumpCode = 199;

// The column as the dump reads and repairs it: every pointer addresses column index 0 and is
// valid for -S..L (snow layer j at j - S, soil layer k at k). The heat arrays are null
// without heat transfer. Units: water contents m3/m3; d, psi0, H, z in m; q, qi, rin, rex in
// m/s; T, Tnew in degC; liquid the liquid fraction; latent J/(m3 K) (the slope of the liquid
// fraction before the latent heat is applied); lambda W/(m K); C J/(m3 K); G W/m2.
struct DumpColumn {
    int S = 0, L = 0;
    double* theta = nullptr;  // repaired
    const double *theta0 = nullptr, *thetaI = nullptr, *thetaW = nullptr, *thetaSat = nullptr,
                 *thetaRes = nullptr, *d = nullptr, *psi0 = nullptr, *H = nullptr, *z = nullptr, *q = nullptr,
                 *qi = nullptr, *rin = nullptr, *rex = nullptr;
    double* T = nullptr;  // degC, repaired
    const double *Tnew = nullptr, *liquid = nullptr, *latent = nullptr, *lambda = nullptr, *C = nullptr,
                 *G = nullptr;
};

// The column of the soil step with its snow layers, heat null without heat transfer.
DumpColumn DumpColumnOf(SoilColumnArrays& c, HeatColumn* heat);

// What the water step holds besides the column; "previous" values are those of the previous
// water step of the cell (0 in the first).
struct DumpStepValues {
    int rootLayers = 0;              // of the previous step's last DistributeTranspiration
    double meanSuction = 0.0;        // m, of LayerHeads in the previous step
    double inputRate = 0.0;          // m/s offered to infiltration in the previous step
    double baseflow = 0.0;           // m/s, the base flow rate the step starts with
    const double* uptake = nullptr;  // mm of real transpiration so far, vegetation layers 1..V at [1..V]
    double uptakeAll = 0.0;          // mm, all layers' transpiration and the soil evaporation so far
    double waterSteps = 1.0;         // n_w
    double waterStep = 0.0;          // s
    int top = 0;                     // t - 1
    // Heat transfer only.
    double heatSteps = 0.0;           // n_h
    int heatPerWaterStep = 0;         // r
    double heatStep = 0.0;            // s
    double airTemperature = 0.0;      // degC
    double surfaceTemperature = 0.0;  // degC, T_s of the last heat evaluation
};

// The module's grids the dump reads at its cell ([row][column]); snow stacks levels 0..S,
// null without layered snow.
struct SoilDumpGrids {
    std::vector<double**> landuse;   // vegetation layers 1..V at [1..V], entries may be null
    double*** snowSolid = nullptr;   // SnowWaterEquivalentSolid, mm
    double*** snowLiquid = nullptr;  // SnowWaterEquivalentLiquid, mm
    double*** snowDensity = nullptr;
    double*** snowThickness = nullptr;  // m
    double** upperIndexSnow = nullptr;
    double** snowstorageSolid = nullptr;   // mm
    double** snowstorageLiquid = nullptr;  // mm
    double** snowStorageTotal = nullptr;   // mm
    double nodata = -9999.0;
};

// The checks of one water step: a set flag with the column index it found.
struct DumpFlags {
    bool dgw = false;  // base flow beyond +-10 m/s
    bool theta = false;
    int thetaIndex = 0;  // water content below 0 or above saturation + 0.001
    bool thetaSnow = false;
    int thetaSnowIndex = 0;  // an empty snow layer below an occupied one
    bool heat = false;
    int heatIndex = 0;  // temperature out of -70..70 or a local extreme
    bool Any() const { return dgw || theta || thetaSnow || heat; }
};

// "MPI_<rank>_[heat(k)_][theta(k)_][dgw_][thetasnow(k)_]dump_row_<r>_col_<c>_substep_<s>_YYYYMMDDHH.dmp"
std::string SoilDumpFileName(int rank, const DumpFlags& flags, int row, int column, int waterStep, long year,
                             long month, long day, long hour);

// Size in bytes of a binary dump file.
std::size_t SoilDumpFileSize(int S, int L, int V, bool heat, bool snow);

// Temperatures standing beside the column in the heat check: above the top layer (the n-factor
// times the surface temperature of the step) and below layer L (the lower boundary).
struct DumpHeatBounds {
    double above = 0.0;  // degC
    double below = 0.0;  // degC
};

// The snapshot of one cell and water step, its checks, files and repair. One per thread,
// sized once per run: taking a snapshot allocates nothing.
class SoilColumnDump {
public:
    // control: the options and count of the process; grids: the module's grids at the cell.
    SoilColumnDump(int S, int L, int V, bool heat, bool snow, const SoilDumpGrids& grids,
                   SoilDumpControl& control);

    // Date of the sub-step; clears the stop request of the previous sub-step.
    void BeginSubStep(long hour, long day, long month, long year);
    void BeginCell(int row, int column, int soilIndex);
    // Snapshot at the start of water step s (1..n_w) of the cell.
    void Snapshot(const DumpColumn& c, const DumpStepValues& v, int waterStep);
    // Checks the column after the water step; a dump event counts against the maximum,
    // writes the files while within it and then either asks the run to stop (stopRequested;
    // only the first such event of the process writes files) or, with repair, sets the
    // flagged values back. baseflowRate: m/s, repaired in place.
    // surfaceTemperature: T_s of the step's last heat evaluation (degC).
    DumpFlags AfterWaterStep(const DumpColumn& c, double& baseflowRate, const DumpHeatBounds& bounds,
                             double surfaceTemperature);

    // The checks alone (the snapshot of the current water step against the column).
    DumpFlags Check(const DumpColumn& c, double baseflowRate, const DumpHeatBounds& bounds) const;
    // Sets the flagged values back: the base flow to -10 or 10 m/s; in soil layers 1..L water
    // contents below 0 to 0 and above saturation + 0.001 to saturation, temperatures into
    // -70..70 and a local extreme to the nearest of the values beside it.
    void Repair(const DumpFlags& flags, const DumpColumn& c, double& baseflowRate,
                const DumpHeatBounds& bounds) const;

    // The first cell (row, column order) of the sub-step whose event asked the run to stop.
    bool stopRequested = false;
    int stopRow = 0, stopColumn = 0;

private:
    int S_, L_, V_;
    bool heat_, snow_;
    const SoilDumpGrids& grids_;
    SoilDumpControl& control_;
    long hour_ = 0, day_ = 0, month_ = 0, year_ = 0;
    int row_ = 0, column_ = 0, soilIndex_ = 0, waterStep_ = 0;
    // Snapshot: scalars, the per-vegetation-layer values and the column arrays over -S..L.
    DumpStepValues values_;
    std::vector<double> uptake_;
    enum Array {
        Rin,
        Rex,
        Psi0,
        Theta0,
        ThetaI,
        H,
        Z,
        Liquid,
        Q,
        Qi,
        ThetaSat,
        D,
        ThetaW,
        ThetaRes,
        T,
        Theta,
        Lambda,
        Latent,
        C,
        G,
        Tnew,
        ArrayCount
    };
    std::vector<double> columns_;     // ArrayCount arrays of S + L + 1 values
    std::vector<double> snowStacks_;  // solid, liquid, density, thickness, levels 0..S
    double snowCell_[4] = {};         // upperIndexSnow, snowstorage solid, liquid and total
    std::vector<char> bytes_;         // the binary file, sized once
    double* Column(Array a) { return columns_.data() + static_cast<std::size_t>(a) * (S_ + L_ + 1) + S_; }
    const double* Column(Array a) const
    {
        return columns_.data() + static_cast<std::size_t>(a) * (S_ + L_ + 1) + S_;
    }
    const double* SnowStack(int i) const
    {
        return snowStacks_.data() + static_cast<std::size_t>(i) * (S_ + 1);
    }
    // The files of the event; false with a WARNING when one cannot be written.
    bool WriteFiles(const std::string& name, const DumpColumn& c, double surfaceTemperature);
    void FillBinary(double surfaceTemperature);
    std::string Readable(const DumpColumn& c, double surfaceTemperature) const;
    bool WriteBytes(const std::string& name, const char* data, std::size_t size) const;
    // The temperatures beside layer k (snapshot and current above and below, its own snapshot);
    // returns how many of the five exist.
    int HeatNeighbours(const DumpColumn& c, int k, const DumpHeatBounds& bounds, double* values) const;
};

// What the snapshot before a water step shows of the water step before it (zeros before the
// first): the root layers of its last vegetation layer, LayerHeads' mean suction (m) and the
// rate offered to infiltration (m/s).
struct DumpedWaterStep {
    int rootLayers = 0;
    double meanSuction = 0.0, inputRate = 0.0;
};

// The hooks of the sub-step: the snapshot before water step s (previous: the water step
// before it; uptake: the vegetation layers' real transpiration so far, levels 1..V, uptakeAll
// the sum of all layers and the soil evaporation so far, top the column's top index t) and
// the check after it (t: its terms, whose base flow a repair changes).
struct SubStepHeat;
struct StepCounts;
struct UpperBoundary;
void DumpBeforeWaterStep(SoilColumnDump& dump, SoilColumnArrays& c, const SubStepHeat* heat,
                         const DumpedWaterStep& previous, double baseflowRate, const double* uptake,
                         double uptakeAll, const StepCounts& steps, double dt, const UpperBoundary& boundary,
                         int waterStep, int top);
void DumpAfterWaterStep(SoilColumnDump& dump, SoilColumnArrays& c, const SubStepHeat* heat, WaterStepTerms& t,
                        double dt, const UpperBoundary& boundary);
