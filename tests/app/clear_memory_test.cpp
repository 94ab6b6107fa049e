/*
 * Checks how ClearMemory takes a run apart by comparing the journal of module calls with fixed
 * lists. ClearedRun completes a whole run in its constructor and remembers the journal length, so
 * that Clear returns just the calls that clearing adds. The tests cover the full order, the flag
 * about the storage file and a run marked as not ready. They change active or ready between
 * building the fixture and calling Clear, so the steps are not affected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lateral/surface_routing/surface_routing_module.h"
#include "routing/routing_module.h"
#include "run_fixture.h"
#include "soil/soil_module.h"

namespace {
namespace clear_memory_test {

using kelvotest::Journal;
using kelvotest::RunFixture;

namespace {

// Compared entry by entry, so a call that moves fails the test like one that is missing. The
// interpolators are flushed in the order of script.variables but released and destroyed in
// reverse. A module's DeleteModule or CloseModule precedes its destruction, and the flushes come
// before any release.
const Journal ExpectedClearing = {
    // buffered statistics
    "temperature.FlushStatistics", "precipitation.FlushStatistics", "superposition.FlushStatistics",
    "evapotranspiration.FlushStatistics", "snow.FlushStatistics", "interception.FlushStatistics",
    "irrigation.FlushStatistics", "silting_up.FlushStatistics", "soil.FlushStatistics",
    "surface_routing.FlushStatistics", "groundwater.FlushStatistics", "routing.FlushStatistics",
    "point_output.FlushAll", "settings.FlushGridStatistics",
    // interpolators, last first
    "precipitation.DeleteModule", "temperature.DeleteModule",
    // tracer statistics
    "snow.FreeStatisticItems", "interception.FreeStatisticItems", "silting_up.FreeStatisticItems",
    "irrigation.FreeStatisticItems", "groundwater.FreeStatisticItems",
    "superposition.FreeStatisticItems",
    // the storage content file: routing creates it, the others append
    "routing.DeleteModule", "soil.CloseModule(1)", "silting_up.DeleteModule",
    "surface_routing.CloseModule(1)",
    // release of the other modules, the settings object last
    "interception.DeleteModule", "irrigation.DeleteModule", "snow.DeleteModule",
    "evapotranspiration.DeleteModule", "radiation.DeleteModule", "superposition.DeleteModule",
    "precipitation_correction.DeleteModule", "groundwater.DeleteModule", "tracers.DeleteModule",
    "point_output.DeleteModule", "settings.DeleteModule",
    // deletion of the objects
    "precipitation.destroyed", "temperature.destroyed", "tracers.destroyed", "routing.destroyed",
    "groundwater.destroyed", "irrigation.destroyed", "silting_up.destroyed",
    "surface_routing.destroyed", "soil.destroyed", "interception.destroyed", "snow.destroyed",
    "evapotranspiration.destroyed", "radiation.destroyed", "superposition.destroyed",
    "precipitation_correction.destroyed", "point_output.destroyed", "settings.destroyed"};

struct ClearedRun : RunFixture {
    ClearedRun()
    {
        script.variables = {"temperature", "precipitation"};
        script.allActive = true;
        Init();
        run->run();
        // Taken after the run, so that the calls of the build and the steps stay out of the
        // comparison.
        mark = journal.size();
    }
    Journal Clear()
    {
        run->ClearMemory();
        return JournalFrom(mark);
    }
    std::size_t mark = 0;
};

}  // namespace

TEST(ClearMemory, FlushesWritesAndReleasesEveryModuleInTheFixedOrder)
{
    ClearedRun fixture;
    EXPECT_EQ(fixture.Clear(), ExpectedClearing);
    // Each search starts at the hit of the one before, so the three texts must appear in the log
    // in this order.
    const std::size_t reached = fixture.Find("reached end of simulation sucessfully");
    const std::size_t flushed = fixture.Find("o.k.\n", reached);
    const std::size_t deleting = fixture.Find("deleting modules...", flushed);
    EXPECT_NE(reached, std::string::npos);
    EXPECT_NE(flushed, std::string::npos);
    EXPECT_NE(deleting, std::string::npos);
    ModelApplication& run = *fixture.run;
    // The application object outlives the clearing, so its pointers must read null instead of
    // pointing at deleted objects.
    EXPECT_EQ(run.gridMemoryTable, nullptr);
    EXPECT_EQ(run.statisticRegistry, nullptr);
    EXPECT_EQ(run.settings, nullptr);
    EXPECT_TRUE(run.interpolators.empty());
    EXPECT_TRUE(run.globalSettings.meteoNames.empty());
    EXPECT_EQ(run.FloatingPointStates()[0], nullptr) << "no signal may reach a deleted module";
}

TEST(ClearMemory, TheFirstModuleThatWritesCreatesTheStorageFileAndTheLaterOnesAppend)
{
    struct Case {
        // The soil flag follows routing alone, the surface flag routing or soil. With routing off
        // and soil on, soil gets 0 because it creates the file, and surface routing gets 1 because
        // it appends.
        bool routing, soil;
        const char *soilFlag, *surfaceFlag;
    };
    for (const Case& c : {Case{true, true, "(1)", "(1)"}, Case{false, true, "(0)", "(1)"},
                          Case{true, false, "(1)", "(1)"}, Case{false, false, "(0)", "(0)"}}) {
        SCOPED_TRACE(std::to_string(c.routing) + std::to_string(c.soil));
        ClearedRun fixture;
        // The steps have already run in the constructor, so this switch affects the clearing
        // alone.
        fixture.run->routing->active = c.routing ? 1 : 0;
        fixture.run->soil->active = c.soil ? 1 : 0;
        const Journal clearing = fixture.Clear();
        // The call is expected in all four cases, even with soil inactive; an inactive module just
        // does not count as the creator of the file.
        EXPECT_NE(std::find(clearing.begin(), clearing.end(), std::string("soil.CloseModule") + c.soilFlag),
                  clearing.end());
        EXPECT_NE(std::find(clearing.begin(), clearing.end(),
                            std::string("surface_routing.CloseModule") + c.surfaceFlag),
                  clearing.end());
    }
}

TEST(ClearMemory, ARunThatWasNotFullyBuiltUnmarksItsModulesInsteadOfFlushing)
{
    ClearedRun fixture;
    // Makes a completed run look like one whose build stopped early.
    fixture.run->ready = 0;
    const Journal clearing = fixture.Clear();
    // The release at the end of the list shows that the 17 SetMode(0) calls are through before the
    // first module is released.
    const Journal unmarked = {"temperature.SetMode(0)", "precipitation.SetMode(0)",
                              "superposition.SetMode(0)", "evapotranspiration.SetMode(0)",
                              "snow.SetMode(0)", "interception.SetMode(0)", "irrigation.SetMode(0)",
                              "surface_routing.SetMode(0)", "soil.SetMode(0)",
                              "silting_up.SetMode(0)", "groundwater.SetMode(0)",
                              "routing.SetMode(0)", "radiation.SetMode(0)",
                              "precipitation_correction.SetMode(0)", "tracers.SetMode(0)",
                              "point_output.SetMode(0)", "settings.SetMode(0)",
                              "precipitation.DeleteModule"};
    // Stops the test if the journal is shorter than the 18 expected entries, since the range below
    // would then reach past its end.
    ASSERT_GE(clearing.size(), unmarked.size());
    EXPECT_EQ(Journal(clearing.begin(), clearing.begin() + static_cast<std::ptrdiff_t>(unmarked.size())),
              unmarked);
    // Looks at the whole clearing and not just its beginning, as a flush after the first release
    // would be wrong too.
    for (const std::string& entry : clearing) EXPECT_EQ(entry.find("FlushStatistics"), std::string::npos);
}

}  // namespace clear_memory_test
}  // namespace
