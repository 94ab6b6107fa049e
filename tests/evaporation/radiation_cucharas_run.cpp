// Runs the radiation correction alone on a catchment: the settings object's start-up from the
// control file given as the argument, a stand-in temperature grid (a lapse rate of 6.5 K per
// km from 20 degC at 2000 m, registered as "temperature"), and a day of hourly steps on 21 June
// 1990 (within the station period) with "Ieff_max" written beside the module's own grids; rank 0 prints the mean seconds
// of a step. Exit status 0 on success, else
// the error code. The radiation test script compares what runs on different numbers of
// processes and threads write.
#include <mpi.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "app/module_settings.h"
#include "evaporation/radiation_correction.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "setup/hru_entry.h"

namespace {

constexpr int DatedEveryStep = 2;  // write code: a dated file at every output

int Run(const std::string& controlFile, DiagnosticsLog& log)
{
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = 0;
    ModelSettings settings(code, &log, controlFile, &registry, StatisticRegistry::Capacity, 1, table.entries());
    if (code != 0) return code;
    int done = 0;
    while (!done) settings.InitializeStepwise(done);
    GlobalSettings global;
    settings.GetGlobalSettings(global);
    std::vector<HRUEntry*> units;
    const SubModelSettings moduleSettings = MakeSubModelSettings(global, table.entries(), 0, &units);

    // The stand-in temperature on the own rows.
    const int first = global.firstRow, last = global.lastRow, ncols = global.ncols;
    double** temperature = settings.matrix(first, last, 1, ncols, global.nrows);
    double** zones = table.entries()[1].grid;
    double** elevation = table.entries()[2].grid;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= ncols; ++c)
            temperature[r][c] = zones[r][c] == global.nodata_value ? global.nodata_value
                                                                     : 20.0 - 0.0065 * (elevation[r][c] - 2000.0);
    int temperatureIndex = 1;
    while (table.entries()[temperatureIndex].identifier) ++temperatureIndex;
    settings.RegisterGrid(temperatureIndex, "temperature", temperature, nullptr, 0, "temperature", 0, first, last);

    RadiationCorrection module(code, &log, &registry, StatisticRegistry::Capacity, "radiation_correction",
                               moduleSettings);
    if (code != 0) return code;
    module.SetMode(1);
    table.entries()[module.IeffMaxIndex].writeOnes = DatedEveryStep;
    const double start = MPI_Wtime();
    for (long hour = 1; hour <= 24; ++hour) {
        module.RunTimeStep(hour, 21, 6, 1990);
        module.OutputGrid(module.IeffMaxIndex, 1, 0);
    }
    if (module.mpiRank == 0) std::cout << "seconds per step: " << (MPI_Wtime() - start) / 24.0 << "\n";
    module.DeleteModule();
    settings.ReleaseGrid(temperatureIndex);
    settings.free_matrix(temperature, first, last, 1, ncols, global.nrows);
    settings.DeleteModule();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    int status = 2;
    if (argc == 2) {
        std::ostream quiet(nullptr);
        DiagnosticsLog log("radiation_diag.xml", 3, &quiet);
        try {
            status = Run(argv[1], log);
        } catch (const KelvoError& error) {
            status = error.code();
        }
    }
    if (status != 0 && rank == 0) std::cerr << "radiation run failed with code " << status << "\n";
    MPI_Finalize();
    return status;
}
