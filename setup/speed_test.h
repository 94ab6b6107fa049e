#pragma once
// The speed test by which a process without "MpiSpeedFactor.dat" weighs its share of the
// cells: short passes of trigonometry over three grids, of which the fastest counts. Other
// work on shared cores slows single passes for a moment; the fastest pass shows the speed of
// the process itself, so such a moment does not give the process fewer cells for the whole
// run (every step waits for the process with the most work).
#include <functional>

class MemoryHandling;

namespace speed_test {

constexpr int Passes = 30;
constexpr int Rows = 100;  // rows of one pass
constexpr int Columns = 1000;
// The figure is given as the time of 30 passes over 1000 x 1000 cells, the unit of the
// number in "MpiSpeedFactor.dat".
constexpr double PassesPerFigure = 30.0 * 1000.0 / Rows;

// The figure (s) of Passes calls of pass, each timed by clock (s): the fastest of them
// times PassesPerFigure.
double FigureOfFastestPass(const std::function<double()>& clock, const std::function<void()>& pass);

// Runs the test on the threads of the calling process and returns its figure (s).
double MeasureSpeed(MemoryHandling& memory);

}  // namespace speed_test

// Body of the speed test, shared out over the OpenMP threads of the calling parallel region
// by a run-time schedule: for rows 1..rows and columns 1..columns, with x = row + column,
// first = cos(x), second = sin(x) and third = atan(sin(x) * cos(x)).
void MpiBenchLoop(double** first, double** second, double** third, int rows, int columns);
