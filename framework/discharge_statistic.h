#pragma once
#include <cstdint>
#include <vector>

#include "framework/zonal_statistic.h"

// Sums of one subbasin and time shift that compare simulated with observed discharge.
struct EfficiencySums {
    double pairs;                 // number of compared pairs
    double differenceSum;         // sum of simulated - observed
    double squaredDifferenceSum;  // sum of (simulated - observed)^2
    double observedCount;         // number of observed values
    double observedSum;           // sum of observed values
    double squaredObservedSum;    // sum of squared observed values
};

// Statistics file of the discharge routing: routed discharge per subbasin and output
// interval (no total column), and at the end a table of efficiency measures for time shifts
// of -10 to +10 steps. Lives on process 0 only; a step is completed without MPI exchange.
// A second registry record carries the observed discharge, which the routing model fills.
class DischargeStatistic : public ZonalStatistic {
public:
    static constexpr int ShiftCount = 21;          // time shifts -10 .. +10
    static constexpr int ObservedCaptionSize = 500;

    // As ZonalStatistic; headerValues (indexed by zone index, borrowed) are written in the
    // header's third line in place of the zones' area fractions (those when null).
    DischargeStatistic(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                       int registryCapacity, double** weightGrid, int rowBound, int columnBound,
                       ZoneRecord* zones, const double* headerValues, int zoneCount, int statisticCode,
                       int precision, const char* fileName, const char* directory, int listedCount,
                       const int* outputList);
    ~DischargeStatistic() override;

    // Writes the header and registers the simulated record at the first free entry i and
    // the observed record at i + 1; returns i + 1, or -1 when off or when the observed
    // record found no free entry.
    int WriteHeader(const char* name, const char* moduleName, StatisticRegistry* registry,
                    int capacity) override;
    void Finish() override;
    // Appends the efficiency table. linear and logarithmic: [shift index 0..20][zone index].
    virtual void WriteEfficiency(const EfficiencySums* const* linear,
                                 const EfficiencySums* const* logarithmic);
    // Ends a routing step; used in place of CompleteStep.
    virtual void CompleteRoutingStep(long year, long month, long day, long hour);

private:
    double HeaderValue(int zoneIndex) const;
    StatisticRegistryEntry ObservedEntry();
    void WriteEfficiencyBlock(const EfficiencySums* const* sums, const char* label,
                              const char* capitalLabel, bool errorVariance);

    const double* headerValues = nullptr;  // borrowed, indexed by zone index

    long observedYear = 0, observedMonth = 0, observedDay = 0, observedHour = 0;
    long observedValueCount = 0;
    std::vector<double> observedValues;       // 1..observedValueCount, filled by routing
    std::vector<double> observedAccumulator;  // used by the external coupling
    std::vector<double> observedWeights;
    std::vector<char> observedCaption;        // ObservedCaptionSize + 1 characters
    std::vector<std::uint64_t> observedCodes;
    int observedIndex = -1;                   // registry entry of the observed record
};
