/*
 * Pins down the date keys, running statistics and linear interpolation of a model object with
 * small hand-computed cases. Statistics follow a fixed order: reset with the nodata value, add
 * weighted values, read the results; another reset starts over on the same object. The nodata
 * value given at the reset also stands in for results that cannot be computed.
 */
#include <gtest/gtest.h>

#include "framework/model_object.h"

namespace {
namespace model_object_test {

TEST(ModelObject, DateKeyOrdersDatesAndEndTestHoldsFromTheEndDate)
{
    EXPECT_EQ(ModelObject::DateKey(2019, 3, 24, 12), 2019L * 93000 + 3 * 7750 + 24 * 250 + 12);
    // Without the common 2019 * 93000 the keys are 100774 and 101001, so hour 24 of a day 31 still
    // sorts before the first hour of the next day.
    EXPECT_LT(ModelObject::DateKey(2019, 12, 31, 24), ModelObject::DateKey(2020, 1, 1, 1));
    EXPECT_LT(ModelObject::DateKey(2019, 1, 31, 24), ModelObject::DateKey(2019, 2, 1, 0));

    ModelObject object;
    object.year = 2019, object.month = 3, object.day = 24, object.hour = 12;
    object.SetEndDate(2019, 3, 24, 13);
    EXPECT_FALSE(object.EndReached());
    object.SetEndDate(object.year, object.month, object.day, object.hour);
    EXPECT_TRUE(object.EndReached());
}

TEST(ModelObject, StatisticsGiveMomentsAndSkipNodata)
{
    ModelObject object;
    double n, minimum, maximum, sum, mean, sd;
    object.ResetStatistics(-9999.0);
    object.GetStatistics(n, minimum, maximum, sum, mean, sd);
    EXPECT_EQ(mean, -9999.0);

    // -9998.0 is skipped like -9999.0 itself, so three values count.
    for (double v : {2.0, -9999.0, -9998.0, 1.0, 3.0}) object.AddToStatistics(v, 1.0);
    object.GetStatistics(n, minimum, maximum, sum, mean, sd);
    EXPECT_EQ(n, 3.0);
    EXPECT_EQ(minimum, 1.0);
    EXPECT_EQ(maximum, 3.0);
    EXPECT_EQ(sum, 6.0);
    EXPECT_EQ(mean, 2.0);
    // The squared deviations 1, 0 and 1 over n - 1 = 2 give 1.
    EXPECT_DOUBLE_EQ(sd, 1.0);

    object.ResetStatistics(-9999.0);
    object.AddToStatistics(4.0, 1.0);
    object.AddToStatistics(6.0, 1.0);
    object.GetStatistics(n, minimum, maximum, sum, mean, sd);
    // Two values are too few for a standard deviation here.
    EXPECT_EQ(sd, -9999.0);
}

TEST(ModelObject, ExtremesStartAtTheFirstValueWhateverItsWeight)
{
    ModelObject object;
    object.ResetStatistics(-9999.0);
    for (double v : {5.0, 7.0, 6.0}) object.AddToStatistics(v, 0.25);
    double n, minimum, maximum, sum, mean, sd;
    object.GetStatistics(n, minimum, maximum, sum, mean, sd);
    EXPECT_EQ(minimum, 5.0);
    EXPECT_EQ(maximum, 7.0);
    EXPECT_DOUBLE_EQ(mean, 6.0);

    object.ResetStatistics(-9999.0);
    for (double v : {-3.0, -8.0}) object.AddToStatistics(v, 2.0);
    object.GetStatistics(n, minimum, maximum, sum, mean, sd);
    EXPECT_EQ(minimum, -8.0);
    EXPECT_EQ(maximum, -3.0);
}

TEST(ModelObject, InterpolateIsLinearAndTakesY1ForEqualAbscissae)
{
    ModelObject object;
    // 15 lies beyond the second abscissa, so the line is extended: 10 + 15 * (20 - 10) / 10 = 25.
    EXPECT_DOUBLE_EQ(object.Interpolate(0, 10, 10, 20, 15), 25.0);
    EXPECT_DOUBLE_EQ(object.Interpolate(0, 10, 10, 20, 2.5), 12.5);
    EXPECT_EQ(object.Interpolate(5, 7, 5, 9, 3), 7.0);
}

}  // namespace model_object_test
}  // namespace
