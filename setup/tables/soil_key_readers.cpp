// The per-layer list, scalar and grain-size readers of a soil block.
#include <string>
#include <vector>

#include "framework/text_helpers.h"
#include "setup/tables/soil_block_keys.h"
#include "setup/tables/soil_entry.h"
#include "setup/tables/value_list_reader.h"

namespace {

// Shared by the readers below, so that an unreadable value is reported with its key in the same
// words.
[[noreturn]] void Unreadable(const char* key)
{
    throw ValueListError(std::string("the value of key \"") + key + "\" could not be read");
}

// Number of horizons of a "layers" value: its pieces between white space, ";" and ",".
int CountHorizons(const std::string& value)
{
    std::vector<std::string> pieces;
    Tokenize(value, " \t\n\r\v\f;,", pieces, false);
    int count = 0;
    // Tokenize may hand back empty pieces between neighbouring separators; counting them would
    // invent horizons.
    for (const std::string& piece : pieces)
        if (!piece.empty()) ++count;
    return count;
}

}  // namespace

// The first call for a block must be the one for "layers" with horizonCount below 1: it sets
// horizonCount and HorizonLayers, which later calls use to spread their values. For example, "2 3"
// gives HorizonLayers {5, 2, 3} and returns 5.
int SoilEntry::ReadLayerList(const std::string& text, const char* key, std::vector<double>* target,
                             int& horizonCount)
{
    const std::size_t start = FindBlockKey(text, key);
    if (start == std::string::npos) throw ValueListError(std::string("key \"") + key + "\" not found");
    const std::string value = BlockValueText(text, start);
    // Points into value, which therefore has to live as long as the reading goes on.
    const char* position = value.c_str();

    if (horizonCount < 1) {
        horizonCount = CountHorizons(value);
        if (horizonCount < 1) Unreadable(key);
        HorizonLayers.assign(static_cast<std::size_t>(horizonCount) + 1, 0);
        long total = 0;
        for (int h = 1; h <= horizonCount; ++h) {
            long layers = 0;
            // A horizon may have 0 layers; only the total has to reach 1. The limit on each number
            // also keeps the sum small.
            if (NextInteger(position, layers) != ValueItem::Read || layers < 0 || layers > MaxSoilLayers)
                Unreadable(key);
            HorizonLayers[h] = static_cast<int>(layers);
            total += layers;
        }
        if (total < 1 || total > MaxSoilLayers)
            throw ValueListError("the soil type must have 1 to " + std::to_string(MaxSoilLayers) +
                                 " layers, \"layers\" gives " + std::to_string(total));
        HorizonLayers[0] = static_cast<int>(total);
        return HorizonLayers[0];
    }

    // Guards the indexing below: HorizonLayers must have been sized for exactly this number of
    // horizons.
    if (!target || HorizonLayers.size() != static_cast<std::size_t>(horizonCount) + 1)
        throw ValueListError(std::string("no layers defined before key \"") + key + "\"");
    // Element 0 of HorizonLayers is the sum of the others, so the writes below fill the new array
    // exactly and element 1 exists for the copy into element 0.
    target->assign(static_cast<std::size_t>(HorizonLayers[0]) + 1, 0.0);
    double current = 0.0;
    bool anyRead = false;
    std::size_t layer = 1;
    for (int h = 1; h <= horizonCount; ++h) {
        double number = 0.0;
        const ValueItem item = NextNumber(position, number);
        // A list that ends early is accepted once one number was read: the remaining horizons
        // repeat the last one. With horizons of 2 and 3 layers, "0.1 0.4" gives 0.1 twice and 0.4
        // three times, while "0.1" alone fills all five.
        if (item == ValueItem::Unreadable || (item == ValueItem::Exhausted && !anyRead)) Unreadable(key);
        if (item == ValueItem::Read) {
            current = number;
            anyRead = true;
        }
        for (int i = 0; i < HorizonLayers[h]; ++i) (*target)[layer++] = current;
    }
    (*target)[0] = (*target)[1];
    return static_cast<int>(layer - 1);
}

bool SoilEntry::ReadScalarKey(const std::string& text, const char* key, double& target)
{
    const std::size_t start = FindBlockKey(text, key);
    if (start == std::string::npos) return false;
    const std::string value = BlockValueText(text, start);
    const char* position = value.c_str();
    // An absent key is no error, but a key that is present without a readable number throws, so a
    // damaged value is not mistaken for an omitted one.
    if (NextNumber(position, target) != ValueItem::Read) Unreadable(key);
    return true;
}

// Numbers are taken in the order of the array, and fewer than seven throw. Fractions read before
// the failure have by then replaced the old ones.
void SoilEntry::ReadGrainSizeDist(const std::string& text)
{
    const char* key = "GrainSizeDist";
    const std::size_t start = FindBlockKey(text, key);
    if (start == std::string::npos) throw ValueListError(std::string("key \"") + key + "\" not found");
    const std::string value = BlockValueText(text, start);
    const char* position = value.c_str();
    for (double& fraction : GrainSizeDist)
        if (NextNumber(position, fraction) != ValueItem::Read) Unreadable(key);
}
