// The radiation correction module on one process: its section and errors, the grids it
// registers, and its steps on small rasters compared with values computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "evaporation/radiation_correction.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "support/module_fixture.h"

namespace {
namespace radiation_correction_test {

namespace {

constexpr double Nodata = -9999.0;
constexpr double Pi = 3.14159265358979323846;
constexpr int Rows = 5, Cols = 5;

struct Section {
    int active = 1;
    int interval = 60;
    int method = 2;
    int writeCode = 0;  // of all three written grids
    double scaling = 1.0;
    int steps = 1;       // N
    int splittings = 4;  // S
    std::string Text() const
    {
        const std::string code = std::to_string(writeCode);
        return "[radiation_correction]\n" + std::to_string(active) + " active\n" + std::to_string(interval) +
               " minutes\n" + std::to_string(method) + " method\ntkorr.asc name\n" + code + " code\n" +
               std::to_string(scaling) + " scaling\nexkorr.asc name\n" + code + " code\nshape.asc name\n" + code +
               " code\n" + std::to_string(steps) + " steps\n" + std::to_string(splittings) + " splittings\n[end]\n";
    }
};

// A 5 x 5 raster of 100 m cells, cell (1,1) outside the catchment, at latitude 45 N on its
// reference meridian, with slope, aspect and temperature grids.
class RadiationTest : public ::testing::Test, public kelvotest::ModuleRaster {
protected:
    RadiationTest() : ModuleRaster({Rows, Cols})
    {
        zones->cells[1][1] = Nodata;
        settings.latitude = 45.0;
        settings.longitude = 15.0;
        settings.referenceMeridian = 15.0;
        settings.endYear = 2030;
        settings.endMonth = 1;
        settings.endDay = 1;
    }
    ~RadiationTest() override
    {
        if (module) module->DeleteModule();
    }

    // The module made from the control-file text; code receives its error code.
    RadiationCorrection& Make(const std::string& text, int& code)
    {
        WriteControlFile(text);
        module = std::make_unique<RadiationCorrection>(code, &capture.log, nullptr, 0, "radiation_correction", settings);
        return *module;
    }
    RadiationCorrection& Make(const Section& section)
    {
        int code = -1;
        RadiationCorrection& made = Make(section.Text(), code);
        EXPECT_EQ(code, 0) << capture.Console();
        return made;
    }

    double** GridOf(const char* identifier)
    {
        const int index = module->FindGrid(identifier, true);
        return index > 0 ? table.entries()[index].grid : nullptr;
    }

    // Expects value(r, c) at every catchment cell of the grid.
    template <typename Value>
    void ExpectCells(const char* identifier, Value value, double tolerance = 0.0)
    {
        double** grid = GridOf(identifier);
        ASSERT_NE(grid, nullptr) << identifier;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c) {
                if (zones->cells[r][c] == Nodata) continue;
                if (tolerance == 0.0)
                    EXPECT_EQ(grid[r][c], value(r, c)) << identifier << " at " << r << "," << c;
                else
                    EXPECT_NEAR(grid[r][c], value(r, c), tolerance) << identifier << " at " << r << "," << c;
            }
    }

    // A plane of slope and aspect in degrees on every cell, with elevations that match it.
    void Plane(double slopeDeg, double aspectDeg)
    {
        const double s = std::tan(slopeDeg * Pi / 180.0) * 100.0, a = aspectDeg * Pi / 180.0;
        slope.Fill(slopeDeg);
        aspect.Fill(aspectDeg);
        // Falls by s per cell along the aspect; north is row -1, east column +1.
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c)
                elevation.cells[r][c] = 2000.0 - s * ((Rows - r) * std::cos(a) + c * std::sin(a));
    }

    kelvotest::Grid& elevation = *Add("[elevation_model]", 1000.0, 2);
    kelvotest::Grid& slope = *Add("slope_angle", 0.0, 3);
    kelvotest::Grid& aspect = *Add("slope_aspect", 0.0, 4);
    kelvotest::Grid& temperature = *Add("temperature", 10.0, 5);
    std::unique_ptr<RadiationCorrection> module;
};

TEST_F(RadiationTest, SectionErrorsEndWithTheirCodes)
{
    struct Case {
        std::string text;
        int code;
        const char* message;
    };
    Section zeroSplittings;
    zeroSplittings.splittings = 0;
    Section inactive;
    inactive.active = 0;
    const Case cases[] = {
        {"[evapotranspiration]\n0\n60\n[end]\n", 17, "error in control file, [radiation_correction]; (EOF)not found!"},
        {zeroSplittings.Text(), 17, "[radiation_correction]: 0 is out of range for number of splittings (a whole number 1 to 100000)"},
        {"[radiation_correction]\n1\n60\n2\ntkorr.asc\n0\nnone\n", 17,
         "error in control file, scaling factor for Tkorr for ; radiation_correctionnot found!"},
        {inactive.Text(), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int code = -1;
        Make(c.text, code);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(capture.Console().find(c.message), std::string::npos) << capture.Console();
        EXPECT_EQ(module->ControlFile, nullptr);
    }
    // Without slope and aspect the active module cannot work: 33; the inactive one needs none.
    table.entries()[4].identifier = "aspect";
    int code = -1;
    Make(Section{}.Text(), code);
    EXPECT_EQ(code, 33);
    EXPECT_NE(capture.Console().find("slope_aspect not found in memory"), std::string::npos);
    Make(inactive.Text(), code);
    EXPECT_EQ(code, 0);
}

TEST_F(RadiationTest, UnknownMethodBecomesTwoWithAWarning)
{
    Section section;
    section.method = 7;
    RadiationCorrection& m = Make(section);
    EXPECT_EQ(m.method, 2);
    EXPECT_NE(capture.Console().find("radiation_correction: method of correction 7 is not one of 1 to 4"),
              std::string::npos)
        << capture.Console();
}

TEST_F(RadiationTest, GridsAreRegisteredAtFreeEntriesAndReleasedAtTheEnd)
{
    // Entry 6 free, 7 taken, 8 on free: the module never writes over entry 7.
    kelvotest::Grid other(Rows, Cols, 0.0);
    Put("other", other.cells, 7);
    Section section;
    section.interval = 1440;
    RadiationCorrection& m = Make(section);
    EXPECT_EQ(m.radiationCorrectionIndex, 6);
    EXPECT_EQ(m.shadowIndex, 8);
    EXPECT_EQ(m.IeffMaxIndex, 9);
    EXPECT_EQ(m.correctedTemperatureIndex, 10);
    EXPECT_EQ(m.temperatureNightIndex, 11);
    EXPECT_EQ(*table.entries()[7].identifier, "other");
    EXPECT_EQ(*table.entries()[11].fileName, "$$temperature_night$$");
    EXPECT_EQ(m.GetRadiationCorrectionGrid(), GridOf("radiation_correction"));
    // Nodata outside the catchment, 0 inside.
    EXPECT_EQ(GridOf("Shadow")[1][1], Nodata);
    EXPECT_EQ(GridOf("Ieff_max")[2][2], 0.0);
    m.DeleteModule();
    for (int i = 6; i <= 11; ++i)
        EXPECT_EQ(table.entries()[i].identifier.has_value(), i == 7) << i;
    module.reset();

    // Short steps of an active module use the temperature itself.
    RadiationCorrection& shortActive = Make(Section{});
    EXPECT_EQ(shortActive.temperatureNightIndex, 5);
    shortActive.DeleteModule();
    module.reset();

    // A switched-off module's interval decides nothing: it keeps its own night temperature
    // also with short steps, and has no correction grid.
    Section shortInactive;
    shortInactive.active = 0;
    RadiationCorrection& inactive = Make(shortInactive);
    ASSERT_GT(inactive.temperatureNightIndex, 5);
    EXPECT_EQ(*table.entries()[inactive.temperatureNightIndex].identifier, "temperature_night");
    EXPECT_EQ(inactive.GetRadiationCorrectionGrid(), nullptr);
    EXPECT_EQ(inactive.FindGrid("radiation_correction", true), 0);
}

TEST_F(RadiationTest, FullGridMemoryEndsWithCode12)
{
    struct Case {
        int freeEntries;
        const char* message;
    };
    // No entry for the factor; none for "Ieff_max", the third grid.
    const Case cases[] = {{0, "no free grid left 1000"}, {2, "no free grid in memory,(max. 1000)!"}};
    kelvotest::Grid other(Rows, Cols, 0.0);
    for (const Case& c : cases) {
        for (int i = 6; i <= 999; ++i) Put("taken" + std::to_string(i), other.cells, i);
        for (int i = 0; i < c.freeEntries; ++i) table.entries()[999 - i].identifier.reset();
        int code = -1;
        Make(Section{}.Text(), code);
        EXPECT_EQ(code, 12);
        EXPECT_NE(capture.Console().find(c.message), std::string::npos) << c.message;
        module->DeleteModule();
        module.reset();
    }
}

TEST_F(RadiationTest, FlatRasterInDaylightGetsFactorOneAndTheHorizontalSum)
{
    struct Case {
        int interval, splittings;
        long hour;
    };
    // An hour at noon, a morning hour with sunrise inside, and a whole day with its nights.
    const Case cases[] = {{60, 4, 12}, {60, 3, 6}, {1440, 24, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " min, S " << c.splittings << ", hour " << c.hour);
        Section section;
        section.interval = c.interval;
        section.splittings = c.splittings;
        RadiationCorrection& m = Make(section);
        m.RunTimeStep(c.hour, 21, 6, 2020);
        ASSERT_GT(m.horizontalReferenceSum, 0.0);
        ExpectCells("radiation_correction", [](int, int) { return 1.0; });
        ExpectCells("Ieff_max", [&](int, int) { return m.horizontalReferenceSum; });
        ExpectCells("Shadow", [](int, int) { return 0.0; });
        // A factor of 1 leaves the temperature as it is.
        ExpectCells("corr_temperature", [](int, int) { return 10.0; }, 1e-12);
        m.DeleteModule();
        module.reset();
    }
}

TEST_F(RadiationTest, StepsWithoutSunGiveFactorZeroAndTheTemperature)
{
    struct Case {
        double latitude;
        long hour, day, month;
    };
    // Two in the morning in June, and noon of the polar night at 80 N.
    const Case cases[] = {{45.0, 2, 21, 6}, {80.0, 12, 21, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latitude);
        settings.latitude = c.latitude;
        Plane(30.0, 180.0);
        RadiationCorrection& m = Make(Section{});
        m.RunTimeStep(c.hour, c.day, c.month, 2020);
        EXPECT_EQ(m.horizontalReferenceSum, 0.0);
        ExpectCells("radiation_correction", [](int, int) { return 0.0; });
        ExpectCells("Ieff_max", [](int, int) { return 0.0; });
        ExpectCells("corr_temperature", [](int, int) { return 10.0; });
        m.DeleteModule();
        module.reset();
    }
}

TEST_F(RadiationTest, SouthFacingSlopeGetsTheRatioOfIncidenceToZenithCosine)
{
    // One sub-interval of the hour before noon: the sun stands where the base places it at
    // 11:30; the factor is the dot product of sun vector and plane normal over cos(zenith),
    // computed here.
    Plane(30.0, 180.0);
    Section section;
    section.splittings = 1;
    section.method = 4;  // no shading: the plane is lit
    RadiationCorrection& m = Make(section);
    m.RunTimeStep(12, 15, 3, 2020);
    double azimuth = 0.0, elevation = 0.0;
    m.SunPosition(15, 3, azimuth, elevation, 45.0, 15.0, 11.5);
    const double zenith = m.pi / 2.0 - elevation;
    const double sun[3] = {std::sin(zenith) * std::cos(azimuth), std::sin(zenith) * std::sin(azimuth),
                           std::cos(zenith)};
    const double s = 30.0 * Pi / 180.0;
    const double normal[3] = {-std::sin(s), 0.0, std::cos(s)};  // tilted towards the south
    const double expected = (sun[0] * normal[0] + sun[1] * normal[1] + sun[2] * normal[2]) / sun[2];
    ASSERT_GT(expected, 1.2);
    ExpectCells("radiation_correction", [&](int, int) { return expected; }, 1e-9);
    // The corrected temperature rises by ln(factor) * scaling * 0.5 without sunshine grid.
    ExpectCells("corr_temperature", [&](int, int) { return 10.0 + std::log(expected) * 0.5; }, 1e-9);
    EXPECT_EQ(m.FindGrid("Shadow", true), m.shadowIndex);
    ExpectCells("Shadow", [](int, int) { return 0.0; });
}

TEST_F(RadiationTest, OvercastSkyCountsSlopesFacingTheSunAsHorizontal)
{
    kelvotest::Grid sunshine(Rows, Cols, 0.05);
    Put("sunshine_duration", sunshine.cells, 6);
    // Rows 1-2 face south, rows 3-5 face north at 80 degrees, in a low winter sun at noon.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c) {
            slope.cells[r][c] = r <= 2 ? 30.0 : 80.0;
            aspect.cells[r][c] = r <= 2 ? 180.0 : 0.0;
        }
    Section section;
    section.method = 4;
    RadiationCorrection& m = Make(section);
    m.RunTimeStep(13, 21, 12, 2020);
    ExpectCells("radiation_correction", [](int r, int) { return r <= 2 ? 1.0 : 0.0; }, 1e-12);
    // The factor 0 of the north faces takes the constant branch with the sunshine value.
    ExpectCells("corr_temperature", [](int r, int) { return r <= 2 ? 10.0 : 10.0 - 1.6094 * 0.05; }, 1e-12);
}

TEST_F(RadiationTest, WallOnTheSouthEdgeShadesTheCellsNorthOfItInAWinterSun)
{
    // At 60 N on 21 December the noon sun stands about 6.6 degrees high in the south: a
    // 1000 m wall in row 5 shades rows 1 to 4 of the flat raster (the line falls by about
    // 12 m per cell), so they get no direct radiation.
    settings.latitude = 60.0;
    for (int c = 1; c <= Cols; ++c) elevation.cells[Rows][c] = 2000.0;
    for (const int method : {1, 2, 3, 4}) {
        SCOPED_TRACE(method);
        Section section;
        section.method = method;
        section.splittings = 2;
        RadiationCorrection& m = Make(section);
        m.RunTimeStep(13, 21, 12, 2020);
        ASSERT_GT(m.horizontalReferenceSum, 0.0);
        const bool shading = method <= 2;
        ExpectCells("Shadow", [&](int r, int) { return shading && r < Rows ? 1.0 : 0.0; });
        ExpectCells("radiation_correction", [&](int r, int) { return shading && r < Rows ? 0.0 : 1.0; }, 1e-12);
        m.DeleteModule();
        module.reset();
    }
    // With response units shading is off, and only master cells are computed.
    kelvotest::Grid units(Rows, Cols, 1.0), masters(Rows, Cols, Nodata);
    masters.cells[2][2] = 1.0;
    Put("HydrologicResponseUnits", units.cells, 6);
    Put("MasterHydrologicResponseUnits", masters.cells, 7);
    settings.SpinUpSwitch = 1;
    Section section;
    section.method = 1;
    RadiationCorrection& m = Make(section);
    m.RunTimeStep(13, 21, 12, 2020);
    ExpectCells("Shadow", [](int, int) { return 0.0; });
    ExpectCells("radiation_correction", [](int r, int c) { return r == 2 && c == 2 ? 1.0 : 0.0; }, 1e-12);
}

TEST_F(RadiationTest, EveryNthCallComputesAndTheOthersChangeAndWriteNothing)
{
    Section section;
    section.steps = 3;
    section.writeCode = 2;  // a dated file at every output
    section.splittings = 2;
    RadiationCorrection& m = Make(section);
    std::vector<bool> computed;
    for (long hour = 8; hour <= 14; ++hour) {
        temperature.Fill(static_cast<double>(hour));
        const double before = GridOf("corr_temperature")[3][3];
        const auto files = std::distance(std::filesystem::directory_iterator(directory),
                                         std::filesystem::directory_iterator());
        m.RunTimeStep(hour, 21, 6, 2020);
        const auto written = std::distance(std::filesystem::directory_iterator(directory),
                                           std::filesystem::directory_iterator()) - files;
        const bool changed = GridOf("corr_temperature")[3][3] != before;
        computed.push_back(changed);
        // A computed step writes the shadow twice, the factor and the temperature once.
        EXPECT_EQ(written, changed ? 4 : 0) << hour;
    }
    EXPECT_EQ(computed, (std::vector<bool>{true, false, false, true, false, false, true}));
}

TEST_F(RadiationTest, InactiveModuleKeepsTheNightTemperatureWhateverItsInterval)
{
    for (const int interval : {1440, 720, 60}) {
        Section section;
        section.active = 0;
        section.interval = interval;
        RadiationCorrection& m = Make(section);
        for (const double t : {3.5, -7.25, 12.0}) {
            temperature.Fill(t);
            m.RunTimeStep(24, 10, 1, 2020);
            ExpectCells("temperature_night", [&](int, int) { return t; });
        }
        EXPECT_EQ(GridOf("temperature_night")[1][1], Nodata) << interval;
        m.DeleteModule();
        module.reset();
    }
}

TEST_F(RadiationTest, StepWithoutCalendarDateIsRefused)
{
    RadiationCorrection& m = Make(Section{});
    try {
        m.RunTimeStep(-9999, -9999, -9999, -9999);
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 17);
    }
    EXPECT_NE(capture.Console().find("has no calendar date"), std::string::npos);
}

}  // namespace

}  // namespace radiation_correction_test
}  // namespace
