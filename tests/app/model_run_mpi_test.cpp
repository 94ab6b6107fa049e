/*
 * Runs the model from its control file to the end of the simulation on up to four processes, with
 * no factory set in the environment, so that the modules are not scripted doubles. The helpers
 * only build text: the control file takes in one interpolator section per variable, and each
 * section names a station file that the test writes. All files have to be in the shared directory
 * before init reads them. The test then checks the state after init, the last step after the run
 * and, on rank 0, the order of the messages.
 */
#include <gtest/gtest.h>

#include <mpi.h>
#include <sstream>
#include <string>
#include <vector>

#include "app/model_application.h"
#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/precipitation_correction.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"
#include "setup/startup_fixture.h"
#include "support/test_files.h"

namespace {
namespace model_run_mpi_test {

namespace {

// A station file of two stations with one record a day at hour 0, 1 to 5 October 2019.
std::string StationFile(double base)
{
    // Two stations need two values in each header line and each record. The first station has base
    // + day and the second base + 2 * day: with base 10, 2 October gives 12 and 14.
    std::string text = "caption\nYY MM DD HH 100 200\nYY MM DD HH 5 35\nYY MM DD HH 5 25\n"
                       "YY MM DD HH first second\n";
    // The records go on to 5 October although the run ends on the 2nd, so it is the end date that
    // stops the run and not the end of the file.
    for (int day = 1; day <= 5; ++day)
        text += "2019 10 " + std::to_string(day) + " 0 " + std::to_string(base + day) + " " +
                std::to_string(base + 2 * day) + "\n";
    return text;
}

// An interpolator section of method 1 reading the station file in directory.
std::string MeteoSection(const std::string& name, const std::string& directory)
{
    // The name is used for the section, the station file, the grid and the statistics file, so it
    // has to equal an entry of [meteo_names] and the name of the file the test writes.
    return "[" + name + "]\n1\n" + directory + "/" + name + ".txt\nnone\n" + name +
           "_grid 0\n0\n1.0\n" + name + "_stat.txt 0\n9000\n2\n0.5\n50000\n0\n1\n"
           "-100\n-100\n100\n100\n0\n";
}

// The sections the start-up reads and the two interpolators; the other modules find no
// section of their own.
std::string ControlText(const std::string& directory)
{
    // The end day is given as the symbol $days and not as a number, so the run ends on 2 October
    // only if the symbol is replaced before [model_time] is read.
    return "$set $days = 2\n"
    "[output_interval]\n24\n0\n0\n0\nInitialStateDirectory = " + directory + "/\n"
    "DefaultOutputDirectory = " + directory + "/\n\n"
    "[output_list]\n0\n"
    "[coordinates]\n37.5\n-105\n-105\n0\n"
    "[meteo_data_count]\n2\n"
    "[meteo_names]\ntemperature\nprecipitation\n"
    "[model_time]\n0\n1\n10\n2019\n0\n$days\n10\n2019\n"
    "[zone_grid]\nzones.asc\n"
    "[elevation_model]\ndem.asc\n"
    "[standard_grids]\n0\n"
    "[variable_grids]\n0\n"
    "[region_transition_distance]\n1000\n"
    "[landuse_table]\n1\n"
    "1 grass 0.2 80 81 82 83 84 85 86 87 88 89 90 60 90 120 270 300 1 2 3 4 0.01 0.02 0.03 0.04 "
    "0.5 0.6 0.7 0.8 0.1 0.2 0.3 0.4 2.5 3.5\n"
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
    "[soil_surface_groundwater_substeps]\n2\n"
    + MeteoSection("temperature", directory) + MeteoSection("precipitation", directory) +
    "[end]\n";
}

}  // namespace

TEST(ModelRunMpi, TheModulesBuiltTodayRunAsInactiveObjectsThroughTheStationRecords)
{
    const int rank = startup_fixture::WorldRank();
    // Four rows of eight cells: every process of up to four owns cells.
    startup_fixture::SharedDir directory;
    const std::string path = directory.path;
    const startup_fixture::Raster zones(4, std::vector<double>{1, 1, 1, 1, 2, 2, 2, 2});
    const startup_fixture::Raster dem(4, std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17});
    directory.Write("zones.asc", startup_fixture::AsciiGrid(zones));
    directory.Write("dem.asc", startup_fixture::AsciiGrid(dem));
    const std::string controlFile = directory.File("run.ctl");
    directory.Write("run.ctl", ControlText(path));
    directory.Write("temperature.txt", StationFile(10.0));
    directory.Write("precipitation.txt", StationFile(0.0));
    {
        std::ostringstream console;
        DiagnosticsLog log(path + "/diag.xml", 4, &console);
        std::istringstream noInput;
        RunEnvironment environment;
        environment.console = &noInput;
        ModelApplication run(environment);
        std::string program = "kelvo";
        std::string control = controlFile;
        char* argv[] = {program.data(), control.data()};
        ASSERT_NO_THROW(run.init(&log, 2, argv, 1)) << console.str();

        // The run reads a preprocessed copy beside the control file, named by adding ".$$$" to its
        // name.
        EXPECT_EQ(run.preprocessedControlFilePath, controlFile + ".$$$");
        // Variables are counted from 1; the empty name at place 0 keeps the numbers equal to those
        // of the interpolators.
        EXPECT_EQ(run.globalSettings.meteoNames,
                  (std::vector<std::string>{"", "temperature", "precipitation"}));
        EXPECT_EQ(run.globalSettings.endDay, 2) << "symbols are replaced before reading";
        EXPECT_EQ(run.subStepCount, 2);
        EXPECT_EQ(run.tracerCount, 0);
        for (SubModel* module :
             std::vector<SubModel*>{run.superposition.get(), run.radiationCorrection.get(),
                                            run.evapotranspiration.get(), run.snow.get(),
                                            run.interception.get(), run.siltingUp.get(),
                                            run.soil.get(), run.surfaceRouting.get(),
                                            run.irrigation.get(), run.groundwater.get(),
                                            run.routing.get(), run.pointOutput.get()})
            EXPECT_EQ(module->active, 0) << module->ModuleName;
        // Inactive modules answer with null instead of a grid, so a module that is handed such a
        // pointer must not use it unchecked.
        EXPECT_EQ(run.soil->GetQg(), nullptr);
        EXPECT_EQ(run.snow->GetSnowStorageGrid(), nullptr);
        EXPECT_EQ(run.routing->GetMaxIrrig(), nullptr);
        // The count from [soil_surface_groundwater_substeps] must reach the soil module even
        // though it is inactive.
        EXPECT_EQ(run.soil->GetSubStepCount(), 2);
        EXPECT_EQ(run.routing->ready, 0) << "inactive routing is not marked ready";
        EXPECT_EQ(run.soil->ready, 1);
        EXPECT_EQ(run.interpolators[2]->ModuleName, "precipitation");

        EXPECT_EQ(run.run(), 0);
        EXPECT_EQ(run.stepYear, 2019);
        EXPECT_EQ(run.stepDay, 2) << "the record of the end date is the last step";
        // Station values are counted from 1: values[2] is the second station on the last step, 10
        // + 2 * 2 = 14.
        EXPECT_EQ(run.interpolators[1]->stations[0].values[2], 14.0);
        // Called before the console text is copied, because "deleting modules..." is expected in
        // it.
        run.ClearMemory();
        if (rank == 0) {
            const std::string text = console.str();
            // Each search starts where the one before ended, which checks the order as well. A
            // search that starts from npos finds nothing, so one missing text fails the later
            // checks too.
            const std::size_t end = text.find("end of initialization reached...");
            const std::size_t reached = text.find("reached end of simulation sucessfully", end);
            const std::size_t deleting = text.find("deleting modules...", reached);
            EXPECT_NE(end, std::string::npos) << text;
            EXPECT_NE(reached, std::string::npos);
            EXPECT_NE(deleting, std::string::npos);
            // The modules' step lines go to the diagnostics file, the run's progress to the console.
            const std::string file = kelvotest::ReadFile(log.FileName());
            // The module name is right-aligned in 20 characters: 9 blanks before the 11 letters of
            // "temperature", 7 before the 13 of "precipitation".
            const std::size_t first = file.find("         temperature 1.10.2019 0. h");
            EXPECT_NE(first, std::string::npos) << file;
            EXPECT_NE(file.find("       precipitation 2.10.2019 0. h", first), std::string::npos);
            // The station files have a record for 3 October, so this shows that no step was made
            // after the end date.
            EXPECT_EQ(file.find("3.10.2019", first), std::string::npos);
            EXPECT_EQ(text.find("temperature 1.10.2019"), std::string::npos);
            const std::size_t progress = text.find("simulated up to 1.10.2019 0. h", end);
            EXPECT_NE(progress, std::string::npos) << text;
            EXPECT_NE(text.find("simulated up to 2.10.2019 0. h", progress), std::string::npos);
        }
    }
    // Reached after the run and its log are destroyed; the shared directory is given up only after
    // the processes have met here.
    MPI_Barrier(MPI_COMM_WORLD);
}

}  // namespace model_run_mpi_test
}  // namespace
