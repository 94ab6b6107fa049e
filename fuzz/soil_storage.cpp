// libFuzzer target: the input is a storage content file read for the soil model's section
// "[unsatzon_model]" into two subbasins (3 zones and 1 zone) and one tracer. Any end other
// than a return or a KelvoError is a finding.
#include <cstdint>
#include <vector>

#include "control_file_input.h"
#include "soil/soil_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_soil_storage.xml", [](ModelObject& reader) {
        SubbasinParameters p;
        p.code = {0, 1, 2};
        p.kelsqd = {0.0, 90.0, 180.0};
        p.kelsqi = {0.0, 300.0, 600.0};
        p.channelDensity = {0.0, 1.0, 0.5};
        p.kelsqlat = {0.0, 0.0, 0.002};
        p.maxBaseflow = {0.0, 2.0, 2.0};
        p.SnowRunoff_fraction = {0.0, 0.3, 0.0};
        const std::vector<double> lastFlowTimeZone = {0.0, 3.0, 1.0};
        const int tracers = 1;
        SoilZoneRecords qd(tracers + 1), qi(tracers + 1);
        std::vector<std::vector<double>> qddData(tracers + 1, std::vector<double>(3)), qiiData = qddData;
        std::vector<double*> qdd, qii;
        for (int t = 0; t <= tracers; ++t) {
            for (SoilZoneRecords* records : {&qd, &qi}) {
                (*records)[t].resize(3);
                for (int i = 1; i <= 2; ++i) (*records)[t][i].assign(static_cast<std::size_t>(lastFlowTimeZone[i]) + 1, {});
            }
            qdd.push_back(qddData[t].data());
            qii.push_back(qiiData[t].data());
        }
        ReadSoilStorageSection(reader, reader.ControlFile, "fuzz_soil_storage", p, 2, lastFlowTimeZone, qd, qi, qdd, qii);
    });
}
