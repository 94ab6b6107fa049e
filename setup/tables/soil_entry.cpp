// Reading a soil block: the keys of a soil type with their defaults, the layer tables and the
// recession of the conductivity with depth.
#include "setup/tables/soil_entry.h"
#include "framework/diagnostics_log.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <new>

#include "framework/kelvo_error.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"
#include "setup/tables/soil_block_keys.h"
#include "setup/tables/soil_messages.h"
#include "setup/tables/value_list_reader.h"

namespace {

constexpr std::size_t MaxNameLength = 199;
// 1000 mm per metre times 3600 s per hour: a value in mm/h divided by this is in m/s.
constexpr double MillimetresPerHourInMetresPerSecond = 3.6e6;
constexpr double GrainSizeTolerance = 0.0001;

bool IsNameEnd(char c)
{
    // The "{" ends a name as well, so "12 loam{" gives the name "loam". The end of the text counts
    // too, which stops the scan in a block without a brace.
    return c == '\0' || c == '{' || std::isspace(static_cast<unsigned char>(c));
}

}  // namespace

// The search for "MultipleHorizons" covers the whole block, since no other way of defining a soil
// is read here. The values are then read inside ReadEntryOrFail, which gets the same failure code
// 29 and the block text.
void SoilEntry::ReadSoilBlock(DiagnosticsLog* log, const std::string& blockText)
{
    if (blockText.find("MultipleHorizons") == std::string::npos)
        SoilFatal(log, "FATAL: soil table definition method unknown " + blockText, 29);
    ReadEntryOrFail(log, "FATAL: Soil table code ", code, blockText, 29,
                    [&] { ReadBlockValues(log, blockText); });
}

// The order of the steps matters. The layer count sizes the lists, the checked lists supply
// defaults for later keys, the remaining keys are checked in the units of the file, and only then
// are units converted and tables built. The recession comes last.
void SoilEntry::ReadBlockValues(DiagnosticsLog* log, const std::string& blockText)
{
    // Code and name stand before the "{".
    const char* position = blockText.c_str();
    long readCode = 0;
    // The range is tested on the long before it is narrowed, so a code too large for int is
    // refused and not cut down to another code.
    if (NextInteger(position, readCode) != ValueItem::Read || readCode < INT_MIN || readCode > INT_MAX)
        throw ValueListError("the soil type code could not be read");
    code = static_cast<int>(readCode);
    while (std::isspace(static_cast<unsigned char>(*position))) ++position;
    const char* nameEnd = position;
    while (!IsNameEnd(*nameEnd)) ++nameEnd;
    name.assign(position, nameEnd);
    if (name.empty() || name.size() > MaxNameLength)
        throw ValueListError("the name must be one word of 1 to 199 characters");
    const std::size_t brace = blockText.find('{');
    if (brace == std::string::npos) throw ValueListError("the block has no \"{\"");
    // Keys are looked up from the brace on, so the code and the name in front cannot be taken for
    // one.
    const std::string text = blockText.substr(brace);

    HorizonCount = -1;
    // "layers" comes first and without a target list, because its result sizes every list below.
    // HorizonCount is handed to each later list read as well.
    LayerCount = ReadLayerList(text, "layers", nullptr, HorizonCount);
    // Layers count from 1, so each list has a spare element 0. The assignment also drops values
    // left from an earlier block.
    const std::size_t size = static_cast<std::size_t>(LayerCount) + 1;
    for (std::vector<double>* list :
         {&thickness, &ksat, &theta_sat, &theta_res, &Par_m, &Par_n, &alpha, &Par_tau, &k_recession,
          &DryHeatCapacity, &DryDensity, &DryThermalConduct})
        list->assign(size, 0.0);

    ReadLayerList(text, "ksat", &ksat, HorizonCount);
    ReadLayerList(text, "theta_sat", &theta_sat, HorizonCount);
    ReadLayerList(text, "theta_res", &theta_res, HorizonCount);
    ReadLayerList(text, "alpha", &alpha, HorizonCount);
    ReadLayerList(text, "Par_n", &Par_n, HorizonCount);
    ReadLayerList(text, "thickness", &thickness, HorizonCount);
    // Has to come before the values are used: further down the first thickness becomes a default
    // and Par_n a divisor.
    CheckLayerValues();
    // One WARNING per soil type, for the first layer whose conductivity looks like another unit.
    for (int j = 1; j <= LayerCount; ++j)
        if (WarnUnusualConductivity(log, "[soil_table] soil type " + std::to_string(code) + " " + name,
                                    "ksat of layer " + std::to_string(j), ksat[j]))
            break;

    // The default is the thickness as written, before scaling. With a first layer of 0.1 and a
    // ThicknessScaling of 2 it stays 0.1 while the layer grows to 0.2.
    EvapMaxDepth = thickness[1];
    ReadScalarKey(text, "EvapMaxDepth", EvapMaxDepth);

    ThicknessScaling = 1.0;
    if (ReadScalarKey(text, "ThicknessScaling", ThicknessScaling) && ThicknessScaling != 1.0)
        WriteSoilLogEntry(log, "INFO: Soil layers for soil type " + std::to_string(code) +
                                   " will be scaled by a factor of " + LogNumber(ThicknessScaling));
    // The total adds up scaled thicknesses and leaves out element 0, which is no layer: 0.1 and
    // 0.2 with a factor of 2 give 0.6.
    TotalThickness = 0.0;
    for (int j = 0; j <= LayerCount; ++j) {
        thickness[j] *= ThicknessScaling;
        if (j > 0) TotalThickness += thickness[j];
    }

    // The order is sand, silt, clay and four stone fractions. The default adds up to 1.0, and the
    // tests below run only on a distribution given in the block.
    GrainSizeDist = {0.3333, 0.3333, 0.3334, 0.0, 0.0, 0.0, 0.0};
    if (HasBlockKey(text, "GrainSizeDist")) {
        ReadGrainSizeDist(text);
        const std::string where = "\nsoil type: " + std::to_string(code) + "\n" + blockText;
        if (GrainSizeDist[0] <= 0.0)
            SoilFatal(log, "FATAL: Grainsize distribution: fraction of sand must be > 0 " + where, 110);
        double sum = GrainSizeDist[0];
        for (std::size_t i = 1; i < GrainSizeDist.size(); ++i) {
            if (GrainSizeDist[i] < 0.0)
                SoilFatal(log,
                          "FATAL: Grainsize distribution: all grain size fractions must be >= 0 "
                          "(sand must be >0)" +
                              where,
                          110);
            sum += GrainSizeDist[i];
        }
        // The tolerance allows for rounding in the written fractions, but not for a coarse sum:
        // 0.33 three times gives 0.99 and fails.
        if (std::fabs(sum - 1.0) > GrainSizeTolerance)
            SoilFatal(log,
                      "FATAL: Grainsize distribution: sum of all fractions (sand, silt, clay, "
                      "stones1..4) must be 1.0\n soil type: " +
                          std::to_string(code) + "\n" + blockText,
                      110);
    }

    for (int i = 0; i < static_cast<int>(SU_PAR.size()); ++i) {
        // The number always has two digits, as in the table of known keys: 4 gives "SU_PAR04" and
        // 10 gives "SU_PAR10".
        const std::string key = (i < 10 ? "SU_PAR0" : "SU_PAR") + std::to_string(i);
        SU_PAR[i] = 0.0;
        ReadScalarKey(text, key.c_str(), SU_PAR[i]);
    }

    if (HasBlockKey(text, "Par_tau"))
        ReadLayerList(text, "Par_tau", &Par_tau, HorizonCount);
    else
        Par_tau.assign(size, 0.5);

    if (HasBlockKey(text, "k_recession")) {
        ReadLayerList(text, "k_recession", &k_recession, HorizonCount);
    } else {
        // A factor of 1 raised to any depth is 1, so without the key ApplyConductivityRecession
        // leaves ksat as it is.
        for (int j = 1; j <= LayerCount; ++j) k_recession[j] = 1.0;
    }

    PMacroThresh = 1000.0;
    ReadScalarKey(text, "PMacroThresh", PMacroThresh);
    MacroCapacity = 0.0;
    ReadScalarKey(text, "MacroCapacity", MacroCapacity);
    CapacityRedu = 1.0;
    ReadScalarKey(text, "CapacityRedu", CapacityRedu);
    MacroDepth = 1.0;
    ReadScalarKey(text, "MacroDepth", MacroDepth);

    const std::pair<const char*, std::vector<double>*> heatLists[] = {
        {"DryHeatCapacity", &DryHeatCapacity},
        {"DryDensity", &DryDensity},
        {"DryThermalConduct", &DryThermalConduct}};
    // The value -1 marks a list as not given, and CheckBlockValues lets negative values pass for
    // that reason. A 0 could not serve as the mark, because it is refused as a value.
    for (const auto& [key, list] : heatLists) {
        if (HasBlockKey(text, key))
            ReadLayerList(text, key, list, HorizonCount);
        else
            list->assign(size, -1.0);
    }
    // No default is set here, unlike for the keys around it: without the key the member keeps the
    // value it had before the block was read.
    ReadScalarKey(text, "KMinFrozenSoil", KMinFrozenSoil);

    maxratio = 1000.0;
    ReadScalarKey(text, "maxratio", maxratio);
    FCap = 25.0;
    ReadScalarKey(text, "FCap", FCap);
    mSB = 35.0;
    ReadScalarKey(text, "mSB", mSB);
    ksat_topmodel = 1e-5;
    ReadScalarKey(text, "ksat_topmodel", ksat_topmodel);
    suction = 300.0;
    ReadScalarKey(text, "suction", suction);
    // One hundredth of the span from FCap to mSB; the defaults 25 and 35 give 0.1.
    FCapStep = (mSB - FCap) * 0.01;

    if (HasBlockKey(text, "Par_m")) {
        ReadLayerList(text, "Par_m", &Par_m, HorizonCount);
    } else {
        // Derived from Par_n of the same layer: 2 gives 0.5 and 1.25 gives 0.2. The test for 0
        // avoids a division by zero, chiefly for the spare element 0.
        for (int j = 0; j <= LayerCount; ++j) Par_m[j] = Par_n[j] == 0.0 ? 0.0 : 1.0 - 1.0 / Par_n[j];
    }

    MaxInterflowDepth = 2.0;
    ReadScalarKey(text, "MaxInterflowDepth", MaxInterflowDepth);
    // Must stay ahead of the two divisions below, so that the ranges are applied to the numbers as
    // the user wrote them and a message shows those numbers.
    CheckBlockValues(log);

    // From mm/h to m/s: the default of 1000 becomes about 2.78e-4.
    PMacroThresh /= MillimetresPerHourInMetresPerSecond;
    MacroCapacity /= MillimetresPerHourInMetresPerSecond;
    // The tables are built before the recession changes ksat, so InitLayerTables finds the
    // conductivities as read. Swapping the two calls would show it the reduced ones.
    BuildLayerTables();
    if (HorizonCount > 0) ApplyConductivityRecession();
}

// Goes layer by layer and throws at the first value outside its documented range, so a message
// names one key and one layer.
void SoilEntry::CheckLayerValues() const
{
    const auto check = [](const char* key, const std::vector<double>& values, int layer) {
        const ValueRange& range = DocumentedKeyRange("[soil_table]", key);
        if (!range.Admits(values[layer]))
            throw ValueListError(OutOfRangeText(std::string(key) + " of layer " + std::to_string(layer), values[layer],
                                                range));
    };
    for (int j = 1; j <= LayerCount; ++j) {
        check("thickness", thickness, j);
        check("ksat", ksat, j);
        check("theta_sat", theta_sat, j);
        check("theta_res", theta_res, j);
        // Equal contents are refused too, as they would leave no span between them. Written as a
        // negation, the test also catches NaN.
        if (!(theta_res[j] < theta_sat[j]))
            throw ValueListError(OutOfRangeText("theta_res of layer " + std::to_string(j), ValueText(theta_res[j]),
                                                "< theta_sat (" + ValueText(theta_sat[j]) + ")"));
        check("alpha", alpha, j);
        check("Par_n", Par_n, j);
    }
}

// The keys read after the layer lists. Depths, capacities and rates are never negative; a
// scaling of the thicknesses and the recession of the conductivity with depth are above 0 (0
// would leave a layer without thickness or conductivity); the heat values are above 0 where
// given (a negative value: not given); the lumped description's percentages lie within 0..100.
// Conductivities that look like another unit get a WARNING, as ksat does.
void SoilEntry::CheckBlockValues(DiagnosticsLog* log) const
{
    // key: the key of the table of documented ranges, shown with the layer where given.
    const auto check = [](const char* key, double value, const std::string& layer = "") {
        // The range is looked up by the bare key, while the message adds the layer, as in "Par_m
        // of layer 2".
        const ValueRange& range = DocumentedKeyRange("[soil_table]", key);
        if (!range.Admits(value)) throw ValueListError(OutOfRangeText(key + layer, value, range));
    };
    for (int j = 1; j <= LayerCount; ++j) {
        const std::string layer = " of layer " + std::to_string(j);
        check("Par_m", Par_m[j], layer);
        // The factors are applied only when there are horizons, so without them the values are not
        // tested.
        if (HorizonCount > 0) check("k_recession", k_recession[j], layer);
        for (const auto& [key, list] : {std::pair<const char*, const std::vector<double>*>{"DryHeatCapacity", &DryHeatCapacity},
                                        {"DryDensity", &DryDensity},
                                        {"DryThermalConduct", &DryThermalConduct}})
            if ((*list)[j] >= 0.0 && !DocumentedKeyRange("[soil_table]", key).Admits((*list)[j]))
                throw ValueListError(OutOfRangeText(key + layer, ValueText(0.0), "> 0, or negative: not given"));
    }
    check("EvapMaxDepth", EvapMaxDepth);
    check("ThicknessScaling", ThicknessScaling);
    check("MaxInterflowDepth", MaxInterflowDepth);
    check("PMacroThresh", PMacroThresh);
    check("MacroCapacity", MacroCapacity);
    check("CapacityRedu", CapacityRedu);
    check("MacroDepth", MacroDepth);
    check("maxratio", maxratio);
    check("FCap", FCap);
    check("mSB", mSB);
    check("ksat_topmodel", ksat_topmodel);
    check("suction", suction);
    const std::string place = "[soil_table] soil type " + std::to_string(code) + " " + name;
    WarnUnusualConductivity(log, place, "ksat_topmodel", ksat_topmodel);
    // A negative KMinFrozenSoil is left out of the unit test.
    if (KMinFrozenSoil >= 0.0) WarnUnusualConductivity(log, place, "KMinFrozenSoil", KMinFrozenSoil);
}

// Sizes every table for the layers and the spare element 0 before InitLayerTables is called for
// each index. Assigning fresh elements clears whatever an earlier block left behind.
void SoilEntry::BuildLayerTables()
{
    ThetaTableSize = SoilTableSize;
    SuctionTableSize = SoilTableSize;
    const std::size_t size = static_cast<std::size_t>(LayerCount) + 1;
    for (std::vector<SoilCurveTable>* table : {&KrThetaTable, &KrTable, &ThetaTable, &SuctionTable})
        table->assign(size, SoilCurveTable{});
    for (std::vector<FallingTable>* curve : {&SuctionCurve, &KrCurve}) curve->assign(size, FallingTable{});
    for (int j = 0; j <= LayerCount; ++j) InitLayerTables(j);
    // The three freezing tables only get their size here, FreezingTableLength + 1 zeros for each
    // layer.
    const std::vector<double> unfilled(static_cast<std::size_t>(FreezingTableLength) + 1, 0.0);
    for (std::vector<std::vector<double>>* table :
         {&FrozenLiquidTable, &FrozenLiquidSlopeTable, &FreezingDepressionTable})
        table->assign(size, unfilled);
}

// Multiplies ksat of each layer by its k_recession raised to the depth of the layer's centre below
// the top of its horizon. Two layers of 0.2 m in one horizon with a factor of 0.5 have centres at
// 0.1 and 0.3 m, so their ksat is multiplied by about 0.93 and 0.81.
void SoilEntry::ApplyConductivityRecession()
{
    // Depths of the layer centres below the surface and below the top of their horizon, m.
    double surfaceDepth = 0.0;
    // Runs on across the horizons. The counts in HorizonLayers must therefore not add up to more
    // than LayerCount, as the index is not tested.
    int layer = 1;
    for (int h = 1; h <= HorizonCount; ++h) {
        double horizonDepth = 0.0;
        for (int i = 0; i < HorizonLayers[h]; ++i, ++layer) {
            // The distance from the centre above to this one, half of each layer. The first layer
            // starts at the surface and has only its own half.
            const double step =
                layer == 1 ? thickness[1] / 2.0 : (thickness[layer - 1] + thickness[layer]) / 2.0;
            surfaceDepth += step;
            // Each horizon starts again at half of its first layer, while surfaceDepth keeps
            // growing.
            horizonDepth += i == 0 ? thickness[layer] / 2.0 : step;
            // Leaves the whole function, not just the horizon: thicknesses are positive, so every
            // further centre lies deeper still. Those layers keep ksat as read, while a centre
            // exactly at the limit is still reduced.
            if (surfaceDepth > MaxInterflowDepth) return;
            ksat[layer] *= std::pow(k_recession[layer], horizonDepth);
        }
    }
}
