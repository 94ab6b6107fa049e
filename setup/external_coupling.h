#pragma once
#include <string>
#include <vector>

#include "framework/statistic_registry.h"

// The coupling with an external model that runs beside this one: the settings of
// [ExternalCoupling], the grids the external model writes for this model, and the grids and
// zonal statistics this model hands over, with their sums between two synchronisations.

// A grid the external model writes; read at every synchronisation into a grid of the grid
// memory.
struct ExternalReadGrid {
    std::string fileName;
    std::string internalName;  // identifier in the grid memory
    int fillCode = 0;          // nodata filling of the grid reader
    int renameCode = 0;        // 1: renamed with the date, 0: deleted, else kept
    int gridIndex = 0;         // grid-memory entry it is bound to, 0 before binding
};

// How a grid or statistic is handed over.
enum class CouplingWriteKind {
    Mean,      // "Mean": mean of the steps since the last write
    Sum,       // "Sum": sum of the steps since the last write
    SumTotal,  // beginning with "SumTotal": running total of the whole run
    Current,   // anything else: the values of the step itself
};
CouplingWriteKind WriteKindOf(const std::string& writeCode);

// A grid handed to the external model. The sums of the accumulating kinds hold only valid
// values, so each cell counts the values it holds; cells are [row * (ncols + 1) + column].
struct ExternalWriteGrid {
    std::string fileName;
    std::string internalName;
    std::string writeCode;
    CouplingWriteKind kind = CouplingWriteKind::Current;
    int gridIndex = 0;
    std::vector<double> sum;
    std::vector<long> count;
};

// A zonal statistic handed to the external model; bound and written on process 0 only.
// Columns 1..valueCount of the bound statistic, valid values only.
struct ExternalStatistic {
    std::string fileName;
    std::string entityName;  // part of the statistic's caption, blanks written as "_"
    std::string writeCode;
    CouplingWriteKind kind = CouplingWriteKind::Current;
    StatisticRegistryEntry binding;  // copy of the registry entry it was bound to
    bool bound = false;
    std::vector<double> sum;
    std::vector<long> count;
};

// The coupling settings and exchanged data held by the settings object; the wait interval
// and the coupling letter are members of the settings object itself.
struct ExternalCoupling {
    int mode = 0;  // 1 on, 0 off; other values: read and bound, but off
    std::string semaphoreFile;
    int externalTimeStep = 0;  // minutes
    std::vector<ExternalReadGrid> readGrids;
    std::vector<ExternalWriteGrid> writeGrids;
    std::vector<ExternalStatistic> statistics;
    StatisticRegistry* registry = nullptr;  // borrowed
    int registryCapacity = 0;
    std::string informFile;
    std::string informContent;
    int stepCounter = 0;  // accumulations and writes since the last write
};

// Names of the end-of-day, end-of-month and end-of-year copies of a running total written
// under fileName with writeCode, dated year, month and day, for the periods whose flag is set.
std::vector<std::string> PeriodCopyNames(const std::string& fileName, const std::string& writeCode,
                                         long year, long month, long day, int newDay, int newMonth,
                                         int newYear);
