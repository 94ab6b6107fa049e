#pragma once
#include <string>
#include <vector>

class ModelObject;

// One irrigation type. Events (elements 1..tabcnt of month, day and amount; element 0 holds
// none) are dates within a year on which the amount is applied.
struct IrrigationEntry {
    int code = 0;                  // irrigation type code; in entry 0 the number of entries
    std::string name;              // one word of at most 50 characters
    int method = 0;                // 1 table, 2 schedule rules, 3 demand by suction, 4 by ETR/ETP
    int origin = 0;                // source of the water, passed on to the irrigation module
    double psi_dry = 0.0;          // m, suction at which irrigation starts
    double psi_wet = 0.0;          // m, suction at which irrigation stops
    double MinETRtoETP = 0.0;      // method 4: ratio below which irrigation starts
    int tabcnt = 0;                // number of events (methods 1 and 2)
    std::vector<long long> month;  // 1..12 per event; empty for methods other than 1 and 2
    std::vector<long long> day;    // day of the month per event
    std::vector<double> amount;    // mm/day per event
};

// Element 0 carries the number of entries in its code; empty when there is no table.
using IrrigationTable = std::vector<IrrigationEntry>;

// With a model variant of at least 2, reads the irrigation switch from "[irrigation]" into
// irrigationSwitch and, when it is not 0, the table of "[irrigation_table]"; otherwise
// leaves both alone and returns no table.
IrrigationTable LoadIrrigationTable(ModelObject& reader, int modelVariant, int& irrigationSwitch);
IrrigationTable ReadIrrigationTable(ModelObject& reader, int& irrigationSwitch);

// Logs the description of the irrigation rules for the entry at position and throws 29.
[[noreturn]] void IrrigationRuleError(const ModelObject& reader, int position);

// Appends the events of the schedule rules of ruleText to entry (method 2). Rule errors end
// in IrrigationRuleError with position.
void ParseIrrigationRules(const ModelObject& reader, IrrigationEntry& entry, int position,
                          const std::string& ruleText);

// The irrigation code grid with the zone grid that marks the catchment (values above nodata),
// both over rows firstRow..lastRow and columns firstColumn..lastColumn.
struct IrrigationGrid {
    double** codes = nullptr;
    double** zones = nullptr;
    long firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
    double nodata = -9999.0;
    std::string fileName;
    std::string identifier;
};

// Does nothing without a code grid; otherwise CheckIrrigationCodes.
void CheckIrrigationGrid(ModelObject& reader, const IrrigationTable& table, const IrrigationGrid& grid);
// Checks that every positive code of a catchment cell is in the table (else code 31) and
// replaces every positive code by the position of its table entry. Works on the full grid
// as the process that holds it sees it; distributing the rows is the caller's.
void CheckIrrigationCodes(ModelObject& reader, const IrrigationTable& table, const IrrigationGrid& grid);
