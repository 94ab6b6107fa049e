/*
 * Builds the surface routing module from its input section and a small catchment, and checks what
 * construction alone decides, without running a time step. A test makes a SurfaceCatchment in a
 * temporary folder, where needed changes its settings, terrain or grids, and then calls Module. It
 * judges the result by the error code, the console text, the module's fields and the grid
 * registry, in which Index 0 means not registered. Registry and console text belong to the
 * catchment, not to the module: they outlive a closed module, and text from an earlier module is
 * still there when a later one is checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/grid_memory.h"
#include "lateral/sr_fixture.h"
#include "support/test_files.h"

namespace {
namespace surface_routing_module_test {

using kelvotest::SurfaceCatchment;

namespace {

constexpr int Rows = 9, Columns = 8;

}  // namespace

TEST(SurfaceRoutingSection, InvalidMethodsAndGlacierGridsFail)
{
    // 0 and 7 lie just outside the methods 1 to 6 that these tests start. A refused section still
    // returns a module object, so its fields can be read after the error, but it is inactive and
    // has registered no velocity grid.
    for (int method : {0, 7}) {
        kelvotest::TempDir dir;
        SurfaceCatchment catchment(dir.path(), Rows, Columns, false);
        int code = 0;
        auto module = catchment.Module(SurfaceCatchment::Section(1, method), code);
        EXPECT_EQ(code, 10);
        EXPECT_EQ(module->active, 0);
        EXPECT_NE(catchment.console.str().find("invalid method (" + std::to_string(method) +
                                               ") read for SurfaceRoutingModel"),
                  std::string::npos);
        EXPECT_EQ(catchment.Index("SurfaceRoutingVelocity"), 0);
    }
    // Method 1 is valid here, so the refusal with code 2 comes from the presence of the grid
    // "GlacierCodes" alone.
    kelvotest::TempDir dir;
    SurfaceCatchment glacier(dir.path(), Rows, Columns, false, {"GlacierCodes"});
    int code = 0;
    glacier.Module(SurfaceCatchment::Section(1, 1), code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(glacier.console.str().find("Surface routing module cannot be used when glacier model is active"),
              std::string::npos);
}

TEST(SurfaceRoutingSection, SubStepBoundsBecomeFractionsOfTheSoilSubStep)
{
    // Bounds in seconds against a soil sub-step of 3600 s. A bound is replaced by 3600 divided by
    // a whole number, the quotient rounded down but at least 1: 3600 / 1000 = 3.6 gives 3 and 1200
    // s, 3600 / 7 = 514.3 gives 514 and a little over 7 s, 3600 / 5000 gives 1 and 3600 s. The
    // bounds 10 and 600 divide 3600 evenly and stay as they are. A changed bound therefore grows,
    // unless it was longer than the sub-step itself.
    struct Case {
        double minSub, maxSub, expectedMin, expectedMax;
        bool info, warning;
    };
    // The console copy shows the entries without their level (INFO, WARNING).
    const Case cases[] = {{10, 1000, 10, 1200, true, false},
                          {7, 600, 3600.0 / 514, 600, false, true},
                          {10, 5000, 10, 3600, true, false}};
    for (const Case& c : cases) {
        kelvotest::TempDir dir;
        SurfaceCatchment catchment(dir.path(), Rows, Columns, false);
        int code = 0;
        auto module = catchment.Module(SurfaceCatchment::Section(1, 1, c.minSub, c.maxSub), code);
        ASSERT_EQ(code, 0) << catchment.console.str();
        EXPECT_EQ(module->minSubStep, c.expectedMin);
        EXPECT_EQ(module->maxSubStep, c.expectedMax);
        module->CloseModule(false);
        const std::string text = catchment.console.str();
        // Each message must appear exactly when its own bound was changed, so a message for an
        // untouched bound fails the test as well.
        EXPECT_EQ(text.find("longest allowed subtimestep changed from") != std::string::npos, c.info);
        EXPECT_EQ(text.find("shortest allowed subtimestep changed from") != std::string::npos, c.warning);
        EXPECT_EQ(text.find(" s. Must be integer fraction of time step in seconds.") != std::string::npos,
                  c.info || c.warning);  // both bounds in seconds
    }
}

TEST(SurfaceRoutingSection, InactiveSpinUpAndShortSections)
{
    kelvotest::TempDir dir;
    SurfaceCatchment catchment(dir.path(), Rows, Columns, false);
    int code = 0;
    auto off = catchment.Module(SurfaceCatchment::Section(0, 1), code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(off->active, 0);
    // This has to be checked before the spin-up module is built: that one writes "compiled at" to
    // the same console, and the text is never cleared in between.
    EXPECT_EQ(catchment.console.str().find("compiled at"), std::string::npos);
    // Handing arrays to an inactive module is allowed and has no effect: QBb stays null instead of
    // pointing to the rows.
    double baseflow = 0;
    double* rows[1] = {&baseflow};
    off->SetBaseflowArray(rows);
    EXPECT_EQ(off->QBb, nullptr);

    // During spin-up the module is inactive although its section asks for it. Unlike a module
    // switched off by its section, it still announces itself on the console.
    catchment.settings.SpinUpSwitch = 1;
    auto spinUp = catchment.Module(SurfaceCatchment::Section(1, 1), code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(spinUp->active, 0);
    EXPECT_NE(catchment.console.str().find("compiled at"), std::string::npos);
    // The settings are shared by all modules of this catchment; left at 1, the switch would make
    // the next module inactive too.
    catchment.settings.SpinUpSwitch = 0;

    // A section that ends after its 20th line: the surface-storage statistics is off.
    auto short20 = catchment.Module(SurfaceCatchment::Section(1, 3, 10, 600, false), code);
    EXPECT_EQ(code, 0) << catchment.console.str();
    EXPECT_EQ(short20->active, 1);
    EXPECT_EQ(short20->statisticCodes[4], 0);
    EXPECT_TRUE(short20->statisticFiles[4].empty());
    short20->CloseModule(false);
}

TEST(SurfaceRoutingSetUp, GridsRegisteredInOrderWithTheirStartValues)
{
    kelvotest::TempDir dir;
    SurfaceCatchment catchment(dir.path(), Rows, Columns, false, {"CriticalShearStress"});
    int code = 0;
    auto module = catchment.Module(SurfaceCatchment::Section(1, 1), code);
    ASSERT_EQ(code, 0) << catchment.console.str();
    const char* const order[] = {"SurfaceRoutingVelocity",   "SurfaceRoutingFluxes",     "SurfaceRoutingWeights",
                                 "SurfaceRoutingHead",       "SurfaceRoutingHeadOld",    "SurfaceRoutingRoughnessX",
                                 "SurfaceRoutingRoughnessY", "SurfaceRoutingManningCoeff", "Plancurvature",
                                 "SurfaceRoutingQIn",        "SurfaceRoutingQOut"};
    // The indices must follow one another without a gap, so a grid registered in between or in
    // another order shows up here.
    const int first = catchment.Index(order[0]);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(catchment.Index(order[i]), first + i) << order[i];
    // The input grid is used as read.
    EXPECT_EQ(module->criticalShearStress, catchment.Grid("CriticalShearStress"));
    // The fixture fills extra grids with 0.001 * row * column. The product is written in the same
    // order here because the comparison is exact.
    EXPECT_EQ(module->criticalShearStress[3][4], 0.001 * 3 * 4);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            // Cells outside the catchment get nodata as head but 0 as roughness, so the two grids
            // cannot be tested for validity in the same way.
            if (!catchment.Own(r, c)) {
                EXPECT_EQ(module->head[r][c], SurfaceCatchment::Nodata);
                EXPECT_EQ(module->roughnessX[r][c], 0.0);
                continue;
            }
            EXPECT_EQ(module->head[r][c], 0.0);
            EXPECT_EQ(module->roughnessY[r][c], 10.0);
            // The coefficient changes from cell to cell: row 4, column 5 has the sum 9, divisible
            // by 3, and expects 8.0; row 4, column 4 has the sum 8 and expects 12.5.
            EXPECT_EQ(module->manningCoeff[r][c], (r + c) % 3 ? 12.5 : 8.0);
            EXPECT_NE(module->planCurvature[r][c], SurfaceCatchment::Nodata);
        }
    module->CloseModule(false);
    // Closing removes the grids the module made itself, while a grid that came as input stays with
    // the catchment.
    EXPECT_EQ(catchment.Index("SurfaceRoutingVelocity"), 0);
    EXPECT_NE(catchment.Index("CriticalShearStress"), 0);
}

TEST(SurfaceRoutingSetUp, CurvatureAndCellVolumeGridsGivenAsInputAreUsedAsReadAndKept)
{
    kelvotest::TempDir dir;
    const char* const inputs[] = {"Plancurvature", "SurfaceRoutingQIn", "SurfaceRoutingQOut"};
    SurfaceCatchment catchment(dir.path(), Rows, Columns, false, {inputs[0], inputs[1], inputs[2]});
    int code = 0;
    auto module = catchment.Module(SurfaceCatchment::Section(1, 1), code);
    ASSERT_EQ(code, 0) << catchment.console.str();
    // The order must match that of inputs, since both are indexed with the same g.
    double** const used[] = {module->planCurvature, module->qIn, module->qOut};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(used[g], catchment.Grid(inputs[g])) << inputs[g];
        // No computed curvature and no start value overwrote what was read.
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) EXPECT_EQ(used[g][r][c], 0.001 * r * c) << inputs[g];
    }
    module->CloseModule(false);
    EXPECT_EQ(catchment.Index("SurfaceRoutingHead"), 0);
    // The kept grids must still be readable after the module is closed, so a value is read as
    // well: 0.001 * 2 * 3 = 0.006.
    for (const char* id : inputs) {
        EXPECT_NE(catchment.Index(id), 0) << id;
        EXPECT_EQ(catchment.Grid(id)[2][3], 0.006) << id;
    }
}

TEST(SurfaceRoutingSetUp, ACellWithoutLandUseIsRefused)
{
    kelvotest::TempDir dir;
    SurfaceCatchment catchment(dir.path(), Rows, Columns, false);
    // The cell is blanked before the module is built, because land use is checked during
    // construction.
    catchment.Grid("landuse1")[4][4] = -9999.0;
    int code = 0;
    auto module = catchment.Module(SurfaceCatchment::Section(1, 1), code);
    EXPECT_EQ(code, 33);
    EXPECT_NE(catchment.console.str().find("cell (row 4, column 4)"), std::string::npos);
    // A set-up that fails with an error must not leave the module's grids behind in the registry.
    EXPECT_EQ(catchment.Index("SurfaceRoutingVelocity"), 0);
}

TEST(SurfaceRoutingSetUp, HeadIterationWarnsOfRiverGridCellsWithoutAChannel)
{
    // The fixture's river runs along the last valid column of the lower half; off it the river
    // grids hold 0 (as the river exchange takes them) or nodata (as the head iteration needs).
    struct Case {
        int method;
        bool nodataOffTheRiver, warning;
    };
    // Only method 6 with zeros off the river warns. With nodata there it has nothing to report,
    // and method 1 accepts the zeros.
    const Case cases[] = {{6, false, true}, {6, true, false}, {1, false, false}};
    for (const Case& k : cases) {
        kelvotest::TempDir dir;
        kelvotest::SurfaceTerrain terrain;
        const double off = k.nodataOffTheRiver ? SurfaceCatchment::Nodata : 0.0;
        // The comparison r % 3 == 0 counts as 1 or 0, so the channel lies in column 8 in rows 5, 7
        // and 8 and in column 7 in rows 6 and 9. The lambda holds off by reference, which must
        // outlive the building of the catchment.
        terrain.riverDepth = [&](int r, int c) { return r > Rows / 2 && c == Columns - (r % 3 == 0) ? 0.5 : off; };
        terrain.riverWidth = [&](int r, int c) { return r > Rows / 2 && c == Columns - (r % 3 == 0) ? 2.0 : off; };
        SurfaceCatchment catchment(dir.path(), Rows, Columns, false, {}, terrain);
        // Counts the catchment cells off the channel with the same condition as the terrain above;
        // the warning has to name exactly this number.
        int still = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                if (catchment.In(r, c) && !(r > Rows / 2 && c == Columns - (r % 3 == 0))) ++still;
        int code = 0;
        auto module = catchment.Module(SurfaceCatchment::Section(1, k.method), code);
        ASSERT_EQ(code, 0) << catchment.console.str();
        module->CloseModule(false);
        const std::string text = catchment.console.str();
        EXPECT_EQ(text.find("surface routing method 6: " + std::to_string(still) +
                            " catchment cells lie in the river grids without a channel") != std::string::npos,
                  k.warning)
            << text;
        EXPECT_EQ(text.find("the first in row 1, column 2: their surface water does not flow") != std::string::npos,
                  k.warning);
    }
}

TEST(SurfaceRoutingSetUp, WarmStartOfTheVelocityIterationReadsTheVelocitiesOfTheRunBefore)
{
    // levels: those of the velocity stack the run before wrote (0: none written). Methods 1 to 4
    // start their velocity iteration from the stack's levels 1..8, exactly as written; method 5
    // computes its velocities without iterating and 6 from the heads: they read nothing.
    struct Case {
        int method, levels, code;
        bool read, warning;
    };
    const Case cases[] = {{1, 10, 0, true, false}, {3, 10, 0, true, false}, {4, 0, 0, false, true},
                          {1, 3, 13, false, false}, {5, 0, 0, false, false}, {6, 10, 0, false, false}};
    // Differs for every level of a cell, so swapped levels are noticed. Sevenths and thirteenths
    // have no exact binary form, so any rounding on the way through the file breaks the exact
    // comparison below.
    const auto velocity = [](int r, int c, int j) { return 0.1 * j + r / 7.0 + c / 13.0; };
    for (const Case& k : cases) {
        kelvotest::TempDir dir;
        SurfaceCatchment catchment(dir.path(), Rows, Columns, false);
        int code = 0;
        if (k.levels > 0) {
            auto before = catchment.Module(SurfaceCatchment::Section(1, k.method), code);
            ASSERT_EQ(code, 0) << catchment.console.str();
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c)
                    for (int j = 1; j <= SurfaceRoutingModule::StackLevels && catchment.Own(r, c); ++j)
                        before->velocityStack[r][c][j] = velocity(r, c, j);
            // Only k.levels levels are written: with 3 the file is too short, and the second
            // module must refuse it with code 13.
            before->WriteStack("velocity", before->velocityStack, k.levels, false, true, false);
            before->CloseModule(false);
        }
        std::string section = SurfaceCatchment::Section(1, k.method);
        // Turns the read switch on. Both strings have 8 characters, so the other lines keep their
        // place; if the entry were missing, replace would throw rather than let the test run cold.
        section.replace(section.find("\n0 read\n"), 8, "\n1 read\n");
        auto module = catchment.Module(section, code);
        const std::string text = catchment.console.str();
        ASSERT_EQ(code, k.code) << "method " << k.method << ": " << text;
        EXPECT_EQ(text.find("no velocity stack " + dir.path() + "/velocity to read at the warm start") !=
                      std::string::npos,
                  k.warning)
            << text;
        // A stack with the wrong number of levels stops the set-up, whereas a missing one only
        // warns and starts from 0. There is nothing to compare or close after the refusal.
        if (k.code != 0) {
            EXPECT_NE(text.find("has 3 levels, it must have 10"), std::string::npos) << text;
            EXPECT_EQ(catchment.Index("SurfaceRoutingVelocity"), 0);
            continue;
        }
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                for (int j = 1; j <= 8 && catchment.Own(r, c); ++j)
                    ASSERT_EQ(module->velocityStack[r][c][j], k.read ? velocity(r, c, j) : 0.0)
                        << "method " << k.method << ", cell " << r << " " << c << ", level " << j;
        module->CloseModule(false);
    }
}

}  // namespace surface_routing_module_test
}  // namespace
