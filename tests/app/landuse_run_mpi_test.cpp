// A whole model run on 1 to 4 processes with a land use of per-cell fix points (method 5)
// and a meteorological "temperature" grid registered after the settings object's grids: the
// run completes, and its phenology follows the daily means of the hourly temperatures.
#include <gtest/gtest.h>

#include <mpi.h>
#include <sstream>
#include <string>
#include <vector>

#include "app/model_application.h"
#include "app/module_factory.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/sub_model.h"
#include "scripted_interpolator.h"
#include "setup/startup_fixture.h"

namespace {
namespace landuse_run_mpi_test {

namespace {

using kelvotest::StepDate;

constexpr int Records = 72;  // three days of hourly steps

// Hourly temperature of the stand-in [degC]: the day's mean is 11.75 + day.
double Temperature(long hour, long day) { return 6.0 + 0.5 * hour + day; }

// Stands in for the interpolator of "temperature": serves hourly records from 1 October
// 2019 and fills its result grid, registered in the entry the run gives it, on its own rows.
class StandInTemperature : public kelvotest::ScriptedInterpolator {
public:
    // Members are initialised in the order of their declaration, so first, last and columns have
    // their values before cells is sized from them. cells holds this process's rows only, each
    // with an unused column 0; rows has a pointer for each row number from 0 to nrows, null
    // outside first to last.
    StandInTemperature(int& errorCode, const ModuleArguments& common, int index)
        : ScriptedInterpolator(errorCode, common.log, "temperature", *common.settings, index, Records,
                               StepDate{2019, 10, 1, 0}, 1, nullptr),
          first(common.settings->firstRow),
          last(common.settings->lastRow),
          columns(common.settings->ncols),
          cells(static_cast<std::size_t>(last - first + 1) * (columns + 1)),
          rows(static_cast<std::size_t>(common.settings->nrows) + 1, nullptr)
    {
        // Row r starts at (r - first) * (columns + 1). With first = 3, last = 4 and columns = 2
        // there are 6 values: row 3 starts at offset 0, row 4 at offset 3, and rows[4][2] is the
        // last value.
        for (int r = first; r <= last; ++r) rows[r] = &cells[static_cast<std::size_t>(r - first) * (columns + 1)];
        gridMemory = common.settings->gridMemory;
        nrows = common.settings->nrows;
        ncols = columns;
        // The registration takes the address of the pointer array, so rows must not be resized
        // from here on.
        RegisterGrid(index, "temperature", rows.data(), nullptr, 0, "temperature", 0, first, last);
    }
    void InterpolateTimeStep(long hour, long day, long month, long year) override
    {
        ScriptedInterpolator::InterpolateTimeStep(hour, day, month, year);
        // All cells get the same value, so the expected results do not depend on the process or
        // the cell checked. The bounds must stay first and last, because the other row pointers
        // are null.
        for (int r = first; r <= last; ++r)
            for (int c = 1; c <= columns; ++c) rows[r][c] = Temperature(hour, day);
    }

private:
    int first, last, columns;
    std::vector<double> cells;
    std::vector<double*> rows;
};

class StandInFactory : public ModuleFactory {
public:
    std::unique_ptr<MeteoInterpolation> MakeInterpolator(int& errorCode, const ModuleArguments& common,
                                                         const std::string&, int gridIndex) override
    {
        return std::make_unique<StandInTemperature>(errorCode, common, gridIndex);
    }
};

std::string ControlText(const std::string& directory)
{
    return "[output_interval]\n24\n0\n0\n60\nInitialStateDirectory = " + directory +
           "/\n"
           "DefaultOutputDirectory = " +
           directory +
           "/\n\n"
           "[output_list]\n0\n"
           "[coordinates]\n37.5\n-105\n-105\n0\n"
           "[meteo_data_count]\n1\n"
           "[meteo_names]\ntemperature\n"
           "[model_time]\n0\n1\n10\n2019\n23\n3\n10\n2019\n"
           "[zone_grid]\nzones.asc\n"
           "[elevation_model]\ndem.asc\n"
           "[standard_grids]\n2\nlanduse.asc landuse 0\n"
           "albedo albedo fillcode = 0; readcode = 0; defaultValue = 0.2;\n"
           "[variable_grids]\n0\n"
           "[region_transition_distance]\n1000\n"
           "[landuse_table]\n1\n"
           "5 larch method = DynamicPhenology_3 {\n"
           "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
           "  JulDays = 1 120 240 366; ForcingThreshold = -1 50 150 -1;\n"
           "  DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n"
           "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5; Z0 = 0.1 0.1 0.1 0.1;\n"
           "  VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3; AltDep = 0 0.01 0.01 0; }\n"
           "[soil_table]\n1\n1 loam { method = MultipleHorizons;\n"
           "  layers = 3; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;"
           " thickness = 0.2;\n}\n"
           "[irrigation]\n0\n"
           "[RegionalSuperposition]\n0\n1440\n"
           "[precipitation_correction]\n0\n0\n1\n0\n1\n0\n"
           "[radiation_correction]\n0\n1440\n"
           "[evapotranspiration]\n0\n1440\n"
           "[interception_model]\n0\n1440\n"
           "[unsatzon_model]\n0\n1440\n"
           "[routing_model]\n0\n1440\n"
           "[SiltingUpModel]\n0\n1440\n"
           "[SurfaceRoutingModel]\n0\n1440\n"
           "[snow_model]\n0\n1440\n"
           "[groundwater_flow]\n0\n1440\n"
           "[substance_transport]\n0\n"
           "[end]\n";
}

}  // namespace

TEST(LanduseRunMpi, AFixPointLandUseRunsOnAnInterpolatedTemperatureToTheEnd)
{
    startup_fixture::SharedDir directory;
    const startup_fixture::Raster zones(4, std::vector<double>{1, 1, 1, 1, 2, 2, 2, 2});
    const startup_fixture::Raster dem(4, std::vector<double>{400, 500, 600, 700, 800, 900, 1000, 1100});
    const startup_fixture::Raster landuse(4, std::vector<double>(8, 5.0));
    directory.Write("zones.asc", startup_fixture::AsciiGrid(zones));
    directory.Write("dem.asc", startup_fixture::AsciiGrid(dem));
    directory.Write("landuse.asc", startup_fixture::AsciiGrid(landuse));
    directory.Write("run.ctl", ControlText(directory.path));
    {
        std::ostringstream console;
        DiagnosticsLog log(directory.path + "/diag.xml", 4, &console);
        std::istringstream noInput;
        StandInFactory factory;
        RunEnvironment environment;
        environment.factory = &factory;
        environment.console = &noInput;
        ModelApplication run(environment);
        std::string program = "kelvo";
        std::string control = directory.File("run.ctl");
        char* argv[] = {program.data(), control.data()};
        ASSERT_NO_THROW(run.init(&log, 2, argv, 1)) << console.str();
        ASSERT_EQ(run.run(), 0) << console.str();
        EXPECT_EQ(run.stepDay, 3);
        EXPECT_EQ(run.stepHour, 23);

        GridEntry* entries = run.gridMemoryTable->entries();
        // Searches from entry 1 up to the first one without an identifier. A miss adds a failure
        // and returns null, since ASSERT cannot be used in a lambda that returns a value; the
        // ASSERT_TRUE below stops the test before null is dereferenced.
        auto grid = [&](const char* identifier) {
            for (int i = 1; i < GridMemoryTable::GridMemorySize - 1 && entries[i].identifier; ++i)
                if (*entries[i].identifier == identifier) return entries[i].grid;
            ADD_FAILURE() << identifier << " not in the grid memory";
            return static_cast<double**>(nullptr);
        };
        // The coldest hour has 7 degC (hour 0 of day 1), so none lies below the base of 5 and the
        // daily means alone give the sum, 26.25.
        double** forcing = grid("SumOfForcingUnits1");
        double** weekly = grid("TemperatureMOVAVG7");
        ASSERT_TRUE(forcing && weekly);
        int rank = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        const int r = run.globalSettings.firstRow;
        const int c = run.globalSettings.rowColumnRanges[r][1];
        // Daily means 12.75, 13.75 and 14.75 degC; 5 degC base temperature.
        EXPECT_DOUBLE_EQ(forcing[r][c], 7.75 + 8.75 + 9.75) << "rank " << rank;
        // Only three days have been run, so the expected average is 41.25 / 3 and not a sum
        // divided by seven.
        EXPECT_DOUBLE_EQ(weekly[r][c], 13.75) << "rank " << rank;
        run.ClearMemory();
    }
    // The run and its log end with the inner block; the barrier then lets the processes leave
    // together, and the shared directory goes out of scope last.
    MPI_Barrier(MPI_COMM_WORLD);
}

}  // namespace landuse_run_mpi_test
}  // namespace
