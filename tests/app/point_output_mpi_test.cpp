/*
 * Runs one point output on a grid of 6 rows and 4 columns, split by rows among the processes of an
 * MPI run, and compares the resulting file with one fixed text. Each process makes the same
 * collect calls for all steps, because the points of one line can lie in rows of different
 * processes. DeleteModule comes before the comparison, which rank 0 alone makes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/point_output.h"
#include "support/module_fixture.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

namespace {
namespace point_output_mpi_test {

namespace {

constexpr int Columns = 4, Rows = 6;

// A grid of rows first..last (the other row pointers null) whose cell (r, c) holds value(r, c).
struct RowGrid {
    template <typename Value> RowGrid(int first, int last, Value value)
    {
        for (int r = first; r <= last; ++r) {
            // Row and column 0 stay unused, so a row takes 5 cells and row 2 starts at cells[10].
            rows[r] = &cells[r * (Columns + 1)];
            for (int c = 1; c <= Columns; ++c) rows[r][c] = value(r, c);
        }
    }
    void Fill(double value)
    {
        // Rows of other processes are null here and are skipped, so one call fits any band.
        for (double* row : rows)
            for (int c = 1; row && c <= Columns; ++c) row[c] = value;
    }
    std::vector<double> cells = std::vector<double>((Rows + 1) * (Columns + 1), 0.0);
    std::vector<double*> rows = std::vector<double*>(Rows + 1, nullptr);
};

}  // namespace

// Each process owns a band of rows and holds its grids only there; cell (6, 1) lies outside
// the catchment. The file must not depend on the number of processes.
TEST(PointOutputProcesses, TheFileIsTheSameOnAnyNumberOfProcesses)
{
    const int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();
    // Integer division spreads the rows: with 4 processes the bands start at rows 1, 2, 4 and 5.
    // Process 4 would start at row 7, which closes the last band at row 6.
    auto firstRowOf = [size](int process) { return process * Rows / size + 1; };
    const int first = firstRowOf(rank), last = firstRowOf(rank + 1) - 1;
    // The owner follows from the row alone, so each process can fill the whole region grid: with 2
    // processes row 3 gives 0 and row 4 gives 1.
    auto owner = [size, firstRowOf](int r, int c) {
        int process = 0;
        while (firstRowOf(process + 1) <= r) ++process;
        return r == 6 && c == 1 ? -9999.0 : static_cast<double>(process);
    };

    RowGrid regions(1, Rows, owner);
    RowGrid theta(first, last, [](int r, int c) { return 10.0 * r + c; });
    RowGrid flow(first, last, [](int, int) { return 0.0; });
    kelvotest::ModuleRaster raster({Rows, Columns});
    raster.zones->cells[6][1] = -9999.0;
    raster.Put("MPIRegions", regions.rows.data(), 2);
    kelvotest::PutGrid(raster.table.entries(), 3, "theta", theta.rows.data(), first, last);
    kelvotest::PutGrid(raster.table.entries(), 4, "directflow", flow.rows.data(), first, last);
    raster.settings.firstRow = first;
    raster.settings.lastRow = last;
    raster.WriteControlFile(
        "[special_output]\n1\n60\nnumfiles = 1;\n{\nfilename = points.txt;\nheader = run;\n"
        "entity = { ID = theta; Symbol = th; Xcoords = 50 250 350 50 150 50;\n"
        "           Ycoords = 550 450 350 250 150 50; }\n"
        "entity = { ID = directflow; Symbol = q; Xcoords = 250; Ycoords = 50; }\n}\n[end]\n");
    int code = -1;
    PointOutput output(code, &raster.capture.log, nullptr, 0, "special_output", raster.settings, 2);
    ASSERT_EQ(code, 0);

    // Order is hour, day, month, year; the two steps cross the end of June.
    const long dates[2][4] = {{23, 30, 6, 2020}, {0, 1, 7, 2020}};
    for (const auto& date : dates) {
        for (int j = 1; j <= 2; ++j) {
            flow.Fill(0.25 * j);  // 0.25 + 0.5 per step
            output.CollectValues(date[0], date[1], date[2], date[3], 1, j);
        }
        // The call with 0, 0 ends the step, after its two sub-steps.
        output.CollectValues(date[0], date[1], date[2], date[3], 0, 0);
    }
    output.DeleteModule();

    if (rank != 0) return;
    EXPECT_EQ(kelvotest::ReadFile(raster.capture.dir.file("points.txt")),
              "YY\tMM\tDD\tHH\tth/1/1\tth/3/2\tth/4/3\tth/1/4\tth/2/5\tth/1/6\tq/3/6\n"
              "run\n"
              "YY\tMM\tDD\tHH\tth/50/550\tth/250/450\tth/350/350\tth/50/250\tth/150/150\tth/50/50\tq/250/50\n"
              "2020\t6\t30\t23\t11\t23\t34\t41\t52\t-9999\t0.75\n"
              "2020\t7\t1\t0\t11\t23\t34\t41\t52\t-9999\t0.75\n");
}

}  // namespace point_output_mpi_test
}  // namespace
