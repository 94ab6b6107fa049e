// Reading "[ice_firn]": the melt factors, albedo laws and linear reservoirs of the glaciers,
// the names of their grids and statistics, and the firn column, mass balance and volume-area
// parameters of the dynamic model, some on bare lines of several values.
#include "snow/glacier/glacier_section_reader.h"

#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "framework/calendar.h"
#include "framework/diagnostics_log.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"

namespace {

// Works through the section strictly in file order: each read takes the next value from the
// control file that the model object holds open, so the order of the calls is the file format and
// a swapped or added read shifts what follows. The method comes first, because it decides whether
// the lines shared by all methods are followed by the dynamic ones or by a snow melt statistic
// derived from the total's. A SectionReader does most of the reading and the object's range checks
// refuse bad values. Results go straight into the caller's GlacierSection, which may be partly
// filled when a read fails.
constexpr int GlacierError = 80;
// Bytes of a name buffer. The bare lines pass one less to fgets, which then stores at most 1199
// characters and the terminator, so lineBuffer1 must hold at least 1200 bytes.
constexpr int TextCapacity = 1201;
constexpr const char* FatalBox = "FATAL: \n------------- Fatal Error: -------------\n";
// Largest firn column (levels of the firn stack) and number of elevation bands per glacier.
constexpr long MaxFirnLevels = 1000;
constexpr long MaxElevationBands = 10000;
constexpr long CommonYear = 2001;  // a year of 365 days

// Refuses value of key outside its range of the table of documented ranges.
void Documented(ModelObject& object, const char* key, double value)
{
    // The key both finds the range and names the value in the check, so it must be spelled as in
    // the table of ranges.
    object.CheckSectionValue(key, value, DocumentedKeyRange("[ice_firn]", key));
}

// Keeps a reference only, so it must not outlive the model object. Its methods share the object's
// file position and overwrite lineBuffer1, so text needed later must be copied out of the buffer
// before the next read.
class SectionReader {
public:
    explicit SectionReader(ModelObject& reader) : object(reader) {}

    void Real(double& target, const char* prompt)
    {
        // The format writes a double through the pointer. No range is tested here; the callers do
        // that afterwards.
        object.ReadParameter(object.ControlFile, "%lf", &target, prompt, object.lineBuffer1);
    }
    void Grid(SnowGridOutput& target, const char* namePrompt, const char* codePrompt)
    {
        // Zeroed, so that it is a terminated string before anything is read into it. The name is
        // read before the write code, as two separate values.
        char name[TextCapacity] = {};
        object.ReadParameter(object.ControlFile, "%s", name, namePrompt, object.lineBuffer1);
        target.fileName = name;
        target.writeCode =
            static_cast<int>(object.ReadInteger(object.ControlFile, codePrompt, object.lineBuffer1));
    }
    void Statistic(SnowStatisticOutput& target, const char* prompt)
    {
        char name[TextCapacity] = {};
        // Unlike a grid, a statistic has its name and code read in one call under one prompt. The
        // code goes directly into the target, the name by way of the buffer.
        object.ReadParameterPair(object.ControlFile, "%s%d", name, &target.code, prompt, object.lineBuffer1);
        target.fileName = name;
    }
    // Reads a line of count bare numbers (read as ScanReals reads them, whole ones checked
    // by the caller) and skips its rest, so that a value missing on it is not taken from the
    // next one; too few values fail with 80.
    std::vector<double> BareLine(std::size_t count, const char* what, const char* failure)
    {
        std::vector<double> values(count);
        // Pointers into values, which must therefore keep its size until the scan is done.
        std::vector<double*> targets;
        for (double& value : values) targets.push_back(&value);
        // The file is tested first, since fgets must not be given a null stream.
        const bool line =
            object.ControlFile && std::fgets(object.lineBuffer1, TextCapacity - 1, object.ControlFile);
        // At the end of the file the scan is skipped, so an older line still in the buffer is not
        // taken for this one. Two numbers on a line that needs three also end in the fatal error.
        if (!line || object.ScanReals(object.lineBuffer1, targets, what) != static_cast<int>(count))
            object.Fatal(std::string(FatalBox) + failure, GlacierError);
        return values;
    }

private:
    ModelObject& object;
};

// The dynamic model's part of the section, defined after the section reader in the order its
// lines are read.
void ReadDynamicPart(SectionReader& in, ModelObject& object, DiagnosticsLog* log, GlacierSection& s);
void ReadNewGlacierParameters(ModelObject& object, DiagnosticsLog* log, GlacierSection& s);

}  // namespace

bool DynamicGlacierMethod(int method)
{
    // Both the check of the method and the choice of the lines to read rest on this test. A
    // further dynamic method must be admitted here, or it is refused as unknown.
    return method >= 11 && method <= 13;
}

// Has to run before ReadGlacierSection, which branches on s.method and does not read it itself.
void ReadGlacierMethod(ModelObject& object, GlacierSection& s)
{
    s.method =
        static_cast<int>(object.ReadInteger(object.ControlFile, "Glacier-Method for ", object.lineBuffer1));
    // Passes 1, 2, 11, 12 and 13; values between the two groups, such as 3 or 10, are refused like
    // 14.
    if (s.method != 1 && s.method != 2 && !DynamicGlacierMethod(s.method))
        object.Fatal(
            "FATAL: \n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for "
            "dynamic "
            "model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by radiation) or 13 "
            "(dynamic glaciers with T-Index for ice and firn and the melt method used for snow as in the "
            "snow "
            "model)",
            GlacierError);
}

void ReadGlacierSection(ModelObject& object, DiagnosticsLog* log, GlacierSection& s)
{
    SectionReader in(object);
    in.Real(s.DDFice, "DDFice  for ");
    in.Real(s.DDFfirn, "DDFfirn for ");
    in.Real(s.DDFsnow, "DDFsnow for ");
    // The ranges are tested once the whole group is read, so a missing line in the group is met
    // before a value out of range.
    Documented(object, "DDFice", s.DDFice);
    Documented(object, "DDFfirn", s.DDFfirn);
    Documented(object, "DDFsnow", s.DDFsnow);
    in.Real(s.MF, "MF  for ");
    in.Real(s.Aice_min, "Aice_min for ");
    in.Real(s.Aice_max, "Aice_max for ");
    in.Real(s.Asnow_min, "Asnow_min for ");
    in.Real(s.Asnow_max, "Asnow_max for ");
    // The first element spells out the pair type, from which the type of the whole list is
    // deduced; the others are then converted to it. The list copies the values, so it has to come
    // after the five reads.
    for (const auto& [key, value] : {std::pair<const char*, double>{"MF", s.MF}, {"Aice_min", s.Aice_min},
                                     {"Aice_max", s.Aice_max}, {"Asnow_min", s.Asnow_min}, {"Asnow_max", s.Asnow_max}})
        Documented(object, key, value);
    in.Real(s.kice_els, "kice_els for ");
    in.Real(s.kfirn_els, "kfirn_els ");
    in.Real(s.ksnow_els, "ksnow_els for ");
    Documented(object, "kice_els", s.kice_els);
    Documented(object, "kfirn_els", s.kfirn_els);
    Documented(object, "ksnow_els", s.ksnow_els);
    in.Real(s.initialIce, "initial Qice_els for ");
    in.Real(s.initialFirn, "initial Qfirn_els ");
    in.Real(s.initialSnow, "initial Qsnow_els for ");
    Documented(object, "initial Qice_els", s.initialIce);
    Documented(object, "initial Qfirn_els", s.initialFirn);
    Documented(object, "initial Qsnow_els", s.initialSnow);

    GlacierOutputs& out = s.outputs;
    in.Grid(out.firn, "name of the firn grid for ", "write code for firn grid for ");
    in.Statistic(s.firnStat, "name of the qfirn-statistic-file for ");
    in.Grid(out.ice, "name of the ice grid for ", "write code for ice grid for ");
    in.Statistic(s.iceStat, "name of the qice-statistic-file for ");
    // The last line common to static and dynamic methods.
    in.Statistic(s.totalStat, "name of the qglac-statistic-file for ");
    // The dynamic model names its own file for snow melt on ice, so it returns before the
    // derivation below and its total's name needs no ".".
    if (DynamicGlacierMethod(s.method)) {
        ReadDynamicPart(in, object, log, s);
        return;
    }
    // The snow melt on ice takes the total's code and its name with "_qsgl_" before the last
    // "."; the storage without glaciers stays off.
    const std::size_t dot = s.totalStat.fileName.rfind('.');
    // Without a "." the position is npos, and substr from there would throw std::out_of_range
    // instead of giving this message.
    if (dot == std::string::npos)
        object.Fatal(
            "FATAL: the name of the qglac-statistic-file " + s.totalStat.fileName +
                " needs a \".\" to derive the name of the statistics of snow melt on glaciers from it",
            GlacierError);
    // For example "qglac.stat" gives "qglac_qsgl_.stat", and "qglac.b1.stat" gives
    // "qglac.b1_qsgl_.stat", as only the last "." counts.
    s.snowOnIceStat.fileName =
        s.totalStat.fileName.substr(0, dot) + "_qsgl_" + s.totalStat.fileName.substr(dot);
    s.snowOnIceStat.code = s.totalStat.code;
}

namespace {

void ReadDynamicPart(SectionReader& in, ModelObject& object, DiagnosticsLog* log, GlacierSection& s)
{
    GlacierOutputs& out = s.outputs;
    in.Statistic(s.snowOnIceStat, "name of the qSnowOnGlac-statistic-file for ");
    s.readGrid = static_cast<int>(
        object.ReadInteger(object.ControlFile, "read grid parameter for glacier model ", object.lineBuffer1));
    const std::vector<double> firn = in.BareLine(3, "firn_levels, firn_base and deltafirnper100m",
                "Could not read the three parameters firn_levels (int),\nfirn_base (double), and "
                "deltafirnper100m "
                "(double)  \nfor dynamic glacier modelling ");
    // The firn levels size the firn stack.
    s.firn_levels = static_cast<int>(object.CheckSectionValue("firn_levels", firn[0], ValueRange::Count(1, MaxFirnLevels)));
    s.firn_base = firn[1];
    s.deltafirnper100m = firn[2];
    const std::vector<double> date = in.BareLine(2, "GMBEvalDay and GMBEvalMonth",
                "Could not read the two parameters GMBEvalDay (int 1...31)\nand GMBEvalMonth (int 1..12) for "
                "dynamic glacier modelling ");
    // The month stands second on the line but is checked first: the day's upper limit depends on
    // it, and MonthLength must get a month from 1 to 12.
    s.GMBEvalMonth = static_cast<int>(object.CheckSectionValue("GMBEvalMonth", date[1], ValueRange::Count(1, 12)));
    // A day of every year: 31 September would never come, 29 February only in leap years.
    s.GMBEvalDay = static_cast<int>(object.CheckSectionValue(
        ("GMBEvalDay of month " + std::to_string(s.GMBEvalMonth)).c_str(), date[0],
        ValueRange::Count(1, calendar::MonthLength(s.GMBEvalMonth, CommonYear))));
    const std::vector<double> volume = in.BareLine(4, "VAscaling, VAexponent, numElevBands and extraWeightFactorBand0",
                "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
                "extraWeightFactorBand0\nfor Volume-Area-Relation in dynamic glacier modelling ");
    s.VAscaling = volume[0];
    s.VAexponent = volume[1];
    // This first check only makes the cast below well defined. The real limits, 1 to 10000, are
    // tested further down: 20000 passes here and fails there.
    object.CheckSectionValue("numElevBands", volume[2], ValueRange::Count(INT_MIN, INT_MAX));
    s.numElevBands = static_cast<int>(volume[2]);
    s.extraWeightFactorBand0 = static_cast<int>(
        object.CheckSectionValue("extraWeightFactorBand0", volume[3], ValueRange::Count(0, INT_MAX)));
    Documented(object, "VAscaling", s.VAscaling);
    // The exponent has to be positive, a rule given here in code and not taken from the documented
    // ranges.
    object.CheckSectionValue("VAexponent", s.VAexponent, ValueRange::Positive());
    // Handles only counts that are too large. A count below 1 goes on to the next test, which has
    // its own message and ends with 80.
    if (s.numElevBands > MaxElevationBands)
        object.CheckSectionValue("numElevBands", s.numElevBands, ValueRange::Count(1, MaxElevationBands));
    if (s.numElevBands < 1)
        object.Fatal(
            "FATAL: the number of elevation bands of the glaciers (line 27 of [ice_firn]) must be at "
            "least 1, "
            "here: " +
                std::to_string(s.numElevBands),
            GlacierError);
    in.Grid(out.firnStack, "name of the firn stack for ", "write code for the firn stack in ");
    in.Statistic(s.firnStackStat, "name of the firn-statistic-file for ");
    in.Grid(out.balance, "name of the glacier mass balance grid for ",
            "write code for glacier mass balance grid in ");
    in.Grid(out.oldBalance, "name of the glacier mass balance grid (old reference) for ",
            "write code for glacier mass balance grid (old reference) in ");
    in.Statistic(s.balanceStat, "name of the glacier mass balance statistics file (1) for ");
    in.Statistic(s.balanceGlacierStat, "name of the glacier mass balance statistics file (2) for ");
    in.Real(s.debrisScaling,
            "global debris scaling factor (requirede when using a debris_on_glaciers grid) ");
    Documented(object, "debrisScaling", s.debrisScaling);
    in.Statistic(s.withoutGlacierStat, "name of the snow statistics for snow on glacier for ");
    // From here seven grids follow, each a name and then a write code, which makes fourteen reads
    // in fixed order.
    in.Grid(out.solid,
            "name of the snow storage grid (solid fraction of WE, glacierized fraction of cell) for ",
            "write code for snow storage grid (solid fraction of WE, glacierized fraction of cell) in ");
    in.Grid(out.liquid,
            "name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell) for ",
            "write code for snow storage grid (liquid fraction of WE, glacierized fraction of cell) in ");
    in.Grid(out.total, "name of the snow storage grid (total on glacierized fraction of cell) for ",
            "write code for snow storage grid (total on glacierized fraction of cell) in ");
    in.Grid(out.snowMelt,
            "name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for ",
            "write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in ");
    in.Grid(out.surfaceTemperature,
            "name of the snow surface temperature grid (incl. rain, total on glacierized fraction of cell) "
            "for ",
            "write code for snow surface temperature  (incl. rain, total on glacierized fraction of cell) "
            "in ");
    in.Grid(out.snowTemperature,
            "name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) for ",
            "write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) in ");
    in.Grid(out.sublimation,
            "name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) for ",
            "write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) in ");
    // Must stay the last read, as only the end of the section can leave out its line.
    ReadNewGlacierParameters(object, log, s);
}

// The optional last line of the dynamic model (a WARNING and the defaults when absent).
void ReadNewGlacierParameters(ModelObject& object, DiagnosticsLog* log, GlacierSection& s)
{
    // Read into locals, so that a line with just one number leaves both defaults in the section
    // untouched.
    double snowPack = 0.0, size = 0.0;
    // The file needs no null test here, because the bare lines read before would already have
    // failed without it.
    const bool line = std::fgets(object.lineBuffer1, TextCapacity - 1, object.ControlFile) != nullptr;
    if (line && object.ScanReals(object.lineBuffer1, {&snowPack, &size}, "maxSnowPackToCreateGlacier") == 2) {
        // Defaults replace only an incomplete line: two numbers of which one is out of range are
        // refused. Both are checked before either is stored.
        object.CheckSectionValue("maxSnowPackToCreateGlacier", snowPack, ValueRange::NonNegative());
        object.CheckSectionValue("relSizeNewGlacier", size, ValueRange::Fraction());
        s.maxSnowPackToCreateGlacier = snowPack;
        s.relSizeNewGlacier = size;
        return;
    }
    // Without a log only the warning is dropped. The defaults are not set here but come from the
    // initializers of GlacierSection, so the 1000 and 0.25 in this text must be changed together
    // with those.
    if (log)
        *log << "WARNING: \n------------- warning: -------------\n"
             << "Could not read the two optional parameters maxSnowPackToCreateGlacier (double),\n"
             << "and relSizeNewGlacier (double) for dynamic glacier modelling that will be used for creating "
                "new "
                "glaciers\n"
             << "Setting default values of 1000 and 0.25, i.e. 1000 mm SWE will rmain on a cell that is "
                "partly "
                "glacierized already, the rest is put into the glacier.\n"
             << "For cells with no existing glacier, the amount > 1000 will be used to create a glacier that "
                "encompasses 25% of the cell"
             << "[end-entry]";
}

}  // namespace
