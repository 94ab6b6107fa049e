// The pre-SpinUp of the soil temperatures on 1 to 4 processes writes the same degree-day grids
// and temperature stack (ASCII) as one process holding the whole raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <mpi.h>
#include <omp.h>

#include "soil_fixture.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"

namespace {
namespace soil_prespinup_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;
using soiltest::Nodata;

constexpr int Rows = 6, Columns = 5;

int Owner(int r) { return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows); }

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Written {
    std::string freezing, thawing, annual, temperatures;
};

// Two days of hourly steps, warm on the first and cold on the second, varying over the cells.
Written PreSpinUp(bool split)
{
    soiltest::SoilRun run(Rows, Columns, 4);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) run["[elevation_model]"][r][c] = 900.0 + 10.0 * r + c;
    double** air = run.Add("temperature", 0.0)->cells;
    if (split) {
        run.DealRows(Owner);
        double** helper = run.Add("MPIHelper", 0.0)->cells;
        for (int r = 1; r <= Rows; ++r)
            kelvotest::FillMpiHelperRow(helper[r], Columns, WorldRank(), Nodata, [&](int c) {
                return run["zonegrid_soilmodel"][r][c] == Nodata ? -1 : Owner(r);
            });
    }
    // ASCII files, written by rank 0 alone: from the gathered grids when split.
    run.settings.WriteAsciiGrids = 1;
    soiltest::Section section;
    section.extra = soiltest::HeatSection();
    soiltest::WorkingDirectory here(run.capture.dir.path());
    int code = -1;
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    Written w;
    if (code != 0) return w;
    for (int day = 1; day <= 2; ++day) {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) air[r][c] = (day == 1 ? 2.0 : -6.0) + 0.5 * r - 0.3 * c;
        for (long hour = 1; hour <= 24; ++hour) m->PreSpinUpStep(hour, day, 1, 2001);
    }
    m->FinishPreSpinUp();
    MPI_Barrier(MPI_COMM_WORLD);
    if (WorldRank() == 0) {
        w.freezing = Contents(run.directory + "FreezingDegreeDays");
        w.thawing = Contents(run.directory + "thawingDegreeDays");
        w.annual = Contents(run.directory + "AnnualTemperature");
        w.temperatures = Contents(run.directory + "temper.stack");
    }
    MPI_Barrier(MPI_COMM_WORLD);
    return w;
}

TEST(SoilPreSpinUpMpi, WrittenGridsAndTemperaturesDoNotDependOnTheSplit)
{
    // One thread per process: the split over processes is what is tested, and several
    // processes of many threads each would only wait for one another on a loaded machine.
    omp_set_num_threads(1);
    const Written whole = PreSpinUp(false);
    const Written split = PreSpinUp(true);
    if (WorldRank() != 0) return;
    for (const std::string* file : {&whole.freezing, &whole.thawing, &whole.annual, &whole.temperatures})
        EXPECT_GT(file->size(), 100u);
    EXPECT_EQ(split.freezing, whole.freezing);
    EXPECT_EQ(split.thawing, whole.thawing);
    EXPECT_EQ(split.annual, whole.annual);
    EXPECT_EQ(split.temperatures, whole.temperatures);
}

}  // namespace

}  // namespace soil_prespinup_mpi_test
}  // namespace
