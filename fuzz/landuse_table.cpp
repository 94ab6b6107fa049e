// libFuzzer target: the input is a whole control file. The multilayer and land-use table
// readers read it as the start-up does, and when the land-use table is read whole, the
// parameter operations of each entry are queried on a few days and altitudes. Any end other
// than a return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "setup/tables/landuse_table.h"
#include "setup/tables/multilayer_landuse.h"

namespace {

void QueryEntry(LanduseEntry entry)
{
    for (const int day : {1, 59, 150, 300, 366}) {
        for (const double altitude : {0.0, 400.0, 2500.0}) {
            try {
                entry.LeafAreaIndexByJulianDay(nullptr, day, 1, 0, 0, altitude);
                entry.RootDepthByJulianDay(nullptr, day, 1, 0, 0, altitude);
                entry.CanopyResistanceByDate(nullptr, day % 31 + 1, day % 12 + 1, 2000, 1, altitude,
                                             0, 0);
                entry.InVegetationPeriod(nullptr, day, 1, 0, 0, altitude);
                entry.IsVegetationPeriodEnd(nullptr, day, 1, 0, 0, altitude);
                entry.NFactorByJulianDay(nullptr, day, 0, 0);
            } catch (const KelvoError&) {
            }
        }
    }
    try {
        entry.LimitPhenologyStart(1, 7, 2001);
    } catch (const KelvoError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    FILE* file = fmemopen(text.data(), text.size(), "r");
    if (!file) return 0;
    ModelObject reader;  // without a log: the messages are built but not written
    reader.ControlFile = file;
    try {
        MultilayerLanduseTable layers;
        ReadMultilayerLanduseTable(reader, 2, layers);
    } catch (const KelvoError&) {
    }
    try {
        LanduseTable table;
        const int count = ReadLanduseTable(reader, 2, table);
        for (int i = 1; i <= count; ++i) QueryEntry(table[i]);
    } catch (const KelvoError&) {
    }
    std::fclose(file);
    reader.ControlFile = nullptr;
    return 0;
}
