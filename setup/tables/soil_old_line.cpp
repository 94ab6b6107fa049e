// Reading an old one-line soil entry: the lumped values, then van Genuchten parameters of one
// material for every layer, layers of equal thickness below a 5 cm top layer and a
// conductivity falling with depth.
#include <cctype>
#include <climits>
#include <cmath>
#include <new>

#include "framework/kelvo_error.h"
#include "framework/diagnostics_log.h"
#include "setup/tables/soil_block_keys.h"
#include "setup/tables/soil_entry.h"
#include "setup/tables/soil_messages.h"
#include "setup/tables/value_list_reader.h"

namespace {

constexpr double TopLayerThickness = 0.05;  // m
// Below this depth the conductivity stops falling and stays at the value of the layer above.
constexpr double MaxRecessionDepth = 2.0;   // m
constexpr std::size_t MaxNameLength = 199;

// Reads the items of one line in order; an item that is missing or not a number throws
// ValueListError naming it.
class LineItems {
public:
    // position points into the object's own copy of the line, so a copied LineItems would still
    // read from the text of the first one.
    explicit LineItems(const std::string& line) : text(line), position(text.c_str()) {}

    double Number(const char* what)
    {
        double value = 0.0;
        if (NextNumber(position, value) != ValueItem::Read) Unreadable(what);
        return value;
    }
    // The bounds are checked on the long before it is narrowed, so the cast to int keeps the
    // value.
    int Integer(const char* what, long lowest, long highest)
    {
        long value = 0;
        if (NextInteger(position, value) != ValueItem::Read || value < lowest || value > highest)
            Unreadable(what);
        return static_cast<int>(value);
    }
    std::string Word(const char* what)
    {
        while (std::isspace(static_cast<unsigned char>(*position))) ++position;
        const char* end = position;
        while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
        std::string word(position, end);
        // An empty word means that the line ended before this item.
        if (word.empty() || word.size() > MaxNameLength) Unreadable(what);
        position = end;
        return word;
    }

private:
    [[noreturn]] static void Unreadable(const char* what)
    {
        throw ValueListError(std::string("the value of ") + what + " could not be read");
    }
    // Must stay declared before position: members are initialised in this order, and position
    // takes its address from text.
    std::string text;
    const char* position;
};

}  // namespace

void SoilEntry::ReadOldSoilLine(DiagnosticsLog* log, const std::string& line, int modelVariant)
{
    // code goes in by reference, so a failure after the first item is reported with the code just
    // read from the line.
    ReadEntryOrFail(log, "FATAL: soil table code ", code, line, 30,
                    [&] { ReadOldLineValues(log, line, modelVariant); });
}

// The items have no keys and are told apart by position alone, so the order of the reads is the
// file format and must not change.
void SoilEntry::ReadOldLineValues(DiagnosticsLog* log, const std::string& line, int modelVariant)
{
    LineItems items(line);
    code = items.Integer("the code", INT_MIN, INT_MAX);
    name = items.Word("the name");
    FCap = items.Number("FCap");
    mSB = items.Number("mSB");
    ksat_topmodel = items.Number("ksat_topmodel");
    suction = items.Number("suction");
    FCapStep = (mSB - FCap) * 0.01;
    // Other model variants need only the lumped values; the entry then keeps its layer data as it
    // was and no tables are built.
    if (modelVariant != 2) return;

    method = items.Integer("the method", INT_MIN, INT_MAX);
    // SoilFatal throws from here, and the ReadEntryOrFail around this call catches that and adds
    // its closing entry with the text of the line.
    if (method != 1)
        SoilFatal(log,
                  "FATAL: error reading soil parameters for soil type " + std::to_string(code) +
                      ": only old method 1 (van-Genuchten Parameter) is supported in this version of "
                      "Kelvo.\nUse the new soil type table format instead.",
                  30);
    const double saturated = items.Number("theta_sat");
    const double residual = items.Number("theta_res");
    const double alphaValue = items.Number("alpha");
    const double nValue = items.Number("n");
    // Layers 1 and 2 are always written, so at least two are needed.
    LayerCount = items.Integer("the layer count (2 or more)", 2, MaxSoilLayers);

    const std::size_t size = static_cast<std::size_t>(LayerCount) + 1;
    thickness.assign(size, 0.0);
    ksat.assign(size, 0.0);
    theta_sat.assign(size, saturated);
    theta_res.assign(size, residual);
    alpha.assign(size, alphaValue);
    Par_n.assign(size, nValue);
    // Derives m as 1 - 1/n, so n = 1.25 gives 0.2; the test avoids a division by zero.
    Par_m.assign(size, nValue == 0.0 ? 0.0 : 1.0 - 1.0 / nValue);
    Par_tau.assign(size, 0.5);
    // The heat parameters count as not given, as in a block without them.
    DryHeatCapacity.assign(size, -1.0);
    DryDensity.assign(size, -1.0);
    DryThermalConduct.assign(size, -1.0);

    const double layerThickness = items.Number("the layer thickness");
    // Element 0 keeps the nominal thickness from the line; the layers themselves start at element
    // 1.
    thickness[0] = layerThickness;
    maxratio = items.Number("maxratio");
    KsatReduction = items.Number("KsatReduction");
    // A negative base raised to the fractional depths below would not give a number.
    if (KsatReduction < 0.0) throw ValueListError("the value of KsatReduction must not be negative");

    BuildLayerTables();

    // Layer 2 is the nominal thickness less the top layer, so this limit keeps it at least as
    // thick as layer 1.
    if (layerThickness < 2.0 * TopLayerThickness)
        SoilFatal(log,
                  "FATAL: \nerror soil type " + std::to_string(code) +
                      ":\nthickness of single layers (here " + LogNumber(layerThickness) +
                      " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer (here " +
                      LogNumber(TopLayerThickness) + " m)",
                  30);

    // Layers 1 and 2 together fill one nominal thickness: 0.3 m is split into 0.05 m and 0.25 m.
    thickness[1] = TopLayerThickness;
    thickness[2] = layerThickness - TopLayerThickness;
    for (int j = 3; j <= LayerCount; ++j) thickness[j] = layerThickness;
    // KsatReduction is a factor per metre, raised here to the depth of the middle of the top
    // layer, 0.025 m.
    ksat[1] = ksat_topmodel * std::pow(KsatReduction, TopLayerThickness / 2.0);
    ksat[2] =
        ksat_topmodel * std::pow(KsatReduction, TopLayerThickness + 0.5 * (thickness[2] - TopLayerThickness));
    for (int j = 3; j <= LayerCount; ++j) {
        // Depth of the middle of layer j, given that layers 1 and 2 share one nominal thickness.
        // With 0.3 m, layer 3 lies at 0.45 m and layer 8 at 1.95 m; layer 9 at 2.25 m is past the
        // limit and takes over the value of layer 8, which is why the loop must run downwards from
        // the top.
        const double depth = (j - 1.5) * layerThickness;
        ksat[j] = depth <= MaxRecessionDepth ? ksat_topmodel * std::pow(KsatReduction, depth) : ksat[j - 1];
    }
    TotalThickness = 0.0;
    // Starts at 1 to leave out the nominal value in element 0. Ten layers of 0.3 m add up to 2.7
    // m, since the first two count as one.
    for (int j = 1; j <= LayerCount; ++j) TotalThickness += thickness[j];
}
