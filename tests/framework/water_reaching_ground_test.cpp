#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/model_object.h"
#include "framework/water_reaching_ground.h"

namespace {
namespace water_reaching_ground_test {

// For each grid the choice can take: which one it takes in the order of the coupling, and
// whether its depth lies over the part of a cell beside the glacier (the throughfall) or over
// the whole cell, as a cell a quarter under glacier shows.
TEST(WaterReachingGround, SaysForEachGridItCanChooseWhetherItsDepthLiesBesideTheGlacier)
{
    struct Case {
        std::vector<std::string> present;
        bool coupled;
        std::string chosen;
        bool besideGlacier;
    };
    const Case cases[] = {
        {{"precipitation", "snowcover_outflow", "throughfall0"}, false, "throughfall0", true},
        {{"precipitation", "snowcover_outflow", "throughfall0"}, true, "snowcover_outflow", false},
        {{"precipitation", "throughfall0"}, true, "throughfall0", true},
        {{"precipitation", "snowcover_outflow"}, false, "snowcover_outflow", false},
        {{"precipitation"}, false, "precipitation", false},
        {{"precipitation"}, true, "precipitation", false},
    };
    double* rows[3] = {};
    double** grids[3] = {&rows[0], &rows[1], &rows[2]};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen + (c.coupled ? ", coupled" : ", not coupled"));
        GridMemoryTable table;
        ModelObject object;
        object.gridMemory = table.entries();
        for (std::size_t i = 0; i < c.present.size(); ++i) {
            table.entries()[i + 1].identifier = c.present[i];
            table.entries()[i + 1].grid = grids[i];
        }
        const WaterReachingGroundGrid ground = WaterReachingGround(object, c.coupled);
        ASSERT_GE(ground.entry, 1);
        EXPECT_EQ(*table.entries()[ground.entry].identifier, c.chosen);
        EXPECT_EQ(ground.grid, table.entries()[ground.entry].grid);
        EXPECT_EQ(ground.besideGlacier, c.besideGlacier);
        EXPECT_EQ(ground.ShareOfCell(0.25), c.besideGlacier ? 0.75 : 1.0);
        EXPECT_EQ(ground.ShareOfCell(0.0), 1.0);
    }
}

}  // namespace water_reaching_ground_test
}  // namespace
