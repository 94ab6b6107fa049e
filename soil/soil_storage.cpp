// The soil model's section "[unsatzon_model]" of the storage content file: per subbasin the
// parameters the stored state depends on, the flow-time zone records and the outflows of the
// two linear storages. Zone records live on process 0 between steps (the other processes hold
// zeros), so a section is valid for any number of processes. Water pumped for irrigation
// beyond a subbasin's base flow and still owed closes the section when there is any.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/integer_reading.h"
#include "framework/owed_water.h"
#include "framework/text_form.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"
#include "soil/soil_storage.h"
#include "soil/soil_module.h"

namespace {

// Exit codes handed to Fatal: this one when the storage file cannot be opened, the next one when
// its content does not fit this run.
constexpr int StorageFileMissing = 64;
constexpr int StorageMismatch = 71;
// Longest piece fgets takes at once in the search for the section; the buffer adds one place for
// the terminating zero. A longer line arrives in several pieces, which the search goes through one
// after the other.
constexpr int LineLength = 1200;
// Writer and reader pass this same constant, so the closing lines of the section carry one label
// on both sides.
constexpr const char* OwedBaseflowLabel =
    "(water pumped for irrigation owed by the base flow [mm over the subbasin], subbasins 1..";

using File = FilePointer;

}  // namespace

// Writes the section in exactly the order in which ReadSoilStorageSection consumes it: subbasin
// count, codes, six parameter lines, tracer count, then per tracer and subbasin the zone records
// followed by the two outflows. A line added, dropped or moved here needs the same change there. A
// failed write is logged as a warning and the run goes on.
void SoilModule::WriteStorageContent(bool append)
{
    const std::string name = OutputPath(this, InitialStateDirectory, DefaultOutputDirectory, storageFileName);
    FILE* file = std::fopen(name.c_str(), append && mpiRank == 0 ? "a" : "w");
    bool written = file != nullptr;
    if (file) {
        const SubbasinParameters& p = parameters.subbasins;
        // Index 0 of the zone records is the water itself, so m is the highest tracer index: three
        // outer entries give m = 2, and the loops over t run from 0 to m.
        const int n = subbasinCount, m = static_cast<int>(zoneFZT_QD.size()) - 1;
        std::fprintf(file, "[unsatzon_model]\n%d (number of subasins)\n", n);
        for (int i = 1; i <= n; ++i) std::fprintf(file, "%.0f\t", static_cast<double>(p.code[i]));
        std::fputs("(code)\n", file);
        const struct {
            const std::vector<double>* values;
            const char* label;
        } lines[] = {{&p.kelsqd, "(kelsqd in min)\n"},
                     {&p.kelsqi, "(kelsqi in min)\n"},
                     {&p.channelDensity, "(drainage density)\n"},
                     {&p.kelsqlat, "(inverse recession constant for baseflow [needed when using no groundwater model])\n"},
                     {&p.maxBaseflow, "(max. baseflow [needed when using no groundwater model])\n"},
                     {&p.SnowRunoff_fraction, "(surface runoff fraction of snowmelt)\n"}};
        for (const auto& line : lines) {
            // %g keeps six significant digits, so a parameter does not come back exactly:
            // 12.3456789 is written as 12.3457, a relative difference of about 1.7e-6. The
            // tolerance in checkValue allows for this rounding.
            for (int i = 1; i <= n; ++i) std::fprintf(file, "%g ", (*line.values)[i]);
            std::fputs(line.label, file);
        }
        std::fprintf(file, "%d (number of tracers)\n", m);
        for (int t = 0; t <= m; ++t) {
            std::fprintf(file, "%d (0=runoff, 1...9 = tracers)\n", t);
            for (int i = 1; i <= n; ++i) {
                // Zone 0 is not stored. With K = 0 the subbasin gets its heading line and the two
                // outflows but no records.
                const int K = static_cast<int>(lastFlowTimeZone[i]);
                std::fprintf(file, "%d %d (zone %d and maxzeit)\n", i, K, i);
                for (int k = 1; k <= K; ++k) {
                    const ZoneRecord& d = zoneFZT_QD[t][i][k];
                    const ZoneRecord& q = zoneFZT_QI[t][i][k];
                    // 17 significant digits bring a double back unchanged, so the state, unlike
                    // the parameters above, survives the text form without rounding.
                    std::fprintf(file, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                                 d.n, d.sx, d.zoneCode, d.rel, d.RelCellSum);
                    std::fprintf(file, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                                 q.n, q.sx, q.zoneCode, q.rel, q.RelCellSum);
                }
                // The outflow arrays may hold fewer tracers than the zone records. A zero is then
                // written in their place, so that the section has the same lines for each tracer.
                const double qdd = t < static_cast<int>(QDd.size()) ? QDd[t][i] : 0.0;
                const double qii = t < static_cast<int>(QIi.size()) ? QIi[t][i] : 0.0;
                std::fprintf(file, "%.17g (QDd[%d][%d])\n%.17g (QIi[%d][%d])\n", qdd, t, i, qii, t, i);
            }
        }
        WriteOwedWater(file, OwedBaseflowLabel, baseflowOwed.data(), n);
        std::fputs("\n", file);
        // The error flag has to be read while the file is still open. fclose writes out what is
        // still buffered and can fail itself, so its result counts too; it stands first in the
        // condition because it must run even after an earlier error.
        written = !std::ferror(file);
        written = std::fclose(file) == 0 && written;
    }
    if (!written && log)
        *log << "WARNING: couldn't write the storage content file \"" << name
             << "\" (soil model section); the next run cannot start warm from it" << "[end-entry]";
}

// Restores the state in the order it was written: first the section, then the owed water, which is
// read from the place where the section's reader stopped.
void SoilModule::ReadStorageContent()
{
    const std::string name = WithDefaultPath(this, InitialStateDirectory, storageFileName);
    File file(std::fopen(name.c_str(), "rt"));
    if (!file) Fatal("FATAL: error opening storage content file " + name, StorageFileMissing);
    RefuseUnreadableText(*this, file.get(), "the storage content file " + name, StorageMismatch);
    ReadSoilStorageSection(*this, file.get(), name, parameters.subbasins, subbasinCount, lastFlowTimeZone, zoneFZT_QD,
                           zoneFZT_QI, QDd, QIi);
    ReadOwedWater(*this, file.get(), name, OwedBaseflowLabel, "base flow owed", baseflowOwed.data(), subbasinCount);
}

void ReadSoilStorageSection(const MemoryHandling& reporter, std::FILE* f, const std::string& name,
                            const SubbasinParameters& p, int n, const std::vector<double>& lastFlowTimeZone,
                            SoilZoneRecords& zoneFZT_QD, SoilZoneRecords& zoneFZT_QI,
                            std::vector<double*>& QDd, std::vector<double*>& QIi)
{
    // The callers go on without testing a result, so the reading relies on Fatal not returning.
    auto mismatch = [&](const std::string& key, const std::string& control, const std::string& stored) {
        reporter.Fatal("FATAL: error in storage file content reading " + key +
                           ":\nvalue in actual control is:   " + control + "\nbut value in storage file is: " +
                           stored + "\nKelvo throws...",
                       StorageMismatch);
    };
    auto finite = [&](const std::string& key, const ValueRange& range = ValueRange::Finite()) {
        return ReadRangedValue(reporter.log, f, StoragePlace("[unsatzon_model]"), key, range, StorageMismatch);
    };
    // Reads a whole number that must equal this run's value exactly. An empty token means there
    // was nothing to read and is reported as "no number".
    auto readInteger = [&](const char* key, int control) {
        int stored = 0;
        std::string token;
        if (!ReadWholeInt(f, stored, token)) mismatch(key, std::to_string(control), token.empty() ? "no number" : token);
        if (stored != control) mismatch(key, std::to_string(control), std::to_string(stored));
    };
    auto checkValue = [&](double control, const char* key) {
        const double stored = finite(key);
        // The difference is taken relative to the stored value: 12.3457 in the file accepts a
        // control value of 12.3456789. A stored 0 cannot be a divisor and asks for a control value
        // of exactly 0. The negated comparison makes a NaN count as a mismatch.
        const bool differs =
            stored != 0.0 ? !(std::fabs((stored - control) / stored) <= 1e-5) : control != 0.0;
        if (differs) mismatch(key, LogNumber(control), LogNumber(stored));
    };

    char line[LineLength + 1];
    // The name is looked for anywhere in a line. When the loop ends with a match, the next read
    // starts at the subbasin count.
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::strstr(line, "unsatzon_model") != nullptr;
    if (!found) reporter.Fatal("FATAL: error locking for the section [unsatzon_model] in " + name, StorageMismatch);

    const int m = static_cast<int>(zoneFZT_QD.size()) - 1;
    readInteger("number of subbasins", n);
    // Passes the label in brackets behind the numbers; without it the next read would meet text
    // instead of a number.
    SkipRestOfLine(f);
    for (int i = 1; i <= n; ++i) readInteger("subbasin code", p.code[i]);
    SkipRestOfLine(f);
    // The order must be that of the lines in WriteStorageContent, since the values are told apart
    // by position alone. The keys serve the messages.
    const struct {
        const std::vector<double>* values;
        const char* key;
    } lines[] = {{&p.kelsqd, "m"},       {&p.kelsqi, "kelsqi"}, {&p.channelDensity, "flussdichte"},
                 {&p.kelsqlat, "kelsqlat"}, {&p.maxBaseflow, "Q0"}, {&p.SnowRunoff_fraction, "SR_Anteil"}};
    for (const auto& l : lines) {
        for (int i = 1; i <= n; ++i) checkValue((*l.values)[i], l.key);
        SkipRestOfLine(f);
    }
    readInteger("number of tracers", m);
    SkipRestOfLine(f);
    for (int t = 0; t <= m; ++t) {
        readInteger("actual tracers(0=runoff)", t);
        SkipRestOfLine(f);
        for (int i = 1; i <= n; ++i) {
            const int K = static_cast<int>(lastFlowTimeZone[i]);
            readInteger("actual zone", i);
            // The stored number of zones must match before the records are read, because the loop
            // below runs to this run's K and would otherwise take outflow lines for records or the
            // reverse.
            readInteger("maxzeit of actual subbasin", K);
            SkipRestOfLine(f);
            for (int k = 1; k <= K; ++k)
                for (SoilZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI}) {
                    // Values go straight into the live records, so a mismatch found further down
                    // leaves the earlier ones already replaced.
                    ZoneRecord& z = (*records)[t][i][k];
                    const std::string zone = "zone " + std::to_string(k) + " of subbasin " + std::to_string(i);
                    for (double* value : {&z.n, &z.sx, &z.zoneCode, &z.rel, &z.RelCellSum}) *value = finite(zone);
                    SkipRestOfLine(f);
                }
            // The storages of the water (tracer 0) are not negative; a tracer's values are any
            // finite numbers, as its initial concentrations may be.
            const ValueRange storage = t == 0 ? ValueRange::NonNegative() : ValueRange::Finite();
            const double qdd = finite("QDd of subbasin " + std::to_string(i), storage);
            SkipRestOfLine(f);
            const double qii = finite("QIi of subbasin " + std::to_string(i), storage);
            SkipRestOfLine(f);
            // Both outflows have been read by now even if the tracer has no place for them, which
            // keeps the file position right. QIi must have as many tracers as QDd, whose size
            // decides for both.
            if (t < static_cast<int>(QDd.size())) {
                QDd[t][i] = qdd;
                QIi[t][i] = qii;
            }
        }
    }
}
