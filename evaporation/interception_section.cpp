// Reading of "[interception_model]".
#include "evaporation/interception_section.h"

#include <cstring>

#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr int UnsupportedMethod = 1161;

struct Prompts {
    const char* name;
    const char* writeCode;
    const char* statistics;
};

// The position in this table is the index into section.canopy, so its order fixes both the order
// of the lines read and the output each goes to.
constexpr Prompts SnowCanopyPrompts[CanopyOutputCount] = {
    {"name sub-canopy temperature grid for ", "write code sub-canopy temperature grid for ",
     "name sub-canopy stemperature statistics file for "},
    {"name sub-canopy relative humidity grid for ", "write code sub-canopy relative humidity grid for ",
     "name sub-canopy relative humidity statistics file for "},
    {"name sub-canopy shortwave radiation grid for ", "write code sub-canopy shortwave radiation grid for ",
     "name sub-canopy shortwave radiation statistics file for "},
    {"name sub-canopy windspeed grid for ", "write code sub-canopy windspeed grid for ",
     "name sub-canopy windspeed statistics file for "},
    {"name snow canopy load grid for ", "write code snow canopy load grid for ",
     "name snow canopy load statistics file for "},
    {"name snow canopy load grid for ", "write code snow canopy load grid for ",
     "name snow canopy load statistics file for "},
    {"name snow canopy load grid for ", "write code snow canopy load grid for ",
     "name snow canopy load statistics file for "},
    {"name snow canopy load grid for ", "write code snow canopy load grid for ",
     "name snow canopy load statistics file for "},
    {"name snow canopy unload (snow) grid for ", "write code snow canopy unload (snow) grid for ",
     "name snow canopy unload (snow) statistics file for "},
    {"name snow canopy liquid water output grid for ", "write code snow canopy liquid water output grid for ",
     "name snow canopy liquid water output statistics file for "},
};

// One set of prompts serves each energy balance output; which output a line belongs to follows
// only from its position in the section.
constexpr Prompts EnergyBalancePrompts = {"name canopy energy balance grid for ",
                                          "write code canopy energy balance grid for ",
                                          "name canopy energy balance output statistics file for "};

// Reads the section item by item through the ModelObject, whose control file and line buffer it
// shares. Each call takes the next item, so the order of the calls must match the order of the
// lines.
class SectionReader {
public:
    explicit SectionReader(ModelObject& reader) : reader(reader) {}

    std::string Text(const char* prompt)
    {
        char text[1201] = {};
        reader.ReadParameter(reader.ControlFile, "%s", text, prompt, reader.lineBuffer1);
        return text;
    }
    int Integer(const char* prompt)
    {
        int value = 0;
        value = static_cast<int>(reader.ReadInteger(reader.ControlFile, prompt, reader.lineBuffer1));
        return value;
    }
    double Real(const char* prompt)
    {
        double value = 0.0;
        reader.ReadParameter(reader.ControlFile, "%lf", &value, prompt, reader.lineBuffer1);
        return value;
    }
    void Statistics(InterceptionOutput& output, const char* prompt)
    {
        char text[1201] = {};
        int code = 0;
        // The file name and its code share one read, unlike the grid name and write code in
        // Triple, which take one each.
        reader.ReadParameterPair(reader.ControlFile, "%s%d", text, &code, prompt, reader.lineBuffer1);
        output.statisticsFile = text;
        output.statisticsCode = code;
    }
    // Grid name, write code, statistics: each output has its items in this order, and swapping two
    // calls would put values into the wrong fields.
    void Triple(InterceptionOutput& output, const Prompts& prompts)
    {
        output.gridFile = Text(prompts.name);
        output.writeCode = Integer(prompts.writeCode);
        Statistics(output, prompts.statistics);
    }

private:
    ModelObject& reader;
};

}  // namespace

// A list rather than a range, since numbers in between, such as 10, 13 or 20, are no methods and
// must be refused.
bool ValidInterceptionMethod(int method)
{
    for (const int valid : {1, 2, 11, 12, 21, 22, 31, 32})
        if (method == valid) return true;
    return false;
}

// Fills section in the order of the control file. The method decides how far the reading goes: 12
// stops after the readgrid line, 22 goes on to the canopy outputs and three parameters, and 32
// also reads the energy balance outputs.
void ReadInterceptionSection(ModelObject& reader, InterceptionSection& section)
{
    SectionReader read(reader);
    section.method = read.Integer(" method for ");
    // Checked before anything else is read, because the comparisons with 20 and 30 below rely on a
    // supported number; 25, for instance, would otherwise be read like 22.
    if (!ValidInterceptionMethod(section.method))
        reader.Fatal("FATAL: method " + std::to_string(section.method) +
                         " is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, 31, 32)",
                     UnsupportedMethod);
    read.Triple(section.throughfall, {"name outflow grid for ", "write code outflow grid for ",
                                      "name outflow statistics file for "});
    read.Triple(section.evaporation, {"name potential interception evaporation grid for ",
                                      "write code potential interception evaporation grid for ",
                                      "name potential interception statistics file for "});
    read.Triple(section.storage,
                {"name interception storage grid for ", "write code interception storage grid for ",
                 "name interception storage statistics file for "});
    section.maxWaterLayerThickness = reader.CheckSectionValue(
        "maximum water layer thickness", read.Real("parameter interception storage maximum water layer thickness for "),
        DocumentedKeyRange("[interception_model]", "maximum water layer thickness"));
    section.readGrid = read.Integer("readgrid parameter for ");
    // The value is already stored, so only the check counts here. InterceptionModule uses it as a
    // flag for a warm start, where 1 means that the state grids are read.
    reader.CheckSectionValue("readgrid parameter", section.readGrid, ValueRange::OneOf({0, 1}));
    // The same limits, 20 here and 30 below, set snowCanopy and canopyEnergyBalance in
    // InterceptionModule::Construct. They must stay equal, or the module would use outputs that
    // were not read.
    if (section.method <= 20) return;
    for (int i = 0; i < CanopyOutputCount; ++i) read.Triple(section.canopy[i], SnowCanopyPrompts[i]);
    section.minLeafAreaIndex = reader.CheckSectionValue(
        "minimum LAI", read.Real("minimum LAI value above which the snow canopy model will be started for"),
        ValueRange::NonNegative());
    section.minRoughnessLength = reader.CheckSectionValue(
        "minimum z0", read.Real("minimum z0 value above which the snow canopy model will be started for"),
        ValueRange::NonNegative());
    section.leafAreaIndexScale = reader.CheckSectionValue(
        "LAI scaling factor", read.Real("LAI scaling factor for the snow canopy model for"), ValueRange::NonNegative());
    if (section.method <= 30) return;
    for (InterceptionOutput& output : section.energyBalance) read.Triple(output, EnergyBalancePrompts);
}

