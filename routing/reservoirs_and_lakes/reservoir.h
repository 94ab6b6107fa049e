#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "routing/reservoirs_and_lakes/lake_cells.h"
#include "routing/reservoirs_and_lakes/lake_table.h"
#include "routing/routing_output_files.h"
#include "routing/reservoirs_and_lakes/rule_sets.h"

class Abstraction;
class DiagnosticsLog;
struct TracerInfo;

// What the reservoir map keeps of an element: references to its level W [m a.s.l.], its
// volume change rate dV of the last step [m3/s] and its area A [m2].
struct ReservoirLink {
    const double* level = nullptr;
    const double* dVRate = nullptr;
    const double* area = nullptr;
};
// Reservoir number -> element, one map per run.
using ReservoirMap = std::map<int32_t, ReservoirLink>;
// Subbasin code -> whether the subbasin's outlet reservoir drains through a hydraulic
// connection, one map per run.
using ConnectionMap = std::map<int32_t, bool>;

// What the routing subbasin gives a reservoir element at construction.
struct ReservoirSetup {
    DiagnosticsLog* log = nullptr;
    const TracerInfo* tracers = nullptr;  // entries 1..tracerCount
    int tracerCount = 0;
    int subbasinCode = 0;                 // code of the routing subbasin holding the element
    LakeRaster raster;
    int lakeFlag = 0;                     // non-zero: the element is a lake in the raster
    LakeGrids grids;                      // lakes only (FindLakeGrids)
    std::string outputDirectory;          // put in front of relative output names
};

// A reservoir or lake element ("SP") at the outlet of a routing subbasin. Every step it
// balances inflow, irrigation, abstractions and outflow (lakes also precipitation, evaporation
// and groundwater exchange over their cells), releases water by its rule table in sub-steps or
// through a hydraulic channel to another lake, feeds the modus-8 abstractions and keeps one
// row of its output file. A lake's water lies as ponding storage in the cells that carry its
// number in the lake grid, at one level. Runs on process 0 only.
class Reservoir {
public:
    Reservoir() = default;
    virtual ~Reservoir();
    Reservoir(const Reservoir&) = delete;
    Reservoir& operator=(const Reservoir&) = delete;

    void Init(const ReservoirSetup& setup);
    // Reads the entry behind "SP <number>" up to the next keyword of the description:
    // "file =" name, "V0 =" volume [m3], "C0 =" nine concentrations, optionally "dTmin ="
    // seconds (60 otherwise). A missing key: "FATAL: for reservoir <n>: no \"V0 =\" found!"
    // and the like, KelvoError(35). The stream is left behind the last value read.
    void ReadParameters(int number, std::istream& description);
    // Reads "[abstraction_rule_reservoir_<number>]" (a missing section 34, bad content 29); a
    // hydraulic connection needs the lake model (29).
    void ReadRules(std::FILE* controlFile);
    // Lakes: finds the cells, builds the level/volume table and writes "W_V_Table_%02d.dat"
    // into the working directory (213, 224, 225).
    void BuildLakeVolumeTable();
    // Creates the output file with its header lines (37).
    void CreateOutputFile();
    // Lakes: the stored volume and concentrations from the ponding storage of the cells.
    void InitLakeFromGrid();
    // Lakes: the level of the volume; the cells get the water up to it with the element's
    // concentrations.
    void DistributeLakeVolume(double volume);
    // Lakes: out[0] the water in the cells [m3], out[i] its mean concentration of tracer i.
    void SumLakeCellVolume(double* out) const;
    // Lakes: conversions by the level/volume table; 0 for a plain reservoir.
    double VolumeToLevel(double volume) const;
    double LevelToVolume(double level) const;
    void RegisterInReservoirMap(ReservoirMap& map);
    void RegisterInConnectionMap(ConnectionMap& map);

    // Mean outflow of a step of dtMinutes [m3/s] at the given inflow [m3/s], in sub-steps of
    // dTmin seconds, by the rule table or through the hydraulic channel; modus-8 abstractions
    // draw from the running volume and receive their mean rate in `abstraction`. With no
    // sub-step (dTmin above the step) everything is 0. A TargetReservoir that is no
    // reservoir of the run: "FATAL: ...", KelvoError(29).
    double ComputeOutflow(double*** flow, Abstraction* const* abstractions, int abstractionCount, long year,
                          long month, long day, long hour, double inflow, double dtMinutes);

    // Passes this step's inflow exchange[0] [m3/s] with concentrations runoff[t][subbasin
    // index] through the element; irrigationVolume and abstractionVolume [m3] leave it in the
    // step. With year 0 (initialisation) only these two change the volume.
    virtual void ComputeTimeStep(double*** flow, double** runoff, double* exchange,
                                 Abstraction* const* abstractions, int abstractionCount,
                                 double dtMinutes, double irrigationVolume,
                                 double abstractionVolume, long year, long month, long day,
                                 long hour);
    // Keeps the output row of the step.
    virtual void BufferOutputRow(long year, long month, long day, long hour);
    // Appends the buffered rows to the output file when flag > 0 (65).
    void FlushToDisk(int flag);

    static double MixConcentration(double ca, double cb, double Va, double Vb);

    // Balance terms of the step, in the order of the output columns.
    enum Term { Qin, Qout, Irrig, QGW, ETR, PREC, dV, Abstr, Err, TermCount };
    // Volume [m3], depth over the lake area [mm] and rate [m3/s] of a term in the last step.
    double Balance(Term term, int unit) const { return balance[1 + 3 * term + unit]; }
    double Area() const { return balance[0]; }  // m2
    double Level() const { return level; }      // m a.s.l.
    // Irrigation and abstraction volume [m3] of the last step that the stored volume could not
    // give; the element delivered it all the same.
    double Shortfall() const { return shortfall; }
    bool IsLake() const { return lakeFlag != 0; }
    const LakeTable& Table() const { return table; }
    const LakeCells& Cells() const { return cells; }

    double storedVolume = 0.0;        // m3
    double outflow = 0.0;             // m3/s in the last step
    double concentrations[10] = {};   // [1..9] tracer concentrations of the stored water

    int reservoirNumber = 0;
    std::string outputFileName;
    double dTmin = 60.0;              // s, length of the outflow sub-steps
    RuleTable rules;

private:
    [[noreturn]] void Fatal(const std::string& text, int code) const;
    // Outflow of one sub-step at volume X by the rule table.
    double RuleOutflow(double X, double inflow, SeasonalColumn column, bool active) const;
    // Modus-8 draws of one sub-step from the running volume V.
    void DrawAbstractions(double*** flow, Abstraction* const* abstractions, int count, double& V);

    DiagnosticsLog* log = nullptr;
    const TracerInfo* tracers = nullptr;
    int tracerCount = 0;
    int subbasinCode = 0;
    int lakeFlag = 0;
    LakeRaster raster;
    LakeGrids grids;
    std::string outputDirectory;
    long date[4] = {0, 0, 0, 0};  // year, month, day, hour of the current step
    std::array<double, 10> previous{};   // volume and concentrations at the start of the step
    std::array<double, 10> lakeState{};  // summed from the lake cells
    double balance[1 + 3 * TermCount] = {};
    double level = 0.0;               // m a.s.l.
    double shortfall = 0.0;           // m3 of the last step's takes beyond the volume
    double targetLevel = 0.0;         // level of the target lake at the start of the step
    ReservoirMap* reservoirMap = nullptr;
    ConnectionMap* connectionMap = nullptr;
    LakeCells cells;
    LakeTable table;
    ElementOutputBuffer output;
    std::vector<double> drawn;        // [k] modus-8 volume of abstraction k drawn so far in the step [m3]
};
