/*
 * Works out how much water an abstraction element takes, from a fraction of the discharge, an
 * input file or a rule table, and hands rows to an output file. Init has to come first, because
 * ReadParameters converts units with the area and time step it stores; ReadParameters then sets
 * the modus on which the later methods branch, and ReadRules fills the table of the rule modi.
 * ComputeAbstraction works in mm per step over the routing subbasin, while the rule tables give
 * m3/s, so LookupRuleTable converts its result. EvaluateRules serves the reservoirs and stays in
 * m3/s.
 */
#include "routing/abstractions_and_inflows/abstraction.h"

#include <algorithm>

#include "framework/calendar.h"
#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/value_range.h"
#include "routing/routing_description.h"

namespace {

// Consumes the mark itself. If the mark does not occur, the stream is read to its end without a
// message, and the failure shows in the read that follows.
void SkipPast(std::istream& in, char mark)
{
    for (int c = in.get(); c != EOF && c != mark; c = in.get()) {
    }
}

// The next blank-delimited word, cut at its first ")".
std::string Word(std::istream& in)
{
    std::string word;
    in >> word;
    // "extern)" gives "extern". The whole word has left the stream by then, so text glued on
    // behind the ")" is lost to later reads.
    const size_t close = word.find(')');
    if (close != std::string::npos) word.erase(close);
    return word;
}

// Years below 1000 count from 1900: 95 becomes 1995 and 104 becomes 2004, while 1995 stays as it
// is.
long FullYear(long year) { return year < 1000 ? year + 1900 : year; }

}  // namespace

// The log and the tracer table are kept as pointers, so both must outlive the element.
void Abstraction::Init(DiagnosticsLog* diagnostics, const TracerInfo* tracerTable, int tracers_,
                       int code, const std::string& inputDir, double subbasinArea, double factor,
                       double step, const std::string& outputDir)
{
    log = diagnostics;
    tracers = tracerTable;
    tracerCount = tracers_;
    subbasinCode = code;
    inputDirectory = inputDir;
    area = subbasinArea;
    areaFactor = factor;
    timeStep = step;
    outputDirectory = outputDir;
}

void Abstraction::Fatal(const std::string& text, int code)
{
    *log << text << "[end-entry]";
    // The throw ends the set-up or the step, so callers need no return behind a call of Fatal.
    throw KelvoError(code);
}

void Abstraction::ReadParameters(int number, std::istream& description, long startYear, long startMonth,
                                 long startDay, long startHour)
{
    abstractionNumber = number;
    SkipPast(description, '=');
    const std::string word = Word(description);
    static const struct {
        const char* word;
        int modus;
    } modi[] = {{"intern", 3}, {"extern", 4}, {"from_file", 5}, {"intern_with_rule", 6},
                {"extern_with_rule", 7}, {"intern_with_rule_from_reservoir", 8}};
    // 0 marks a word that is not in the table. The comparison is exact, so "Intern" or an empty
    // word ends in the failure below.
    modus = 0;
    for (const auto& m : modi)
        if (word == m.word) modus = m.modus;
    const std::string name = std::to_string(number);
    if (modus == 0)
        Fatal("FATAL: the modus \"" + word + "\" is not supported for abstraction " + name, 44);
    if (modus == 4 || modus == 7) outputFileName = Word(description);
    if (modus == 5) {
        // Modus 5 expects three values in this order, each behind its own "=": the input file, the
        // value column and the output file.
        SkipPastText(description, "input_file");
        SkipPast(description, '=');
        inputFileName = Word(description);
        SkipPast(description, '=');
        double column = 0.0;
        std::string token;
        if (!ReadNumberWord(description, column, token, "", true))
            Fatal("FATAL: the input column of abstraction " + name + " cannot be read: \"" + token + "\"", 44);
        inputColumn = static_cast<int>(column);
        SkipPast(description, '=');
        outputFileName = Word(description);
    }
    fraction = minimumDischarge = maximumAbstraction = 0.0;
    if (modus == 3 || modus == 4) {
        std::string token;
        // The loop's order is the order in the description: minimum, fraction, maximum.
        for (double* value : {&minimumDischarge, &fraction, &maximumAbstraction})
            if (!ReadNumberWord(description, *value, token, ")"))
                Fatal("FATAL: the values of abstraction " + name + " cannot be read: \"" + token + "\"", 44);
        // A negative minimum or maximum would make the abstraction give water to the river.
        const std::string place = SectionPlace("[routing_model]");
        CheckValue(log, place, "the minimum discharge of abstraction " + name, minimumDischarge,
                   ValueRange::NonNegative(), 44);
        CheckValue(log, place, "the fraction of abstraction " + name, fraction, ValueRange::Fraction(), 44);
        CheckValue(log, place, "the maximum abstraction of abstraction " + name, maximumAbstraction,
                   ValueRange::NonNegative(), 44);
        // A missing unit word counts as mm per step, as does a word that begins with "mm".
        const std::string unit = Word(description);
        const bool cubicMetres = unit.find("m^3/s") != std::string::npos ||
                                 unit.find("m3/s") != std::string::npos || unit.find("m3s") != std::string::npos;
        // Any other word would be taken as mm per step without a word.
        if (!cubicMetres && !unit.empty() && unit.compare(0, 2, "mm") != 0)
            RefuseValue(log, place, "the unit of abstraction " + name, "\"" + unit + "\"", "mm or m3/s", 44);
        // ComputeAbstraction compares these limits with a discharge in mm per step. With a 60 min
        // step and area / areaFactor = 36 km2, 1 m3/s becomes 1 * 0.06 * 60 / 36 = 0.1 mm. The
        // fraction has no unit and stays.
        if (cubicMetres) {
            minimumDischarge = CubicMetersToMillimeters(minimumDischarge, area / areaFactor, timeStep);
            maximumAbstraction = CubicMetersToMillimeters(maximumAbstraction, area / areaFactor, timeStep);
        }
    }
    if (modus == 5) {
        input = std::make_unique<TimeSeriesTable>();
        try {
            input->Open(inputFileName, 0, 1000000);
        } catch (const KelvoError& error) {
            Fatal("FATAL: error reading " + inputFileName + " for abstraction " + name + ": " + input->Fault(),
                  error.code());
        }
        // A file that cannot be opened is told by the state, apart from the errors that Open
        // throws.
        if (input->State() == TimeSeriesTable::OpenFailed)
            Fatal("FATAL: error opening " + inputFileName + " for abstraction " + name, 37);
        // Columns count from 0, so with 3 values per row the columns 0 to 2 pass and 3 is refused.
        if (inputColumn < 0 || inputColumn >= input->ValueCount())
            Fatal("FATAL: there is not the required number of columns in " + inputFileName + " for reading AL[" +
                      name + "] from column " + std::to_string(inputColumn),
                  38);
        SeekStartDate(startYear, startMonth, startDay, startHour);
    }
    // The file gets its header now, before BufferOutputRow hands over the first row.
    if (modus == 4 || modus == 5 || modus == 7) {
        outputFileName = PrefixPath(outputDirectory, outputFileName);
        output = ElementOutputBuffer::ForAbstraction(outputFileName, tracerCount);
        if (!output.Create(AbstractionFileHeader(number, tracers, tracerCount)))
            Fatal("FATAL: error opening " + outputFileName + " for abstraction " + name, 37);
    }
}

// Searches row by row for an exact match of year, month, day and hour; a start date between two
// rows is not found and ends the run.
void Abstraction::SeekStartDate(long year, long month, long day, long hour)
{
    input->MoveRow(-1);
    inputRow = 0;
    for (;;) {
        input->NextRow();
        ++inputRow;
        const int32_t state = input->State();
        if (state == TimeSeriesTable::EndOfData || state == TimeSeriesTable::ReadError)
            Fatal("FATAL: starting date " + std::to_string(day) + "." + std::to_string(month) + "." +
                      std::to_string(year) + ", " + std::to_string(hour) + ". h in " + inputFileName + " not found." +
                      (input->Fault().empty() ? "" : " " + input->Fault()),
                  38);
        int32_t y, m, d, h;
        input->GetDate(y, m, d, h);
        // The table stays on the start row, so the first ComputeAbstraction reads it without
        // moving on.
        if (FullYear(y) == year && m == month && d == day && h == hour) return;
    }
}

void Abstraction::ReadRules(std::FILE* controlFile)
{
    // The other modi keep an empty table, for which the lookups return 0.
    if (modus < 6 || modus > 8) return;
    const std::string section = "[abstraction_rule_abstraction_" + std::to_string(abstractionNumber) + "]";
    FindRuleSection(controlFile, section, *log);
    rules = ReadRuleSection(controlFile, section, RuleOwner::Abstraction, abstractionNumber, *log);
}

// The target capacity takes effect when both indices are above 0. Without this call the subbasin
// index stays -1 and the rule's amount is not capped.
void Abstraction::SetConnection(int subbasinIndex, int dischargeIndex, double areaOfReceiver,
                                double factorOfReceiver, double areaForCap)
{
    receivingSubbasinIndex = subbasinIndex;
    receivingDischargeIndex = dischargeIndex;
    receivingArea = areaOfReceiver;
    receivingAreaFactor = factorOfReceiver;
    receivingAreaForCap = areaForCap;
}

// Q is the discharge before the subbasin's abstractions and is left unchanged; what earlier
// elements took is seen through the sum U alone, so the order of the calls decides who is served
// first.
double Abstraction::ComputeAbstraction(double** runoff, double& abstractionSum, double& availableWater,
                                       long year, long month, long day, long hour)
{
    date[0] = year;
    date[1] = month;
    date[2] = day;
    date[3] = hour;
    const double Q = availableWater;
    const double U = abstractionSum;
    double A = 0.0;
    if (modus == 3 || modus == 4) {
        const double R = Q - U;
        // The fraction applies to the whole Q above the minimum, not to the rest R. With minimum
        // 2, fraction 0.5 and Q = 10, A is 4 while U = 0. With U = 7, R is 3 and 3 - 4 falls below
        // the minimum, so A is cut to 1. With U = 9, R - 2 = -1 is raised to 0. The maximum is
        // applied last.
        A = R >= minimumDischarge ? (Q - minimumDischarge) * fraction : 0.0;
        if (R - A < minimumDischarge) A = R - minimumDischarge;
        A = std::min(std::max(A, 0.0), maximumAbstraction);
    } else if (modus == 5) {
        // The row was fetched at the end of the step before, so a reading error from there is
        // reported here, when the row is needed.
        if (input->State() == TimeSeriesTable::ReadError)
            Fatal("FATAL: error reading from " + inputFileName + " at data row " + std::to_string(inputRow) +
                      " for abstraction " + std::to_string(abstractionNumber) + ": " + input->Fault(),
                  201);
        int32_t y, m, d, h;
        input->GetDate(y, m, d, h);
        // The initialisation runs with month 0, which matches no row, so the date is not compared
        // then.
        if (month >= 1 && (FullYear(y) != year || m != month || d != day || h != hour)) {
            const auto when = [](long a, long b, long c, long e) {
                return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + ", " +
                       std::to_string(e) + ". h";
            };
            Fatal("FATAL: error comparing dates in " + inputFileName + ":\n     read: " + when(FullYear(y), m, d, h) +
                      ",\nshould be: " + when(year, month, day, hour) + ".\n",
                  36);
        }
        double v = input->GetValue(inputColumn);
        if (v <= -9998.0) v = 0.0;  // missing
        // The file's value is the demand; no more is taken than the earlier elements have left
        // over.
        A = std::min(Q - U, CubicMetersToMillimeters(v, area / areaFactor, timeStep));
        // The initialisation leaves the table on the start row, because the first real step needs
        // that same row.
        if (month > 0) {
            input->NextRow();
            ++inputRow;
        }
    } else if (modus == 6 || modus == 7) {
        // The table is entered with the full discharge Q in m3/s; what other elements took limits
        // the result, not the lookup.
        const double q = MillimetersToCubicMeters(Q, area / areaFactor, timeStep);
        A = std::min(Q - U, LookupRuleTable(runoff, year, month, day, hour, q));
    }
    // For modus 8 no branch applies, so A is 0 and the sum does not change.
    abstractionSum = U + A;
    return A;
}

SeasonalColumn Abstraction::ColumnOfDate(long month, long day)
{
    // The year is not part of the key, since the column depends on month and day alone. The cached
    // values start at -1, so the first call computes.
    if (month != cachedMonth || day != cachedDay) {
        cachedMonth = month;
        cachedDay = day;
        cachedColumn = SeasonalColumnOfDay(rules, RuleDayOfYear(month, day));
    }
    return cachedColumn;
}

double Abstraction::CapToTarget(double A, double r, int m) const
{
    // A column without a target capacity (-1) is not limited.
    const double cap = rules.TargetCap[m];
    // With a cap of 5, r = 3 and A = 4 the result is 2; with r = 6 the channel is already over the
    // cap and gets 0.
    if (cap >= 0.0 && A + r > cap) return std::max(0.0, cap - r);
    return A;
}

double Abstraction::LookupRuleTable(double** runoff, long year, long month, long day, long hour, double q)
{
    date[0] = year;
    date[1] = month;
    date[2] = day;
    date[3] = hour;
    if (rules.rows < 1) return 0.0;
    const SeasonalColumn c = ColumnOfDate(month, day);
    double A = LookupRule(rules, c, q, RuleOwner::Abstraction);
    // The cap compares flows in m3/s, so the receiver's discharge is converted with the receiver's
    // own area before the sum is formed.
    if (receivingSubbasinIndex > 0 && receivingDischargeIndex > 0 && runoff) {
        const double r = MillimetersToCubicMeters(runoff[0][receivingDischargeIndex], receivingAreaForCap, timeStep);
        A = CapToTarget(A, r, c.m);
    }
    return CubicMetersToMillimeters(A, area / areaFactor, timeStep);
}

double Abstraction::EvaluateRules(double*** flow, long year, long month, long day, long hour, double V)
{
    date[0] = year;
    date[1] = month;
    date[2] = day;
    date[3] = hour;
    // Month 0 must return before the date comparison below: appliesDate starts as zeros and would
    // match it without columnApplies having been worked out.
    if (month < 1 || rules.rows < 1) return 0.0;
    const SeasonalColumn c = ColumnOfDate(month, day);
    // A reservoir asks once per sub-step at the same date: the weekday is worked out once.
    if (year != appliesDate[0] || month != appliesDate[1] || day != appliesDate[2] || hour != appliesDate[3]) {
        appliesDate[0] = year;
        appliesDate[1] = month;
        appliesDate[2] = day;
        appliesDate[3] = hour;
        columnApplies = RuleColumnApplies(rules, c.m, calendar::WeekdayDigit(year, month, day, hour), hour);
    }
    if (!columnApplies) return 0.0;
    double A = LookupRule(rules, c, V, RuleOwner::Abstraction);
    // Each level of flow is tested because it may be null; the amount then stays uncapped.
    if (receivingSubbasinIndex > 0 && receivingDischargeIndex > 0 && flow && flow[0] &&
        flow[0][receivingDischargeIndex]) {
        const double r =
            MillimetersToCubicMeters(flow[0][receivingDischargeIndex][1], receivingAreaForCap, timeStep);
        A = CapToTarget(A, r, c.m);
    }
    // Stays in m3/s, unlike LookupRuleTable, which returns mm per step.
    return A;
}

void Abstraction::BufferOutputRow(long year, long month, long day, long hour, const double* exchange)
{
    // Only these modi had an output file created in ReadParameters. A row holds the abstraction
    // and one value per tracer, hence tracerCount + 1.
    if (modus != 4 && modus != 5 && modus != 7) return;
    output.Add(year, month, day, hour, exchange, tracerCount + 1, *log);
}

void Abstraction::FlushToDisk(int flag)
{
    if (modus != 4 && modus != 5 && modus != 7) return;
    output.Flush(flag, *log);
}
