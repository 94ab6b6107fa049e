// Reading "[snow_model]": one value per line, the rest of each line comment; the parameters of
// the energy-balance and slide methods with their bounds.
#include "snow/snow_section.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"

namespace {

// Room for 1200 characters and the terminator; the width in "%1200s" of FirstWordOfLine has to
// change along with it.
constexpr int TextCapacity = 1201;
constexpr int MissingExtraParameters = 404;
constexpr int DepositionSlopeBounds = 405;
constexpr int DepositionFactorBounds = 406;
constexpr int SlideSlopeBounds = 407;
// Shared by slideMassFrac, LWINcorr and LWOUTcorr, so only the log message tells which of the
// three was out of range.
constexpr int FractionBounds = 408;
constexpr const char* SnowSectionName = "[snow_model]";  // its keys in the table of documented ranges

// Takes values from the control file one after another, so the order of the calls has to match the
// order of the lines. It owns neither the model object nor the log; both must outlive it, and the
// log may be null.
class SectionReader {
public:
    SectionReader(ModelObject& reader, DiagnosticsLog* log) : object(reader), log(log) {}

    // The format must fit the type behind target, since the void pointer hides it from the
    // compiler: "%lf" for a double, "%s" for a character buffer.
    void Value(const char* format, void* target, const char* key)
    {
        const std::string prompt = std::string(key) + " for ";
        object.ReadParameter(object.ControlFile, format, target, prompt.c_str(), object.lineBuffer1);
    }
    void Integer(int& target, const char* key)
    {
        const std::string prompt = std::string(key) + " for ";
        target = static_cast<int>(object.ReadInteger(object.ControlFile, prompt.c_str(), object.lineBuffer1));
    }
    void Real(double& target, const char* key) { Value("%lf", &target, key); }
    // A value with its range of the table of documented ranges.
    void Documented(double& target, const char* key)
    {
        Real(target, key);
        // The key serves as prompt and as lookup name, so it must be spelled as in the table of
        // documented ranges.
        object.CheckSectionValue(key, target, DocumentedKeyRange(SnowSectionName, key));
    }
    // Takes two entries, first the file name and then the write code, whereas Statistic gets its
    // name and code from a single read.
    void Grid(SnowGridOutput& output, const char* nameKey, const char* codeKey)
    {
        char name[TextCapacity] = {};
        Value("%s", name, nameKey);
        output.fileName = name;
        Integer(output.writeCode, codeKey);
    }
    void Statistic(SnowStatisticOutput& output, const char* key)
    {
        char name[TextCapacity] = {};
        const std::string prompt = std::string(key) + " for ";
        object.ReadParameterPair(object.ControlFile, "%s%d", name, &output.code, prompt.c_str(),
                                 object.lineBuffer1);
        output.fileName = name;
    }
    // A whole line whose first word is the file name; a line of fewer than 3 characters
    // (its line end included) means the parameters of methods 5..14 are missing.
    void FirstWordOfLine(std::string& target)
    {
        // Needs the file position at the start of a line, because it reads with fgets and not
        // through ReadParameter.
        char line[TextCapacity] = {};
        // The order of the tests matters: fgets needs an open file, and strlen needs a line that
        // was read. A blank line has length 1, or 2 with a carriage return, and so counts as
        // missing.
        if (!object.ControlFile || !std::fgets(line, TextCapacity, object.ControlFile) ||
            std::strlen(line) < 3)
            Fail("FATAL: cannot read additional parameters for snow model methods 5 to 11 from " +
                     object.ControlFileName,
                 MissingExtraParameters);
        char word[TextCapacity] = {};
        // A line of blanks can pass the length test yet hold no word; the file name then becomes
        // empty and reading goes on.
        if (std::sscanf(line, "%1200s", word) != 1) word[0] = '\0';
        target = word;
    }
    // Logs the message with the value appended and throws the given code when the range does not
    // admit it. The target already holds the rejected value by then, and without a log the
    // exception is the only sign.
    void Bounded(double& target, const char* key, const ValueRange& range, const char* message, int code)
    {
        Real(target, key);
        if (range.Admits(target)) return;
        if (log) *log << message << target << "[end-entry]";
        throw KelvoError(code);
    }
    // The optional bare value of the scaling <key>; the rest of its line is skipped either way.
    void OptionalScaling(double& target, const char* key)
    {
        double value = 0.0;
        const bool read = object.ScanReal(object.ControlFile, value, key);
        // Runs whether or not a number was found, so the position moves past this line. At the end
        // of the file the buffer is emptied, so that no earlier text stays in it.
        if (object.ControlFile && !std::fgets(object.lineBuffer1, TextCapacity - 1, object.ControlFile))
            object.lineBuffer1[0] = '\0';
        // What is stored is the result of the check, not the raw number.
        if (read) {
            // A negative factor would turn melt into freezing.
            target = object.CheckSectionValue(key, value, DocumentedKeyRange(SnowSectionName, key));
            return;
        }
        // A missing value is no error here, unlike in FirstWordOfLine: the factor 1.0 leaves the
        // energy balance unscaled and a warning is logged.
        target = 1.0;
        // The literal is split after \xf6 because a hex escape takes in all hex digits that
        // follow, and the "a" of "ance" would be one.
        if (log)
            *log << "WARNING: \n------------- warning: -------------\n"
                 << "Could not read the optional parameter EnBalScaling (double),\n"
                 << "for snow melt methods with energy ba\xf6" "ance that will be used for scaling the energy "
                    "balance (i.e. affect melt rates)\n"
                 << "Setting default values of 1.0" << "[end-entry]";
    }

private:
    // Throws with or without a log. As it does not return, FirstWordOfLine can go on to use its
    // line without another test.
    [[noreturn]] void Fail(const std::string& message, int code)
    {
        if (log) *log << message << "[end-entry]";
        throw KelvoError(code);
    }

    ModelObject& object;
    DiagnosticsLog* log;
};

}  // namespace

// Fills s in the fixed order of the section's lines; adding, dropping or moving a call shifts
// every later value. An exception leaves s partly filled.
void ReadSnowSection(ModelObject& object, DiagnosticsLog* log, SnowSection& s)
{
    SectionReader in(object, log);
    in.Integer(s.method, "method");
    // Checked before anything else is read, because the method decides further down whether the
    // extended parameters follow.
    object.CheckSectionValue("method", s.method, ValueRange::Count(1, 14));
    // The list order is the file order. The first element spells out the pair type, which the bare
    // braces of the others cannot supply for deduction.
    for (const auto& [target, key] : {std::pair<double*, const char*>{&s.transzone, "transzone"}, {&s.T0R, "T0R"},
                                      {&s.T0, "T0"}, {&s.CWH, "CWH"}, {&s.CRFR, "CRFR"}, {&s.C0, "C0"},
                                      {&s.C1, "C1"}, {&s.C2, "C2"}, {&s.z0, "z0"}, {&s.RMFMIN, "RMFMIN"},
                                      {&s.RMFMAX, "RMFMAX"}, {&s.ALBsnow_min, "ALBsnow_min"},
                                      {&s.ALBsnow_max, "ALBsnow_max"}})
        in.Documented(*target, key);
    // The albedo falls from that of fresh snow to that of old snow as the snow ages.
    CheckOrdered(log, SectionPlace(object.SectionName()), "ALBsnow_min", s.ALBsnow_min, "ALBsnow_max",
                 s.ALBsnow_max, true, ModelObject::ControlFileErrorCode);
    in.Grid(s.rain, "Name of the rain-grid", "Writegrid of rain-grid");
    in.Statistic(s.rainStat, "Name of the rain statistics");
    in.Grid(s.snow, "Name of the snow grid", "Writegrid of the snow grid");
    in.Statistic(s.snowStat, "Name of the snow statistics");
    in.Grid(s.snowDays, "Name of the snowdays grid", "Writegrid of the snowdays grid");
    in.Statistic(s.snowDaysStat, "Name of the snowdays statistics");
    in.Grid(s.snowAge, "Name of the snow age grid", "Writegrid of the snow age grid");
    in.Statistic(s.snowAgeStat, "Name of the snow age statistics");
    // Albedo has a statistics entry but no grid entry.
    in.Statistic(s.albedoStat, "name of the albedo statistics");
    in.Grid(s.outflow, "Name of the snow outflow grid", "Writegrid of the snow outflow grid");
    in.Statistic(s.outflowStat, "Name of the snow outflow statistics");
    in.Grid(s.meltOnly, "Name of the snow melt only outflow grid", "Writegrid of the snow melt only outflow grid");
    in.Statistic(s.meltOnlyStat, "Name of the snow melt only outflow statistics");
    in.Grid(s.solid, "Name of the snow storage grids", "Writegrid of the snow storage grids");
    in.Grid(s.liquid, "Name of the liquid storage grids", "Writegrid of the liquid storage grids");
    // For the total storage the statistics come before the grid, the reverse of the other pairs;
    // the solid and liquid storages have no statistics.
    in.Statistic(s.totalStat, "Name of the total snow storage statistics");
    in.Grid(s.total, "name of the total snow storage grid", "Writegrid of the total snow storage grid");
    in.Integer(s.readgrid, "readgrid forr storage grids");
    object.CheckSectionValue("readgrid", s.readgrid, ValueRange::OneOf({0, 1}));
    // Methods 1 to 4 end here, and the members of s read below keep whatever the caller had in
    // them.
    if (s.method <= 4) return;

    // Read as a whole line instead of through Grid, so that a section ending after readgrid is
    // reported with code 404. The write code on the next line completes the pair.
    in.FirstWordOfLine(s.snowTemperature.fileName);
    in.Integer(s.snowTemperature.writeCode, "Writegrid of the snow pack temperature grid");
    in.Statistic(s.snowTemperatureStat, "Name of the snow pack temperature statistics");
    in.Grid(s.surfaceTemperature, "Name of the snow surface temperature grid",
            "Writegrid of the snow surface temperature grid");
    in.Statistic(s.surfaceTemperatureStat, "Name of the snow surface temperature statistics");
    in.Grid(s.inputMass, "Name of the input mass grid", "Writegrid of the input mass grid");
    in.Statistic(s.inputMassStat, "Name of the input mass statistics");
    in.Grid(s.mobileMass, "Name of the mobile mass grid", "Writegrid of the mobile mass grid");
    in.Statistic(s.mobileMassStat, "Name of the mobile mass statistics");
    in.Grid(s.deposition, "Name of the deposition grid", "Writegrid of the deposition grid");
    in.Statistic(s.depositionStat, "Name of the deposition statistics");
    // The spelled-out return type passes the reference on; a deduced one would copy the range at
    // each call.
    const auto documented = [](const char* key) -> const ValueRange& { return DocumentedKeyRange(SnowSectionName, key); };
    // Here the prompt text and the table key differ. The test uses the table's range while the
    // message carries its bounds as fixed text, so a changed range needs a changed message too.
    in.Bounded(s.maxDepositionSlope, "maximum slope for deposition", documented("maxDepositionSlope"),
               "FATAL: maxDepositionSlope not within parameter bounds of [0...90] Here: ", DepositionSlopeBounds);
    in.Bounded(s.maxDepositionFactor, "maximum deposition factor", documented("maxDepositionFactor"),
               "FATAL: maxDepositionFactor not within parameter bounds of (0...inf). Here: ", DepositionFactorBounds);
    in.Bounded(s.minSlideSlope, "minimum slope for slides", documented("minSlideSlope"),
               "FATAL: minSlideSlope not within parameter bounds of [0...90]. Here: ", SlideSlopeBounds);
    in.Bounded(s.slideMassFrac, "slide mass fraction", documented("slideMassFrac"),
               "FATAL: slideMassFrac not within parameter bounds of (0...1.0]. Here: ", FractionBounds);
    in.Bounded(s.LWINcorr, "incoming long wave radiation correction factor", documented("LWINcorr"),
               "FATAL: incoming long wave radiation correction factor LWINcorr not within parameter bounds of "
               "(0...3.0]. Here: ",
               FractionBounds);
    in.Bounded(s.LWOUTcorr, "outgoing long wave radiation correction factor", documented("LWOUTcorr"),
               "FATAL: outgoing long wave radiation correction factor LWOUTcorr not within parameter bounds of "
               "(0...3.0]. Here: ",
               FractionBounds);
    // Has to stay the last read: when the value is absent, the skip to the end of the line would
    // swallow an entry that followed.
    in.OptionalScaling(s.EnBalScaling, "EnBalScaling");
}
