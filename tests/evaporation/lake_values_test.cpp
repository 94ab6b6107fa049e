// The open-water values of [lake_model]: an albedo is a share of the radiation and the
// roughness length is above 0; the bounds themselves are valid.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "evaporation/et_section.h"
#include "framework/model_object.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace lake_values_test {

namespace {

using kelvotest::ErrorCodeOf;

struct LakeCase {
    const char* albedo;
    const char* z0;
    int code;             // 0: accepted
    const char* message;  // a part of the refusal
};

// Reads [lake_model] with the lake on, initialization method 1 and the two values, and checks it.
int ReadAndCheck(const LakeCase& c, std::string& console)
{
    kelvotest::LogCapture capture;
    std::string text = std::string("[lake_model]\n1 on\n1 method\n") + c.albedo + " albedo\n" + c.z0 + " z0\n0\n";
    ModelObject reader;
    reader.log = &capture.log;
    reader.ModuleName = "evapotranspiration";
    reader.ControlFile = fmemopen(text.data(), text.size(), "r");
    const int code = ErrorCodeOf([&] {
        reader.FindSection("[lake_model]", true);
        LakeSettings lake;
        ReadLakeValues(reader, false, lake);
        CheckLakeValues(reader, "[lake_model]", lake);
    });
    std::fclose(reader.ControlFile);
    console = capture.Console();
    return code;
}

}  // namespace

TEST(LakeValues, AlbedoIsAShareAndTheRoughnessAboveZero)
{
    const LakeCase cases[] = {
        {"0.08", "0.001", 0, ""},
        {"0", "0.001", 0, ""},
        {"1", "1e-9", 0, ""},
        {"1.5", "0.001", 17, "[lake_model]: 1.5 is out of range for Albedo_OpenWater (0 to 1)"},
        {"-0.1", "0.001", 17, "-0.1 is out of range for Albedo_OpenWater (0 to 1)"},
        {"8", "0.001", 17, "8 is out of range for Albedo_OpenWater"},
        {"0.08", "0", 17, "z0_OpenWater must be above 0, read: 0"},
    };
    for (const LakeCase& c : cases) {
        std::string console;
        EXPECT_EQ(ReadAndCheck(c, console), c.code) << c.albedo << " " << c.z0 << "\n" << console;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.albedo << " " << c.z0 << "\n" << console;
    }
}

}  // namespace lake_values_test
}  // namespace
