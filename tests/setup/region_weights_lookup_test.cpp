// The region weights need their grids: a missing one ends the start-up with the grid memory's
// FATAL entry naming it and code 33, instead of a null grid being written.
#include <gtest/gtest.h>

#include "landuse_grids_fixture.h"
#include "support/error_code.h"

namespace {
namespace region_weights_lookup_test {

TEST(RegionWeights, AMissingWeightGridEndsWith33NamingIt)
{
    landuse_grids_fixture::LanduseGrids p;
    p.s.regionCount = 1;
    p.AddAfterStartUp("regression_regions", [](int, int) { return 1.0; });
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { p.s.GenerateRegionWeights(); }), 33);
    EXPECT_TRUE(p.Logged("regression_weights1 not found in memory")) << p.capture.Console();
}

}  // namespace region_weights_lookup_test
}  // namespace
