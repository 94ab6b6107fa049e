// The laws of the precipitation correction and the refit of the altitude regression.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "meteo/precipitation_correction.h"
#include "meteo/precipitation_factor.h"
#include "meteo/regression_refit.h"
#include "meteo_fixture.h"

namespace {
namespace precipitation_correction_test {

namespace {

// The values are, in order, the temperature threshold, the constant and wind slope of the rain
// law, then those of the snow law. A factor is constant + slope * wind: 1.05 + 0.01 * W for rain,
// 1.2 + 0.1 * W for snow.
const CorrectionLaws Laws{1.0, 1.05, 0.01, 1.2, 0.1};

// Rain needs a temperature strictly above the threshold: exactly 1.0 is still snow, 1.0000001 is
// rain. NaN compares false with everything and so lands in the snow law. That differs from a
// temperature marked as missing, which CorrectedCell turns into rain.
TEST(PrecipitationCorrection, FactorFollowsTheRainLawOnlyAboveTheThreshold)
{
    struct Case {
        double T, W, factor;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{1.5, 4.0, 1.05 + 0.04}, Case{1.0, 4.0, 1.2 + 0.4}, Case{-5.0, 0.0, 1.2},
                          Case{nan, 2.0, 1.2 + 0.2}, Case{1.0000001, 0.0, 1.05}})
        EXPECT_DOUBLE_EQ(CorrectionFactor(Laws, c.T, c.W), c.factor) << "T " << c.T << " W " << c.W;
}

TEST(PrecipitationCorrection, GridCellTreatsMissingValuesAsCalmRainAndLeavesMissingPrecipitation)
{
    // The mark -1000 equals neither number of the bound and still has to count as missing, as does
    // -9999 itself. A test for equality with the nodata value alone would let -1000 through as a
    // real temperature or wind.
    const MissingTest bound{-999.0, -9999.0};
    const double cold = -3.0, wind = 5.0, missingT = -1000.0, missingW = -1000.0, nodata = -9999.0;
    // Temperature and wind are pointers because a run may have no such quantity at all. Null then
    // gives the same result as a missing value.
    struct Case {
        double P;
        const double* T;
        const double* W;
        double expected;
    };
    // With wind 5 the snow factor is 1.2 + 0.1 * 5 = 1.7, so 10 becomes 17. A missing temperature
    // gives 1.05 + 0.05 = 1.1, hence 11, and a missing wind drops only the slope term, hence 12.
    for (const Case& c : {
             Case{10.0, &cold, &wind, 10.0 * (1.2 + 0.5)},
             Case{10.0, &missingT, &wind, 10.0 * (1.05 + 0.05)},  // a missing temperature: rain
             Case{10.0, &cold, &missingW, 10.0 * 1.2},            // a missing wind: calm
             Case{10.0, nullptr, nullptr, 10.0 * 1.05},           // neither in the run: rain constant
             Case{10.0, &nodata, &nodata, 10.0 * 1.05},
             Case{-1000.0, &cold, &wind, -1000.0},  // missing precipitation stays
             Case{nodata, &cold, &wind, nodata},
         })
        EXPECT_DOUBLE_EQ(CorrectedCell(Laws, c.P, bound, c.T, bound, c.W, bound), c.expected) << c.P;
}

TEST(RegressionRefit, SamplesOfTheThirdSegmentCoverTwiceL2OrTheHighestCell)
{
    // L2 = 1000 and maximum elevation 1500: up to 2000 in steps of 50; 3000: steps of 200.
    const std::vector<double> low =
        SampleAltitudes(1000.0, (1500.0 - 1000.0) / 10.0, std::max(2000.0, 1500.0));
    // Twenty steps of 50 lead from 1000 to 2000, and the start counts as a sample too, which makes
    // 21. The second call takes ten steps of 200 and gives 11.
    ASSERT_EQ(low.size(), 21u);
    EXPECT_EQ(low.back(), 2000.0);
    const std::vector<double> high =
        SampleAltitudes(1000.0, (3000.0 - 1000.0) / 10.0, std::max(2000.0, 3000.0));
    ASSERT_EQ(high.size(), 11u);
    EXPECT_EQ(high.back(), 3000.0);
    // A step that repeated additions would round past the end keeps the last sample.
    EXPECT_EQ(SampleAltitudes(0.0, 0.1, 1.0).size(), 11u);
    // A step of zero can't reach any end and a negative one describes a descending range. Both
    // give an empty vector, so a caller has to cope with having no samples at all.
    EXPECT_TRUE(SampleAltitudes(0.0, 0.0, 0.0).empty());
    EXPECT_TRUE(SampleAltitudes(0.0, -10.0, -100.0).empty());
}

// Regression with a continuous segment 2 between L1 = 500 and L2 = 1500.
RegressionParameters Continuous()
{
    // The slope of segment 2 is 1.5 / 1000 = 0.0015 and its intercept 2.0 - 0.75 = 1.25, so it
    // meets segment 1 at 500 and segment 3 at 1500. Segments count from 1; the 7 and 8 in element
    // 0 are marks that show whether a refit touches that element.
    RegressionParameters p;
    p.L1 = 500.0, p.L2 = 1500.0;
    p.A[1] = 1.0, p.B[1] = 0.002;  // 2.0 at 500
    p.A[3] = 2.0, p.B[3] = 0.001;  // 3.5 at 1500
    p.B[2] = (3.5 - 2.0) / 1000.0;
    p.A[2] = 2.0 - p.B[2] * 500.0;
    p.A[0] = 7.0, p.B[0] = 8.0;
    return p;
}

TEST(RegressionRefit, AConstantFactorScalesEveryRefittedLine)
{
    // Scaling by one factor keeps each line straight, so the least squares fit must return c * A
    // and c * B up to rounding. Segment 2 then joins 2.6 at 500 to 4.55 at 1500, a slope of
    // 0.00195 = 1.3 * 0.0015.
    const double c = 1.3;
    RegressionParameters p = Continuous();
    const RegressionParameters before = p;
    int calls = 0;
    RefitRegression(p, 999.0, 2500.0, [&](const std::vector<double>& z) {
        ++calls;
        return std::vector<double>(z.size(), c);
    });
    // The factor function is called twice although three lines change, so a costly factor isn't
    // evaluated separately for each segment.
    EXPECT_EQ(calls, 2);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(p.A[k], c * before.A[k], 1e-12) << k;
        EXPECT_NEAR(p.B[k], c * before.B[k], 1e-15) << k;
    }
    // Element 0 belongs to no segment and keeps its marks. The limits stay as well, since a common
    // factor doesn't move the altitudes at which the lines meet.
    EXPECT_EQ(p.A[0], 7.0);
    EXPECT_EQ(p.B[0], 8.0);
    EXPECT_EQ(p.L1, 500.0);
    EXPECT_EQ(p.L2, 1500.0);
}

TEST(RegressionRefit, WithoutASegmentOneL2MovesToWhereSegmentsTwoAndThreeMeet)
{
    // L1 = 0 leaves no room for a segment 1, so segment 2 is sampled from 0 to L2 in ten steps of
    // 100. The two lines start unconnected: at 1000 they give 3.0 and 2.5.
    RegressionParameters p;
    p.L1 = 0.0, p.L2 = 1000.0;
    p.A[2] = 1.0, p.B[2] = 0.002;
    p.A[3] = 2.0, p.B[3] = 0.0005;
    // Factor 2 below 1000 m, 1 above: segment 2 doubles, segment 3 stays.
    RefitRegression(p, 999.0, 3000.0, [](const std::vector<double>& z) {
        std::vector<double> f;
        // The strict comparison gives the sample at 1000 itself the factor 1. Segment 2 therefore
        // ends with a drop from 2 * 2.8 = 5.6 at 900 to 3.0 at 1000, while every sample of segment
        // 3 keeps its value.
        for (double a : z) f.push_back(a < 1000.0 ? 2.0 : 1.0);
        return f;
    });
    // Samples 0..900 at factor 2 and 1000 at factor 1 are not on one line: compute the least
    // squares line of the eleven samples independently.
    double sz = 0, sc = 0, szc = 0, szz = 0;
    for (int k = 0; k <= 10; ++k) {
        const double z = 100.0 * k, v = (k < 10 ? 2.0 : 1.0) * (1.0 + 0.002 * z);
        sz += z, sc += v, szc += z * v, szz += z * z;
    }
    // These are the normal equations of a straight line through eleven points: the slope first,
    // then the intercept from the means.
    const double B2 = (11 * szc - sz * sc) / (11 * szz - sz * sz), A2 = (sc - B2 * sz) / 11;
    EXPECT_NEAR(p.B[2], B2, 1e-12);
    EXPECT_NEAR(p.A[2], A2, 1e-9);
    EXPECT_NEAR(p.B[3], 0.0005, 1e-15);
    EXPECT_NEAR(p.A[3], 2.0, 1e-9);
    // Setting A2 + B2 * z equal to 2.0 + 0.0005 * z and solving for z gives the new limit. It must
    // be computed from the refitted lines, not from the old ones.
    EXPECT_NEAR(p.L2, (A2 - 2.0) / (0.0005 - B2), 1e-6);
}

TEST(RegressionRefit, AnUpperLimitNotAboveZeroKeepsSegmentTwo)
{
    // An upper limit of 0 or below leaves segment 2 no altitudes above zero to sample, so its line
    // has to stay exactly as it was despite the factor 2.
    for (double L2 : {0.0, -200.0}) {
        RegressionParameters p;
        p.L1 = 0.0, p.L2 = L2;
        // Segments 2 and 3 start as the same line, for which the meeting point (A2 - A3) / (B3 -
        // B2) would be 0 / 0. The check for NaN below guards L2 against that.
        p.A[1] = 1.0, p.A[2] = 1.0, p.B[2] = 0.002, p.A[3] = 1.0, p.B[3] = 0.002;  // equal slopes: L2 stays
        RefitRegression(p, 999.0, 0.0,
                        [](const std::vector<double>& z) { return std::vector<double>(z.size(), 2.0); });
        EXPECT_EQ(p.A[2], 1.0) << L2;
        EXPECT_EQ(p.B[2], 0.002) << L2;
        EXPECT_FALSE(std::isnan(p.L2)) << L2;
    }
}

TEST(RegressionRefit, NothingChangesWithoutAValidRegressionOrWhenL1EqualsL2)
{
    RegressionParameters missing = Continuous();
    // With the bound 999, an intercept of -1000 marks the regression as missing. One such value is
    // enough to stop the refit of all segments, not just of its own.
    missing.A[1] = -1000.0;
    const RegressionParameters kept = missing;
    RefitRegression(missing, 999.0, 2500.0,
                    [](const std::vector<double>& z) { return std::vector<double>(z.size(), 2.0); });
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(missing.B[k], kept.B[k]);

    RegressionParameters equal = Continuous();
    // With equal limits segment 2 has no length, and a line through its two ends would divide by
    // zero. It keeps its parameters, while segment 1 is still refitted and its slope doubles.
    equal.L2 = equal.L1;
    const double A2 = equal.A[2], B2 = equal.B[2];
    RefitRegression(equal, 999.0, 2500.0,
                    [](const std::vector<double>& z) { return std::vector<double>(z.size(), 2.0); });
    EXPECT_EQ(equal.A[2], A2);
    EXPECT_EQ(equal.B[2], B2);
    EXPECT_NEAR(equal.B[1], 2.0 * 0.002, 1e-15);
}

}  // namespace

// The correction built on the interpolators of a run on the 2 x 3 raster of MeteoRun.

namespace {

using meteotest::MeteoRun;
using meteotest::Section;
using meteotest::StationFile;

// The first value switches the correction on; the other five repeat Laws in the same order, so the
// factors worked out for the free functions hold for these runs too.
const std::string CorrectionSection = "[precipitation_correction]\n1\n1.0\n1.05\n0.01\n1.2\n0.1\n";

// Collects interpolators over one run and builds the correction on them. The run is declared first
// and therefore destroyed last, after the interpolators made from it. Pointers returned by Add
// stay valid when more are added, since the vector moves only the owning pointers.
class CorrectionRun {
public:
    // An interpolator by inverse distances of three stations at (0, 0), (300, 0), (600, 0).
    MeteoInterpolation* Add(const std::string& name, const std::string& record)
    {
        // The record goes into the file as it is, so a test can pass several time steps in one
        // string, separated by line breaks.
        run.Write(name + ".txt", StationFile({500, 600, 700}, {0, 300, 600}, {0, 0, 0}, {record}));
        Section section;
        section.name = name;
        section.stationLines = {run.File(name + ".txt")};
        section.nodataBound = "999";
        section.limits = "-1000\n-1000\n1000\n1000";
        section.resultGrid = name + "_grid 0";
        section.statistic = name + "_stat.txt 0";
        int code = 0;
        interpolators.push_back(run.Make(section, code));
        EXPECT_EQ(code, 0) << run.Console();
        names.push_back(name);
        return interpolators.back().get();
    }
    std::unique_ptr<PrecipitationCorrection> Make(const std::string& section, int& code)
    {
        kelvotest::WriteFile(run.settings.controlFile, section + "[end]\n");
        // Both lists carry a placeholder at index 0 because interpolators count from 1. The count
        // passed on leaves it out: two interpolators give three entries and the count 2.
        std::vector<MeteoInterpolation*> table{nullptr};
        for (auto& i : interpolators) table.push_back(i.get());
        std::vector<std::string> allNames{""};
        allNames.insert(allNames.end(), names.begin(), names.end());
        return std::make_unique<PrecipitationCorrection>(code, &run.capture.log, table.data(), allNames,
                                                         run.settings.controlFile, static_cast<int>(names.size()),
                                                         run.settings);
    }
    double** Grid(const char* identifier) { return kelvotest::GridOf(run.table.entries(), identifier); }

    MeteoRun run;
    std::vector<std::unique_ptr<MeteoInterpolation>> interpolators;
    std::vector<std::string> names;
};

// Station mode corrects the measurements before they are interpolated; grid mode corrects the
// finished cells. One quantity read from grids is enough for grid mode, whichever it is, while a
// temperature or wind that is absent altogether doesn't cause it.
TEST(PrecipitationCorrection, ModeFollowsWhatIsInterpolatedAndHow)
{
    struct Case {
        const char* what;
        std::vector<std::string> variables;  // interpolated, in order
        int readFromGrids;                   // index into variables made method 9, -1 none
        bool gridMode;
    } cases[] = {
        {"precipitation and temperature by stations", {"temperature", "precipitation"}, -1, false},
        {"precipitation alone", {"precipitation"}, -1, false},
        {"temperature from grid files", {"temperature", "precipitation"}, 0, true},
        {"precipitation from grid files", {"precipitation", "wind_speed"}, 0, true},
        {"wind from grid files", {"precipitation", "wind_speed"}, 1, true},
    };
    for (const Case& c : cases) {
        CorrectionRun r;
        for (const std::string& v : c.variables) r.Add(v, "2000 1 1 0 1 2 3");
        // The method is changed after the interpolator is built and before the correction is,
        // whose constructor picks the mode. The case thus needs no grid files.
        if (c.readFromGrids >= 0) r.interpolators[static_cast<std::size_t>(c.readFromGrids)]->method = 9;
        int code = -1;
        auto correction = r.Make(CorrectionSection, code);
        ASSERT_EQ(code, 0) << c.what << r.run.Console();
        EXPECT_EQ(correction->gridMode, c.gridMode) << c.what;
    }
}

TEST(PrecipitationCorrection, GridsWithoutInterpolatorSwitchToGridModeAndPrecipitationMustExist)
{
    {
        CorrectionRun r;
        r.Add("precipitation", "2000 1 1 0 1 2 3");
        r.Add("Temp", "2000 1 1 0 1 2 3");
        // The interpolator is still called Temp, so only the grid table knows a temperature. The
        // correction has to find it there by its identifier, and without stations to evaluate it
        // must work on cells.
        r.run.table.entries()[r.interpolators[1]->gridIndex].identifier =
            "temperature";  // a grid, not interpolated
        int code = -1;
        EXPECT_TRUE(r.Make(CorrectionSection, code)->gridMode);
        EXPECT_EQ(code, 0);
    }
    {
        CorrectionRun r;
        r.Add("Prec", "2000 1 1 0 1 2 3");
        r.run.table.entries()[r.interpolators[0]->gridIndex].identifier = "precipitation";
        int code = -1;
        EXPECT_TRUE(r.Make(CorrectionSection, code)->gridMode);
        EXPECT_EQ(code, 0);
    }
    {
        // Temperature alone leaves nothing to correct: neither an interpolator nor a grid is
        // called precipitation, and construction reports 33.
        CorrectionRun r;
        r.Add("temperature", "2000 1 1 0 1 2 3");
        int code = -1;
        r.Make(CorrectionSection, code);
        EXPECT_EQ(code, 33) << "no precipitation grid";
    }
}

TEST(PrecipitationCorrection, SwitchedOffItLooksUpNothingAndCorrectsNothing)
{
    CorrectionRun r;
    MeteoInterpolation* p = r.Add("precipitation", "2000 1 1 0 10 4 -1000");
    int code = -1;
    auto correction = r.Make("[precipitation_correction]\n0\n1.0\n1.05\n0.01\n1.2\n0.1\n", code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(correction->stationCount, 0);
    correction->CorrectStations();
    EXPECT_EQ(p->stations[0].values[1], 10.0);
    // The grid is filled first so that the comparison runs on an interpolated value; CorrectGrid
    // must then leave it exactly equal.
    p->InterpolateTimeStep(0, 1, 1, 2000);
    const double before = p->resultGrid[1][1];
    correction->CorrectGrid();
    EXPECT_EQ(p->resultGrid[1][1], before);
}

// A word where a number belongs and a section that isn't there both end in 17.
TEST(PrecipitationCorrection, UnreadableSectionsFailWithTheirCodes)
{
    struct Case {
        std::string section;
        int code;
    } cases[] = {
        {"[precipitation_correction]\n1\n1.0\n1.05\nsteep\n1.2\n0.1\n", 17},
        {"[other]\n1\n", 17},
    };
    for (const Case& c : cases) {
        CorrectionRun r;
        r.Add("precipitation", "2000 1 1 0 1 2 3");
        int code = -1;
        r.Make(c.section, code);
        EXPECT_EQ(code, c.code) << c.section;
    }
}

TEST(PrecipitationCorrection, StationValuesTakeTheLawOfTheTemperatureAtTheStation)
{
    CorrectionRun r;
    // At a station the inverse distances give its own value (to a small offset): rain at
    // station 1, snow at 2; station 3 has no precipitation.
    r.Add("temperature", "2000 1 1 0 5 -3 -3");
    MeteoInterpolation* p = r.Add("precipitation", "2000 1 1 0 10 4 -1000");
    r.Add("wind_speed", "2000 1 1 0 2 3 3");
    int code = -1;
    auto correction = r.Make(CorrectionSection, code);
    ASSERT_EQ(code, 0) << r.run.Console();
    // CorrectStations is the step under test, so the run must not have switched to grid mode.
    ASSERT_FALSE(correction->gridMode);
    correction->CorrectStations();
    // Station 1 is rain at wind 2: 10 * 1.07 = 10.7. Station 2 is snow at wind 3: 4 * 1.5 = 6.0.
    // The tolerance absorbs the small offset in the inverse distances.
    EXPECT_NEAR(p->stations[0].values[1], 10.0 * (1.05 + 0.01 * 2), 1e-4);
    EXPECT_NEAR(p->stations[0].values[2], 4.0 * (1.2 + 0.1 * 3), 1e-4);
    EXPECT_EQ(p->stations[0].values[3], -1000.0);
}

TEST(PrecipitationCorrection, EqualMeasurementsCorrectedByDifferentLawsAreInterpolated)
{
    CorrectionRun r;
    MeteoInterpolation* t = r.Add("temperature", "2000 1 1 0 5 -3 -3\n2000 1 1 1 5 -3 -3");
    MeteoInterpolation* p = r.Add("precipitation", "2000 1 1 0 1 2 3\n2000 1 1 1 4 4 4");
    int code = -1;
    auto correction = r.Make(CorrectionSection, code);
    ASSERT_EQ(code, 0) << r.run.Console();
    // Both interpolators move on to hour 1, so that the equal measurements of 4 meet the
    // temperatures of the same step.
    t->ReadNextRecord();
    p->ReadNextRecord();
    ASSERT_EQ(p->stations[0].equalValues, 1);
    correction->CorrectStations();
    // The flag says that all stations hold one value. After the correction they hold 4.2, 4.8 and
    // 4.8, so it has to be cleared; left at 1, it would describe the step wrongly to the
    // interpolation that follows.
    EXPECT_EQ(p->stations[0].equalValues, 0);
    p->InterpolateTimeStep(1, 1, 1, 2000);
    // The cells at (1000, 2000) lie nearer the snow stations: above the rain value.
    EXPECT_GT(p->resultGrid[1][1], 4.0 * 1.05 + 0.01);
    EXPECT_LT(p->resultGrid[1][1], 4.0 * 1.2);
}

TEST(PrecipitationCorrection, TemperatureAndWindReportedMissingGiveRainAtCalm)
{
    CorrectionRun r;
    r.Add("temperature", "2000 1 1 0 -1000 -1000 -1000");
    MeteoInterpolation* p = r.Add("precipitation", "2000 1 1 0 10 4 6");
    r.Add("wind_speed", "2000 1 1 0 -1000 -1000 -1000");
    int code = -1;
    auto correction = r.Make(CorrectionSection, code);
    ASSERT_EQ(code, 0) << r.run.Console();
    correction->CorrectStations();
    // Station values count from 1, so element 0 is only a filler that lets both arrays share the
    // index.
    const double measured[] = {0.0, 10.0, 4.0, 6.0};
    for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(p->stations[0].values[i], measured[i] * 1.05) << i;
}

TEST(PrecipitationCorrection, MissingStationValuesStayAndWithoutTemperatureAndWindTheRainConstantApplies)
{
    CorrectionRun r;
    MeteoInterpolation* p = r.Add("precipitation", "2000 1 1 0 10 -1000 6");
    int code = -1;
    auto correction = r.Make(CorrectionSection, code);
    ASSERT_EQ(code, 0);
    correction->CorrectStations();
    EXPECT_DOUBLE_EQ(p->stations[0].values[1], 10.0 * 1.05);
    EXPECT_EQ(p->stations[0].values[2], -1000.0);
    EXPECT_DOUBLE_EQ(p->stations[0].values[3], 6.0 * 1.05);
}

TEST(PrecipitationCorrection, GridCellsOfTheProcessAreCorrectedByTheirTemperatureAndWind)
{
    CorrectionRun r;
    MeteoInterpolation* t = r.Add("temperature", "2000 1 1 0 5 5 5");
    MeteoInterpolation* p = r.Add("precipitation", "2000 1 1 0 10 10 10");
    // Has to come before Make, because the mode is fixed when the correction is built.
    t->method = 9;  // grid mode
    int code = -1;
    auto correction = r.Make(CorrectionSection, code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(correction->gridMode);
    // The cells are written directly instead of being interpolated, which lets each one stand for
    // a different case. Rows and columns count from 1.
    double** P = p->resultGrid;
    double** T = t->resultGrid;
    P[1][1] = 10.0, T[1][1] = 5.0;      // rain
    P[1][2] = 10.0, T[1][2] = 1.0;      // snow at the threshold
    P[1][3] = 10.0, T[1][3] = -1000.0;  // missing temperature: rain
    P[2][1] = -1000.0, T[2][1] = -5.0;  // missing precipitation stays
    P[2][2] = 10.0, T[2][2] = -5.0;
    // The mark is set after the correction was built and still takes effect in CorrectGrid. At -5
    // degrees the cell would otherwise become 12.
    r.Grid("MPIRegions")[2][2] = 1.0;  // another process's cell
    correction->CorrectGrid();
    // No wind is part of this run, so only the constants apply: 10 * 1.05 for rain and 10 * 1.2
    // for snow.
    EXPECT_DOUBLE_EQ(P[1][1], 10.5);
    EXPECT_DOUBLE_EQ(P[1][2], 12.0);
    EXPECT_DOUBLE_EQ(P[1][3], 10.5);
    EXPECT_EQ(P[2][1], -1000.0);
    EXPECT_EQ(P[2][2], 10.0);
}

}  // namespace

}  // namespace precipitation_correction_test
}  // namespace
