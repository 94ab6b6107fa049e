/*
 * Keeps the water and tracer balance of one reservoir or lake from step to step. After Init,
 * ReadParameters and ReadRules, a lake also needs BuildLakeVolumeTable before its cells and level
 * can be used. ComputeTimeStep drives a step: it takes a lake's water from the cells, books the
 * takes, mixes in the inflow, lets ComputeOutflow integrate the release on a working copy of the
 * volume, and then books the result and spreads a lake's water again. storedVolume and
 * concentrations carry the state between steps, while balance holds the terms of the last step for
 * the output row and for linked elements.
 */
#include "routing/reservoirs_and_lakes/reservoir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/calendar.h"
#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"
#include "framework/tracer_info.h"
#include "framework/value_range.h"
#include "routing/abstractions_and_inflows/abstraction.h"

namespace {

// Start of the next keyword of a routing description in text, or its length.
size_t EndOfEntry(const std::string& text)
{
    size_t end = text.size();
    // A keyword that does not occur gives npos, the largest size_t, so the minimum ignores it.
    for (const char* keyword : {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"}) end = std::min(end, text.find(keyword));
    return end;
}

// Position right behind the "=" that follows key in entry from position from on, or npos.
size_t ValueOf(const std::string& entry, const char* key, size_t from)
{
    // A search from npos finds nothing, so a missing key passes on as npos.
    const size_t at = entry.find(key, from);
    if (at == std::string::npos) return std::string::npos;
    const size_t equals = entry.find('=', at);
    return equals == std::string::npos ? std::string::npos : equals + 1;
}

// Reads the number at position p of entry and moves p behind it; false when there is none.
// A word that starts as a number but is not wholly a finite one ("1,5", "nan") is put into
// refused.
bool NumberAt(const std::string& entry, size_t& p, double& value, std::string& refused)
{
    const char* start = entry.c_str() + p;
    const char* end = nullptr;
    if (ParseNumber(start, value, &end)) {
        p += static_cast<size_t>(end - start);
        return true;
    }
    // Tells a malformed number from a word that is no number at all: the latter leaves refused
    // empty, so that the caller can treat it as the end of a list.
    char* prefix = nullptr;
    std::strtod(start, &prefix);
    if (prefix != start) refused = TokenAt(start);
    return false;
}

}  // namespace

Reservoir::~Reservoir() = default;

// Keeps the pointers of the setup without owning them, so the log, tracers and grids must outlive
// the element. The log must be set before anything can fail, since Fatal writes to it.
void Reservoir::Init(const ReservoirSetup& setup)
{
    log = setup.log;
    tracers = setup.tracers;
    tracerCount = setup.tracerCount;
    subbasinCode = setup.subbasinCode;
    raster = setup.raster;
    lakeFlag = setup.lakeFlag;
    grids = setup.grids;
    outputDirectory = setup.outputDirectory;
    storedVolume = 0.0;
    std::fill(concentrations, concentrations + 10, 0.0);
    previous.fill(0.0);
    lakeState.fill(0.0);
}

void Reservoir::Fatal(const std::string& text, int code) const
{
    *log << text << "[end-entry]";
    throw KelvoError(code);
}

void Reservoir::ReadParameters(int number, std::istream& description)
{
    reservoirNumber = number;
    const std::streampos start = description.tellg();
    std::string rest((std::istreambuf_iterator<char>(description)), std::istreambuf_iterator<char>());
    // The keys belong to this entry only: another element's "file" must not stand in.
    const std::string entry = rest.substr(0, EndOfEntry(rest));
    const std::string name = "FATAL: for reservoir " + std::to_string(number);

    // The keys follow one another: each is sought behind the value of the one before.
    size_t p = ValueOf(entry, "file", 0);
    const size_t wordStart = p == std::string::npos ? p : entry.find_first_not_of(" \t\r\n", p);
    if (wordStart == std::string::npos) Fatal(name + ": no \"file =\" found!", 35);
    // A name that ends the entry has no blank behind it; the npos is then cut to the entry's
    // length.
    p = std::min(entry.find_first_of(" \t\r\n", wordStart), entry.size());
    outputFileName = PrefixPath(outputDirectory, entry.substr(wordStart, p - wordStart));

    std::string refused;
    const auto refuse = [&](const char* key) {
        if (!refused.empty()) Fatal(name + ": the value of \"" + key + " =\" is no number: " + refused, 35);
    };
    double V0 = 0.0;
    p = ValueOf(entry, "V0", p);
    if (p == std::string::npos || !NumberAt(entry, p, V0, refused)) {
        // The more precise message comes first: refuse returns when no malformed number was met,
        // and the general one follows.
        refuse("V0");
        Fatal(name + ": no \"V0 =\" found!", 35);
    }
    // A negative volume would be water the reservoir owes from the start (a lake's cells hold none).
    CheckValue(log, SectionPlace("[routing_model]"),
               "the initial volume V0 of reservoir " + std::to_string(number), V0, ValueRange::NonNegative(), 35);

    double C0[10] = {};
    p = ValueOf(entry, "C0", p);
    // Reads up to nine values into C0[1..9] and stops at the first word that is no number, leaving
    // p behind the last one read. A stop at a word like "1,5" is fatal rather than the end of the
    // list. Values beyond tracerCount are read but not used; a run without tracers still has to
    // give one.
    int read = 0;
    while (p != std::string::npos && read < 9 && NumberAt(entry, p, C0[read + 1], refused)) ++read;
    refuse("C0");
    if (p == std::string::npos) Fatal(name + ": no \"C0 =\" found!", 35);
    if (read < std::max(tracerCount, 1))
        Fatal(name + ": " + std::to_string(read) + (read == 1 ? " value" : " values") +
                  " after \"C0 =\" where the run has " + std::to_string(std::max(tracerCount, 1)) +
                  (tracerCount > 1 ? " tracers" : " tracer") + " (one initial concentration per tracer)",
              35);
    for (int t = 1; t <= tracerCount; ++t)
        CheckValue(log, SectionPlace("[routing_model]"),
                   "the initial concentration C0 of tracer " + std::to_string(t) + " of reservoir " +
                       std::to_string(number),
                   C0[t], ValueRange::NonNegative(), 35);

    dTmin = 60.0;
    // A separate position, so that without the optional key p still marks the end of the C0 values
    // for the seek below.
    const size_t q = ValueOf(entry, "dTmin", p);
    if (q != std::string::npos) {
        p = q;
        if (!NumberAt(entry, p, dTmin, refused) || !(dTmin > 0.0 && std::isfinite(dTmin)))
            Fatal(name + ": \"dTmin =\" needs a positive number of seconds", 35);
    }

    storedVolume = V0;
    for (int t = 1; t <= tracerCount; ++t) concentrations[t] = C0[t];
    output = ElementOutputBuffer::ForReservoir(outputFileName, tracerCount);

    // p counts from start, so the next reader continues right behind the last value used. The
    // clear comes first because seekg does nothing on a failed stream.
    description.clear();
    description.seekg(start + static_cast<std::streamoff>(p));
}

void Reservoir::ReadRules(std::FILE* controlFile)
{
    const std::string section = "[abstraction_rule_reservoir_" + std::to_string(reservoirNumber) + "]";
    FindRuleSection(controlFile, section, *log);
    rules = ReadRuleSection(controlFile, section, RuleOwner::Reservoir, reservoirNumber, *log);
    const HydraulicConnection& c = rules.connection;
    if (!c.found) return;
    const std::string both = "FATAL: reservoir " + std::to_string(reservoirNumber) +
                             ": the hydraulic connection to reservoir " + std::to_string(c.TargetReservoir);
    if (!lakeFlag) Fatal(both + " needs the lake model (\"[lake_model]\" switched on)", 29);
    // Written as negated comparisons so that NaN is refused too. Length and width are divisors in
    // the channel flow.
    if (!(c.ChannelLength > 0.0) || !(c.ChannelWidth > 0.0) || !(c.RoughnessCoeff >= 0.0))
        Fatal(both + " needs a channel length and width above 0 and a roughness coefficient not below 0", 29);
}

void Reservoir::BuildLakeVolumeTable()
{
    if (!lakeFlag) return;
    // Find has to come first, as it sets the top and bottom the levels are laid between. The loop
    // leaves out the last row, the bottom, whose volume stays 0.
    cells.Find(grids, raster, reservoirNumber, subbasinCode, *log);
    table = LakeTableLevels(cells.Top(), cells.Bottom());
    for (int32_t i = 0; i + 1 < table.rows; ++i) table.volumes[i] = cells.VolumeAtLevel(table.levels[i]);
    WriteLakeTable(table, reservoirNumber, LakeTableFileName(reservoirNumber), *log);
}

void Reservoir::CreateOutputFile()
{
    if (!output.Create(ReservoirFileHeader(reservoirNumber, tracers, tracerCount)))
        Fatal("FATAL: error opening " + outputFileName + " for reservoir " + std::to_string(reservoirNumber), 37);
}

// Replaces the V0 and C0 of the description by what the lake cells hold; a plain reservoir keeps
// them.
void Reservoir::InitLakeFromGrid()
{
    if (!lakeFlag) return;
    double state[10];
    cells.SumVolume(state, tracerCount);
    storedVolume = state[0];
    for (int t = 1; t <= tracerCount; ++t) concentrations[t] = state[t];
}

void Reservoir::DistributeLakeVolume(double volume)
{
    if (!lakeFlag) return;
    // Glaciers that grew over every cell of the lake leave its water no place.
    if (volume > 0.0 && !(cells.Area() > 0.0))
        Fatal("FATAL: lake " + std::to_string(reservoirNumber) + ": every cell of the lake lies wholly under glacier, "
                  "so that its " + std::to_string(volume) + " m3 can be held nowhere",
              213);
    // Needs the table and the cells. It sets level and the cells but leaves storedVolume to the
    // caller.
    level = VolumeToLevel(volume);
    // The cells take the volume itself: the table's level may lie a little off it.
    cells.Distribute(cells.LevelHolding(volume), concentrations, tracerCount);
}

void Reservoir::SumLakeCellVolume(double* out) const
{
    if (lakeFlag) cells.SumVolume(out, tracerCount);
}

double Reservoir::VolumeToLevel(double volume) const
{
    return lakeFlag ? TableVolumeToLevel(table, volume) : 0.0;
}

double Reservoir::LevelToVolume(double lakeLevel) const
{
    return lakeFlag ? TableLevelToVolume(table, lakeLevel) : 0.0;
}

void Reservoir::RegisterInReservoirMap(ReservoirMap& map)
{
    reservoirMap = &map;
    // The link points into this object, so the element must stay alive as long as the map is used.
    // emplace keeps the first entry of a repeated number.
    map.emplace(reservoirNumber, ReservoirLink{&level, &balance[1 + 3 * dV + 2], &balance[0]});
}

void Reservoir::RegisterInConnectionMap(ConnectionMap& map)
{
    connectionMap = &map;
    // Reads the result of ReadRules, which must have run before. A later element of the same
    // subbasin overwrites the entry, unlike in the reservoir map.
    map[subbasinCode] = rules.connection.found;
}

// Mean weighted by the absolute volumes: 2 in 300 m3 and 5 in 100 m3 give (600 + 500) / 400 =
// 2.75. Two zero volumes give 0 instead of a division by zero.
double Reservoir::MixConcentration(double ca, double cb, double Va, double Vb)
{
    const double sum = std::fabs(Va) + std::fabs(Vb);
    return sum == 0.0 ? 0.0 : (ca * std::fabs(Va) + cb * std::fabs(Vb)) / sum;
}

double Reservoir::RuleOutflow(double X, double inflow, SeasonalColumn column, bool active) const
{
    const RuleTable& t = rules;
    const int n = t.rows;
    if (n < 1) return 0.0;
    if (!t.flowIndexed && X > t.key[n]) {
        // Above the table the water spills whatever the weekday and hour.
        if (!lakeFlag) return inflow;
        const int m = column.m;
        const double above = X - t.key[n];
        // Extends the last interval of the column beyond the table and blends it with the column
        // before, which column 1 does not have. With value 10, slope 0.002 and 500 m3 above the
        // last key q is 11; with w = 0.25 and 7 from the column before it becomes 0.25 * 11 + 0.75
        // * 7 = 8.
        double q = t.values[m][n] + t.slopes[m][n - 1] * above;
        if (m > 1) q = column.w * q + (1.0 - column.w) * (t.values[m - 1][n] + t.slopes[m - 1][n - 1] * above);
        // The threshold is the table level at the row numbered by the rule rows, within the table.
        const double threshold = table.levels[std::min(n, table.rows - 1)];
        if (VolumeToLevel(X) > threshold + 0.5 && q < inflow) q = inflow;
        return q;
    }
    return active ? LookupRule(t, column, X, RuleOwner::Reservoir) : 0.0;
}

void Reservoir::DrawAbstractions(double*** flow, Abstraction* const* abstractions, int count, double& V)
{
    // Served in index order, each from what the ones before left: with 100 m3 and wishes of 80 and
    // 50 m3 the second gets 20. Entry 0 is not used, and null entries are skipped.
    for (int k = 1; k <= count; ++k) {
        Abstraction* a = abstractions[k];
        if (!a || a->modus != 8) continue;
        // A draw takes at most the water there is (the running volume stays below 0 where the
        // outflow emptied it); cutting it by the deficit instead gave water back.
        const double v = std::min(a->EvaluateRules(flow, date[0], date[1], date[2], date[3], V) * dTmin,
                                  std::max(V, 0.0));
        V -= v;
        drawn[k] = std::max(drawn[k], 0.0) + v;
    }
}

double Reservoir::ComputeOutflow(double*** flow, Abstraction* const* abstractions, int abstractionCount, long year,
                                 long month, long day, long hour, double inflow, double dtMinutes)
{
    date[0] = year;
    date[1] = month;
    date[2] = day;
    date[3] = hour;
    // An hour at dTmin = 60 gives 60 sub-steps. With N = 0 neither loop runs, so the divisions by
    // N are never reached.
    const long N = static_cast<long>(60.0 * dtMinutes / dTmin);
    drawn.assign(std::max(abstractionCount, 0) + 1, 0.0);
    // A working copy: storedVolume stays unchanged here, and ComputeTimeStep books inflow, draws
    // and outflow on it afterwards.
    double V = storedVolume;
    double mean = 0.0;
    const HydraulicConnection& c = rules.connection;
    if (c.found) {
        const auto target = reservoirMap ? reservoirMap->find(c.TargetReservoir) : ReservoirMap::iterator();
        if (!reservoirMap || target == reservoirMap->end())
            Fatal("FATAL: reservoir " + std::to_string(reservoirNumber) + ": its TargetReservoir " +
                      std::to_string(c.TargetReservoir) + " is no reservoir of the run",
                  29);
        // Read once and held through all sub-steps, while this lake's own level W moves.
        targetLevel = *target->second.level;
        // The wet area that ComputeTimeStep stored before the call; it too is constant over the
        // sub-steps.
        const double A = balance[0];
        const double B = c.ChannelWidth, z = c.ChannelBottom;
        double W = level;
        for (long s = 0; s < N; ++s) {
            double q = 0.0;
            // A lake without water has no area to rise or fall over: no flow, its level kept.
            if (A > 0.0) {
                W += inflow * dTmin / A;
                const double h = W - z;
                const double S = (W - targetLevel) / c.ChannelLength;
                if (h > 0.0 && S != 0.0) {
                    // Strickler's formula for a rectangular channel, with R the flow area over the
                    // wetted perimeter: B = 10 and h = 2 give 20 / 14 = 1.43 m. The coefficient
                    // multiplies, so a larger one means more flow. A target level above W makes S
                    // negative and turns the flow into this lake.
                    const double R = B * h / (2.0 * h + B);
                    q = c.RoughnessCoeff * B * h * std::pow(R, 2.0 / 3.0) * std::sqrt(std::fabs(S));
                    if (S < 0.0) q = -q;
                }
                if (q != 0.0) {
                    W -= q * dTmin / A;
                    if (W < z) {
                        // The flow may lower the lake no further than the channel bottom. Ending
                        // 0.05 m below it on 6000 m2 with dTmin = 60 takes 0.05 * 6000 / 60 = 5
                        // m3/s off q.
                        q -= (z - W) * A / dTmin;
                        W = z;
                    }
                }
            }
            V += inflow * dTmin - q * dTmin;
            if (V < 0.0) q += V / dTmin;
            mean += q / N;
            DrawAbstractions(flow, abstractions, abstractionCount, V);
        }
    } else {
        SeasonalColumn column;
        // Column, cap and weekday test are settled once for the whole step. A month below 1
        // switches the table off, though water above its last key is still released.
        bool active = month >= 1;
        double cap = -1.0;
        if (rules.rows >= 1) {
            column = SeasonalColumnOfDay(rules, RuleDayOfYear(month, day));
            cap = rules.TargetCap[column.m];
            // -1 stands for a column without a weekday restriction.
            if (active && rules.WeekDays[column.m] != -1)
                active = RuleColumnApplies(rules, column.m, calendar::WeekdayDigit(year, month, day, hour), hour);
        }
        for (long s = 0; s < N; ++s) {
            const double X = V + inflow * dTmin;
            double q = RuleOutflow(X, inflow, column, active);
            // Applied after RuleOutflow, so a cap also limits the spill above the table; 0 or less
            // means no cap.
            if (cap > 0.0) q = std::min(q, cap);
            V = X - q * dTmin;
            if (V < 0.0) q += V / dTmin;
            mean += std::max(q, 0.0) / N;
            DrawAbstractions(flow, abstractions, abstractionCount, V);
        }
    }
    // Turns the volume drawn into a mean rate over the step, 1800 m3 in an hour into 0.5 m3/s,
    // which ComputeTimeStep multiplies back into a volume.
    for (int k = 1; k <= abstractionCount; ++k)
        if (abstractions[k] && abstractions[k]->modus == 8) abstractions[k]->abstraction = drawn[k] / (60.0 * dtMinutes);
    return mean;
}

void Reservoir::ComputeTimeStep(double*** flow, double** runoff, double* exchange, Abstraction* const* abstractions,
                                int abstractionCount, double dtMinutes, double irrigationVolume,
                                double abstractionVolume, long year, long month, long day, long hour)
{
    const double dts = 60.0 * dtMinutes;
    const double inflow = exchange[0];  // m3/s
    double* b = balance;
    std::fill(b, b + 1 + 3 * TermCount, 0.0);
    // Each term has three slots behind the area: m3, mm and m3/s. The step fills the first, and
    // the loop at the end derives the others.
    const auto m3 = [b](Term term) -> double& { return b[1 + 3 * term]; };
    m3(Irrig) = irrigationVolume;
    m3(Abstr) = abstractionVolume;
    m3(Qin) = inflow * dts;
    b[1 + 3 * Qin + 2] = inflow;

    // Kept before the cells are read, so that Err also covers what changed in them since the last
    // step.
    previous[0] = storedVolume;
    std::copy(concentrations + 1, concentrations + 1 + tracerCount, previous.begin() + 1);
    if (lakeFlag) {
        // Taken before the water is levelled, which can change the cells that hold water. The wet
        // area is taken after it, as the area of the levelled lake.
        const LakeCellFluxes f = cells.StepFluxes(dts);
        m3(ETR) = f.ETR;
        m3(PREC) = f.PREC;
        m3(QGW) = f.QGW;
        cells.SumVolume(lakeState.data(), tracerCount);
        DistributeLakeVolume(lakeState[0]);
        b[0] = cells.WetArea();
        storedVolume = lakeState[0];
        std::copy(lakeState.begin() + 1, lakeState.begin() + 1 + tracerCount, concentrations + 1);
    }

    // The takes were handed out before the step: what the volume cannot give is left for the
    // subbasin to owe, so that no water is made where the volume fell short.
    shortfall = std::max(0.0, m3(Irrig) + m3(Abstr) - storedVolume);
    storedVolume = std::max(0.0, storedVolume - m3(Irrig) - m3(Abstr));

    date[0] = year;
    date[1] = month;
    date[2] = day;
    date[3] = hour;
    const double inflowVolume = year > 0 ? inflow * dts : 0.0;
    if (year > 0) {
        const int T = raster.zoneIndexOfCode ? raster.zoneIndexOfCode[subbasinCode] : 0;
        for (int t = 1; t <= tracerCount; ++t) {
            // Decay acts on the stored water before the inflow is mixed in, so the arriving tracer
            // is not decayed here.
            if (tracers[t].radioactive == 1) concentrations[t] *= tracers[t].decay_factor;
            concentrations[t] = MixConcentration(concentrations[t], runoff[t][T], storedVolume, inflowVolume);
        }
    }

    // Called before the inflow is added to storedVolume, because the sub-steps add it themselves;
    // the other order would count it twice.
    outflow = ComputeOutflow(flow, abstractions, abstractionCount, year, month, day, hour, inflow, dtMinutes);

    if (year > 0)
        for (int k = 1; k <= abstractionCount; ++k) {
            const Abstraction* a = abstractions[k];
            if (!a || a->modus != 8) continue;
            storedVolume -= a->abstraction * dts;
            m3(Abstr) += a->abstraction * dts;
        }

    storedVolume += inflowVolume;
    // Limits the outflow to the water left after the draws: 1800 m3 in a 3600 s step allow 0.5
    // m3/s. Qout is booked below from the limited value.
    if (storedVolume < dts * outflow) outflow = storedVolume / dts;
    if (year > 0) {
        storedVolume -= outflow * dts;
        DistributeLakeVolume(storedVolume);
    }

    m3(Qout) = dts * outflow;
    if (lakeFlag) {
        // Err is the change of volume that the terms do not explain: terms adding up to 35 m3
        // against a rise of 30 give -5. A plain reservoir keeps 0 in both.
        m3(dV) = m3(Qin) + m3(QGW) + m3(PREC) - m3(ETR) - m3(Irrig) - m3(Abstr) - m3(Qout);
        m3(Err) = storedVolume - previous[0] - m3(dV);
    }
    const double A = b[0];
    for (int term = 0; term < TermCount; ++term) {
        double* v = b + 1 + 3 * term;
        // 50 m3 over 10000 m2 are 5 mm. Without a wet area, as in a plain reservoir, the depth is
        // 0.
        v[1] = A > 0.0 ? v[0] / A * 1000.0 : 0.0;
        v[2] = v[0] / dts;
    }
}

void Reservoir::BufferOutputRow(long year, long month, long day, long hour)
{
    // Three leading values and three units for each of nine terms make 30; up to nine
    // concentrations follow. A new term would shift these positions.
    double values[30 + 9];
    values[0] = VolumeToLevel(storedVolume);
    values[1] = balance[0];
    values[2] = storedVolume;
    std::copy(balance + 1, balance + 1 + 3 * TermCount, values + 3);
    std::copy(concentrations + 1, concentrations + 1 + tracerCount, values + 30);
    output.Add(year, month, day, hour, values, 30 + tracerCount, *log);
}

void Reservoir::FlushToDisk(int flag) { output.Flush(flag, *log); }
