#pragma once
#include <cstddef>
#include <string>
#include <vector>

class DiagnosticsLog;
class ModelObject;

// A composite land use of stacked vegetation layers, each a code of the land-use table,
// with the extinction coefficient and LAI scale of its canopy. Entry 0 of a table is a
// header whose code is the number of entries.
class MultilayerLanduseEntry {
public:
    static constexpr std::size_t NameCapacity = 200;  // a name holds at most 199 characters

    // Fills the entry from its text (the lines from the first through the one with "}").
    // Without "Landuse_Layers" it fails with code 112, on any other fault with 110, each
    // after its FATAL entry.
    void ReadMultilayerBlock(DiagnosticsLog* log, const std::string& text);

    // The codes of the value of key, separated by commas: codes gets [0] = n and the n codes
    // in [1..n], count gets n. A piece without an integer is skipped; one whose integer does
    // not fit an int makes the entry unreadable (std::out_of_range).
    static void ReadLanduseLayers(const std::string& text, const char* key, std::vector<int>& codes,
                                  int& count);

    std::string name;                    // one word of at most NameCapacity - 1 characters
    int code = 0;                        // entry 0: number of entries
    std::vector<int> LanduseLayerCodes;  // [0] = n, [1..n] land-use codes, top layer first
    int LanduseLayerCount = 1;
    std::vector<int> InputLayerCodes;  // the layer codes as read
    int InputCode = 0;                 // the code as read
    double k_extinct = 0.3;            // extinction coefficient
    double LAI_scale = 10.0;           // leaf-area factor
};

// The multilayer land-use table; empty when the control file has no such section.
using MultilayerLanduseTable = std::vector<MultilayerLanduseEntry>;

// Reads the optional section "[multilayer_landuse]" of the reader's open control file into
// table (stored before the first entry is read). Every entry must have the layer count of
// the one before (else 111). ModelVariant is not used.
void ReadMultilayerLanduseTable(ModelObject& reader, int ModelVariant,
                                MultilayerLanduseTable& table);
