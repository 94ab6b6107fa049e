#pragma once
#include <cstdio>
#include <istream>
#include <memory>
#include <string>

#include "routing/routing_output_files.h"
#include "routing/reservoirs_and_lakes/rule_sets.h"
#include "routing/time_series_table.h"

class DiagnosticsLog;
struct TracerInfo;

// An abstraction element ("AL") at the outlet of a routing subbasin: water taken from the
// routed discharge every step (modus 8: from the subbasin's reservoirs). Internal modi (3 "intern",
// 6 "intern_with_rule", 8 "intern_with_rule_from_reservoir") feed the internal inflow of the
// same number; external modi (4 "extern", 7 "extern_with_rule") and 5 "from_file" leave the
// model and write an output file. Runs on process 0 only.
class Abstraction {
public:
    Abstraction() = default;
    virtual ~Abstraction() = default;
    Abstraction(const Abstraction&) = delete;
    Abstraction& operator=(const Abstraction&) = delete;

    // Stores the element's surroundings: the routing subbasin's area [km2], area factor and
    // routing time step [min]; the output directory goes in front of relative output names.
    void Init(DiagnosticsLog* log, const TracerInfo* tracers, int tracerCount, int subbasinCode,
              const std::string& inputDirectory, double area, double areaFactor, double timeStep,
              const std::string& outputDirectory);
    // Reads the entry behind "AL <number>" from the description: "=" and the modus word, then
    // the words of the modus. Creates the output file (modi 4, 5, 7) and, for modus 5, opens
    // the input table on the row of the start date. Failures: 44 unknown modus, 37 a file that
    // cannot be opened, 38 start date or column not in the input file (with "FATAL: " entries).
    void ReadParameters(int number, std::istream& description, long startYear, long startMonth,
                        long startDay, long startHour);
    // Modi 6, 7, 8: reads "[abstraction_rule_abstraction_<number>]" of the control file.
    void ReadRules(std::FILE* controlFile);
    // Connection to the internal inflow fed by this element.
    void SetConnection(int receivingSubbasinIndex, int receivingDischargeIndex, double receivingArea,
                       double receivingAreaFactor, double receivingAreaForCap);

    // Takes this step's abstraction A [mm per step over the routing subbasin] from the
    // available discharge Q [mm]; abstractionSum U [mm] is what the subbasin's abstractions
    // took before in this step and grows by A. Modus 8 is not computed here (0).
    virtual double ComputeAbstraction(double** runoff, double& abstractionSum,
                                      double& availableWater, long year, long month, long day,
                                      long hour);
    // Keeps one output row (modi 4, 5, 7): the date and exchange[0] the abstraction [m3/s],
    // exchange[t] its tracer concentrations.
    virtual void BufferOutputRow(long year, long month, long day, long hour,
                                 const double* exchange);
    // Appends the buffered rows to the output file when flag > 0 (modi 4, 5, 7). Called by
    // the routing subbasin after Ctrl-C, at the end of the run and when it is released.
    void FlushToDisk(int flag);

    // Modi 6, 7: the rule table's abstraction at discharge q [m3/s], as mm per step over the
    // routing subbasin; limited by the target capacity when connected to a receiving channel.
    double LookupRuleTable(double** runoff, long year, long month, long day, long hour, double q);
    // Modus 8: the rule table's abstraction [m3/s] at reservoir volume V [m3]; 0 in the
    // initialisation (month 0) and outside the weekdays and hours of the column.
    double EvaluateRules(double*** flow, long year, long month, long day, long hour, double V);

    static double CubicMetersToMillimeters(double value, double area, double timeStep)
    {
        return value * 0.06 * timeStep / area;
    }
    static double MillimetersToCubicMeters(double value, double area, double timeStep)
    {
        return value * area * 16.6666667 / timeStep;
    }

    int modus = 0;                  // 3..8, see above
    // An internal abstraction (3, 6, 8) feeds an internal inflow (ZL ... = intern) of its number.
    bool Internal() const { return modus == 3 || modus == 6 || modus == 8; }
    int abstractionNumber = 0;      // number after "AL"; an internal abstraction fills inflow slot n + it
    double abstraction = 0.0;       // modus 8: mean rate of the last step [m3/s], left by the reservoir
    double fraction = 0.0;          // modi 3, 4: share of the discharge above the minimum
    double minimumDischarge = 0.0;  // mm per step over the routing subbasin's area
    double maximumAbstraction = 0.0;  // mm per step over the routing subbasin's area
    double area = 0.0;              // area of the routing subbasin [km2]
    double areaFactor = 1.0;
    double timeStep = 0.0;          // routing time step [min]
    RuleTable rules;                // modi 6, 7, 8
    std::string outputFileName, inputFileName;
    int inputColumn = 0;            // modus 5: value column of the input file, from 0

private:
    [[noreturn]] void Fatal(const std::string& text, int code);
    // Column and weight of the date's day, computed once per day.
    SeasonalColumn ColumnOfDate(long month, long day);
    // Lowers A [m3/s] so that A plus the receiving channel's discharge r [mm per step] stays
    // within the column's target capacity.
    double CapToTarget(double A, double r, int m) const;
    void SeekStartDate(long year, long month, long day, long hour);

    DiagnosticsLog* log = nullptr;
    const TracerInfo* tracers = nullptr;
    int tracerCount = 0;
    int subbasinCode = 0;
    std::string inputDirectory, outputDirectory;
    long date[4] = {0, 0, 0, 0};    // year, month, day, hour of the last call
    long cachedMonth = -1, cachedDay = -1;
    SeasonalColumn cachedColumn;
    long appliesDate[4] = {0, 0, 0, 0};  // date of columnApplies; month 0 is never asked
    bool columnApplies = false;          // the rule column of that date applies at its weekday and hour
    std::unique_ptr<TimeSeriesTable> input;  // modus 5
    long inputRow = 0;              // modus 5: data row of the current table row, from 1
    ElementOutputBuffer output;     // modi 4, 5, 7
    int receivingSubbasinIndex = -1;
    int receivingDischargeIndex = 0;
    double receivingArea = -1.0, receivingAreaFactor = 1.0, receivingAreaForCap = 0.0;
};
