#include "soil/column/soil_river_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_cell_step.h"
#include "soil/column/soil_column.h"
#include "soil_fixture.h"

namespace {
namespace soil_river_exchange_test {

namespace {

constexpr int L = 10;
constexpr double Dz = 0.2, Surface = 1000.0, Dt = 3600.0;

// A loam column of ten 0.2 m layers under a surface at 1000 m, every layer at theta.
struct Column {
    explicit Column(double theta) : c(L)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, Dz));
        c.z[0] = Surface;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = Dz;
            c.z[k] = c.z[k - 1] - Dz;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
            c.theta0[k] = c.thetaI[k] = theta;
            c.H[k] = (c.z[k - 1] + c.z[k]) / 2.0;
        }
    }
    SoilEntry soil;
    SoilColumnArrays c;
};

// kc 1e-6, Wr 5 m, cs 100 m: a head of 0.5 m drives 2.5e-8 m/s.
RiverCell River(int mode, double depth, double groundwaterDistance, RiverflowTableEntry* entry)
{
    RiverCell r;
    r.mode = mode;
    r.depth = depth;
    r.width = 5.0;
    r.colmation = 1e-6;
    r.groundwaterDistance = groundwaterDistance;
    r.cellSize = 100.0;
    r.stepLength = Dt;
    r.river = entry;
    return r;
}

double Sum(const ColumnArray& v)
{
    double sum = 0.0;
    for (int k = 1; k <= L; ++k) sum += v[k];
    return sum;
}

TEST(RiverSoilExchange, ATableAboveTheBedDrainsTheLayersDownToTheBottomAtTheColmationRate)
{
    // Bed 0.9 m deep (layer 5), table 0.4 m deep at the top of layer 3: E = kc (zg - zb) Wr / cs.
    const double E = 1e-6 * 0.5 * 5.0 / 100.0;
    ASSERT_DOUBLE_EQ(E, 2.5e-8);
    Column wet(0.4);
    RiverCell cell = River(2, 0.9, -0.4, nullptr);
    RiverExchangeTotals t;
    RiverSoilExchange(cell, 3, Dt, wet.soil, wet.c, t);
    EXPECT_DOUBLE_EQ(t.exfiltration, E);
    EXPECT_EQ(t.infiltration, 0.0);
    EXPECT_DOUBLE_EQ(wet.c.rex[3], E);  // the groundwater layer holds enough water
    EXPECT_DOUBLE_EQ(Sum(wet.c.rex), E);

    // Barely above the water content at 3.45 m: each layer gives its drainable water, 0.2 m of
    // layer 3 below the table, all of layer 4 and the 0.1 m of layer 5 above the bed.
    Column dry(0.0);
    const double w = 1e-5, floor = dry.soil.ThetaFromSuction(3, 3.45);
    for (int k = 1; k <= L; ++k) dry.c.theta0[k] = dry.c.thetaI[k] = floor + w;
    RiverExchangeTotals d;
    RiverSoilExchange(cell, 3, Dt, dry.soil, dry.c, d);
    const double take[] = {0.2 * w / Dt, 0.2 * w / Dt, (Surface - 0.8 - (Surface - 0.9)) * w / Dt};
    for (int k = 3; k <= 5; ++k)
        EXPECT_NEAR(dry.c.rex[k], take[k - 3], 1e-9 * take[k - 3]) << k;  // w to rounding
    for (int k : {1, 2, 6, 7}) EXPECT_EQ(dry.c.rex[k], 0.0) << k;
    EXPECT_NEAR(d.exfiltration, take[0] + take[1] + take[2], 1e-9 * take[0]);
    EXPECT_LT(d.exfiltration, E);
}

TEST(RiverSoilExchange, InfiltrationFollowsTheRiverAndTheHeadBelowTheBed)
{
    // Bed 0.9 m deep (layer 5); the head of layer 5 lies 0.3 m below the bed.
    struct Case {
        const char* what;
        int mode;
        double groundwaterDistance;       // m
        double flow, speed, infiltrated;  // m3/s, m/s, m3/s
        double theta;
        double expected;  // m/s into layer 5
    } cases[] = {
        // Flow area 1 m2 over 5 m width: 0.2 m of water; head 0.5 m.
        {"table exactly at the bottom", 2, -0.9, 1.0, 1.0, 0.0, 0.2, 0.5 * 5e-4 / 1e4},
        {"table below the bottom", 2, -1.5, 1.0, 1.0, 0.0, 0.2, 0.5 * 5e-4 / 1e4},
        {"speed 0: no water depth", 2, -1.5, 1.0, 0.0, 0.0, 0.2, 0.3 * 5e-4 / 1e4},
        {"bounded by the discharge left", 2, -1.5, 1.0, 1.0, 1.0 - 1e-5, 0.2, 1e-5 / 1e4},
        {"river fully taken", 2, -1.5, 1.0, 1.0, 1.0, 0.2, 0.0},
        {"river over-taken", 2, -1.5, 1.0, 1.0, 1.5, 0.2, 0.0},
        {"mode 1 below the bottom", 1, -1.5, 1.0, 1.0, 0.0, 0.2, 0.0},
        {"saturated layers below", 2, -1.5, 1.0, 1.0, 0.0, 0.43, 0.0},
    };
    for (const Case& k : cases) {
        Column col(k.theta);
        const int G = k.groundwaterDistance < -1.0 ? 8 : 5;
        col.c.H[5] = Surface - 0.9 - 0.3;
        RiverflowTableEntry river{};
        river.flowm3s = k.flow;
        river.speed = k.speed;
        river.infiltrated = k.infiltrated;
        const RiverCell cell = River(k.mode, 0.9, k.groundwaterDistance, &river);
        RiverExchangeTotals t;
        RiverSoilExchange(cell, G, Dt, col.soil, col.c, t);
        EXPECT_NEAR(t.infiltration, k.expected, 1e-20) << k.what;
        EXPECT_NEAR(col.c.rin[5], k.expected, 1e-20) << k.what;
        EXPECT_NEAR(Sum(col.c.rin), k.expected, 1e-20) << k.what;
        EXPECT_EQ(Sum(col.c.rex), 0.0) << k.what;
        EXPECT_EQ(t.exfiltration, 0.0) << k.what;
        EXPECT_EQ(t.source, k.expected > 0.0 ? &river : nullptr) << k.what;
        EXPECT_EQ(river.infiltrated, k.infiltrated) << k.what;  // the cell step books the take
    }
}

TEST(RiverSoilExchange, InfiltrationFillsFromTheBottomDownToTheTableThenUpwards)
{
    // Little free pore space: the take of each layer is (theta_s - theta) d / dt; layers
    // n..G first (5..7), then upwards from n - 1 to one below the layer of the water surface.
    Column col(0.43 - 1e-4);
    col.c.H[5] = Surface - 5.0;  // a large head: the river offers more than the layers take
    RiverflowTableEntry river{};
    river.flowm3s = 1000.0;
    river.speed = 1.0e3;  // water depth 0.2 m: surface 0.7 m deep (layer 4), m = 5
    const RiverCell cell = River(2, 0.9, -1.3, &river);
    RiverExchangeTotals t;
    RiverSoilExchange(cell, 7, Dt, col.soil, col.c, t);
    const double free = 1e-4 * Dz / Dt;
    for (int k = 5; k <= 7; ++k) EXPECT_NEAR(col.c.rin[k], free, 1e-18) << k;
    for (int k : {1, 2, 3, 4, 8}) EXPECT_EQ(col.c.rin[k], 0.0) << k;
    EXPECT_NEAR(t.infiltration, 3.0 * free, 1e-18);

    // The water surface at the ground: m = 1, layers 4..2 fill as well.
    river.speed = 1.0;  // water depth 200 m
    RiverSoilExchange(cell, 7, Dt, col.soil, col.c, t);
    for (int k = 2; k <= 7; ++k) EXPECT_NEAR(col.c.rin[k], free, 1e-18) << k;
    EXPECT_EQ(col.c.rin[1], 0.0);
}

TEST(RiverSoilExchange, NoModeNoBedOrAPondedLakeExchangesNothing)
{
    Column col(0.3);
    RiverflowTableEntry river{};
    river.flowm3s = 1.0;
    river.speed = 1.0;
    for (int k = 1; k <= L; ++k) col.c.rin[k] = col.c.rex[k] = 7.0;
    RiverExchangeTotals t{3.0, 4.0, nullptr};
    RiverSoilExchange(River(0, 0.9, -0.4, &river), 3, Dt, col.soil, col.c, t);
    EXPECT_EQ(col.c.rin[4], 7.0);  // mode 0 leaves everything as it was
    EXPECT_EQ(t.infiltration, 3.0);
    for (RiverCell cell :
         {River(2, 0.0, -0.4, &river), River(2, 0.9, -0.4, &river), River(2, 0.9, -1.5, &river)}) {
        if (cell.depth > 0.0) {
            cell.width = cell.groundwaterDistance < -1.0 ? 0.0 : 5.0;
            cell.takesPart = cell.groundwaterDistance < -1.0;
        }
        RiverExchangeTotals none{3.0, 4.0, nullptr};
        RiverSoilExchange(cell, 3, Dt, col.soil, col.c, none);
        EXPECT_EQ(Sum(col.c.rin), 0.0);
        EXPECT_EQ(Sum(col.c.rex), 0.0);
        EXPECT_EQ(none.infiltration, 3.0);
        EXPECT_EQ(none.exfiltration, 4.0);
    }
}

// Water steps of random river cells, three of 1200 s in a step of 3600 s: the column's storage
// change is the input less every term booked, plus the river infiltration less the
// exfiltration; the river's infiltrated discharge grows by the cell's rate times its area times
// the third of the step the water step covers (over the step, infiltrated x 3600 s is the water
// the column took in) and never passes the discharge, also where the cell takes all it may.
TEST(RiverSoilExchange, EveryWaterStepOfRandomRiverCellsClosesBothBalances)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int infiltrating = 0, exfiltrating = 0, bounded = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Column col(0.0);
        SoilColumnArrays& c = col.c;
        WaterStepState state;
        state.groundwaterLevel = 2 + trial % (L - 3);
        const int G = state.groundwaterLevel;
        for (int k = 1; k <= L; ++k)
            c.theta[k] = k > G ? col.soil.theta_sat[k] : col.soil.theta_res[k] + unit(random) * 0.3;
        state.groundwaterDistance = c.z[G] + unit(random) * c.d[G] - c.z[0];
        RiverflowTableEntry river{};
        river.flowm3s = trial % 4 == 0 ? 1e-4 * unit(random) : 0.05 * unit(random);
        river.speed = unit(random);
        river.infiltrated = trial % 5 == 0 ? river.flowm3s * unit(random) : 0.0;
        RiverCell cell = River(1 + trial % 3, 0.1 + 1.6 * unit(random), 0.0, &river);
        cell.colmation = 1e-6 * std::pow(10.0, 3.0 * unit(random));
        LayerFluxSettings s;
        s.drainageDensity = 0.005 * unit(random);
        s.slope = unit(random);
        s.cellSize = 100.0;
        VegetationLayerStep veg;
        veg.demand.cover = unit(random);
        veg.potentialTranspiration = 0.3 * unit(random);
        veg.rootDepth = 0.2 + unit(random);
        WaterStepForcing f;
        f.vegetation = &veg;
        f.vegetationLayers = 1;
        f.input = trial % 3 == 0 ? 0.0 : 20.0 * unit(random);
        f.potentialEvaporation = 0.2 * unit(random);
        f.baseflowRate = 1e-7 * unit(random);
        f.river = &cell;
        std::vector<double> work(static_cast<std::size_t>(WaterStepWorkSize(L, 1))), uptake(2);
        for (int step = 0; step < 3; ++step) {
            double stored = 0.0;
            for (int k = 1; k <= L; ++k) stored += 1000.0 * c.theta[k] * c.d[k];
            const double before = river.infiltrated;
            const WaterStepTerms t =
                SoilWaterStep(col.soil, s, f, 1200.0, c, state, work.data(), uptake.data());
            double after = 0.0;
            for (int k = 1; k <= L; ++k) after += 1000.0 * c.theta[k] * c.d[k];
            const double terms = f.input - t.directflow - t.interflow - t.baseflow - t.evaporation -
                                 t.transpiration + t.riverInfiltration - t.riverExfiltration;
            const double largest =
                std::max({f.input, std::fabs(t.directflow), t.interflow, std::fabs(t.baseflow), t.evaporation,
                          t.transpiration, std::fabs(t.riverInfiltration), t.riverExfiltration, 1e-9});
            ASSERT_NEAR(after - stored, terms, 1e-9 * largest) << "trial " << trial << " step " << step;
            const double taken = t.riverInfiltration / 1000.0 * 1e4;  // m3 over the water step
            const double booked = cell.mode >= 2 ? taken / Dt : 0.0;
            ASSERT_NEAR(river.infiltrated - before, booked, 1e-12 * std::max(1e-9, river.flowm3s)) << trial;
            ASSERT_LE(river.infiltrated, std::max(river.flowm3s, before) * (1.0 + 1e-12)) << trial;
            if (cell.mode == 1) {
                ASSERT_LE(t.riverInfiltration, 0.0) << trial;
            }
            infiltrating += t.riverInfiltration > 0.0;
            exfiltrating += t.riverExfiltration > 0.0;
            // The cell's rate reached the discharge not yet taken.
            bounded += t.riverInfiltration > 0.0 &&
                       taken / 1200.0 >= (river.flowm3s - before) * (1.0 - 1e-12);
        }
    }
    // The cases occur: both directions and rivers drained to their discharge.
    EXPECT_GT(infiltrating, 50);
    EXPECT_GT(exfiltrating, 50);
    EXPECT_GT(bounded, 5);
}

}  // namespace

}  // namespace soil_river_exchange_test
}  // namespace
