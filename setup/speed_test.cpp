// The speed test of the domain decomposition: the fastest of short passes over three grids.
#include "setup/speed_test.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <mpi.h>

#include "framework/memory_handling.h"

namespace {

// Three grids of the speed test, released when the test ends.
class SpeedTestGrids {
public:
    explicit SpeedTestGrids(MemoryHandling& memory) : memory(memory)
    {
        for (double**& grid : grids) grid = memory.matrix(1, speed_test::Rows, 1, speed_test::Columns, speed_test::Rows);
    }
    ~SpeedTestGrids()
    {
        for (double** grid : grids)
            memory.free_matrix(grid, 1, speed_test::Rows, 1, speed_test::Columns, speed_test::Rows);
    }
    // A copy would free the same three grids a second time.
    SpeedTestGrids(const SpeedTestGrids&) = delete;
    SpeedTestGrids& operator=(const SpeedTestGrids&) = delete;

    MemoryHandling& memory;
    std::array<double**, 3> grids{};
};

}  // namespace

namespace speed_test {

double FigureOfFastestPass(const std::function<double()>& clock, const std::function<void()>& pass)
{
    // Infinity lets the first pass replace it, whatever its time.
    double fastest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < Passes; ++k) {
        const double start = clock();
        pass();
        fastest = std::min(fastest, clock() - start);
    }
    // PassesPerFigure is 30 * 1000 / 100 = 300, so a fastest pass of 0.002 s gives 0.6 s.
    return fastest * PassesPerFigure;
}

double MeasureSpeed(MemoryHandling& memory)
{
    SpeedTestGrids test(memory);
    // The grids are allocated before the clock starts. Each thread of the region calls
    // MpiBenchLoop, whose loop splits the rows among them, and the region ends only when all are
    // done, so a pass lasts until its slowest thread finishes.
    return FigureOfFastestPass(MPI_Wtime, [&] {
#pragma omp parallel
        MpiBenchLoop(test.grids[0], test.grids[1], test.grids[2], Rows, Columns);
    });
}

}  // namespace speed_test

void MpiBenchLoop(double** first, double** second, double** third, int rows, int columns)
{
#pragma omp for schedule(runtime)
    // Called outside a parallel region, the loop runs all rows on the calling thread.
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) {
            const double x = i + j;
            first[i][j] = std::cos(x);
            second[i][j] = std::sin(x);
            third[i][j] = std::atan(std::sin(x) * std::cos(x));
        }
}
