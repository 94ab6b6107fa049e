/*
 * Pins how a grid value splits into a glacier share and the share beside it: values above 1 are
 * capped at 1, and negative values count as 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/glacier_share.h"

namespace {
namespace glacier_share_test {

TEST(GlacierShare, IsTheGridValueWithin0And1AndNodataOrNaNIsNoGlacier)
{
    struct Case {
        double value, share, beside;
    };
    const Case cases[] = {{0.4, 0.4, 0.6}, {0.25, 0.25, 0.75}, {1.0, 1.0, 0.0}, {2.0, 1.0, 0.0},
                          {0.0, 0.0, 1.0}, {-9999.0, 0.0, 1.0}, {-0.5, 0.0, 1.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GlacierShare(c.value), c.share) << c.value;
        EXPECT_EQ(ShareBesideGlacier(c.value), c.beside) << c.value;
    }
    // NaN fails every ordered comparison, so a clamp built from those alone could let it through.
    EXPECT_EQ(GlacierShare(std::nan("")), 0.0);
    EXPECT_EQ(ShareBesideGlacier(std::nan("")), 1.0);
}

}  // namespace glacier_share_test
}  // namespace
