#pragma once
// A dynamic glacier run for the snow model's end of step.
#include <stdexcept>
#include <string>
#include <vector>

#include "snow/ice_firn_section.h"
#include "snow/snow_step_fixture.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"

namespace snowtest {

inline Section DegreeDay()
{
    Section s(1);
    s.lines[2] = "0";
    s.lines[3] = "0";
    s.lines[4] = "0";
    return s;
}

// A dynamic glacier run of 3 x 4 cells (11 catchment cells in one subbasin) with the glacier
// statistics written every step and a Qg array pre-filled with 99; with more than one process
// every process owns a row of its own (process 0 all rows when there are fewer than three).
struct EndRun : SteppingRun {
    struct Cell {
        int r, c;
        double fraction;
    };
    explicit EndRun(double fraction, const std::vector<Cell>& cells = {}, double cellSize = 100.0)
    {
        settings.cellsize = cellSize;
        SplitRows();
        double** f = Add("GlacierizedCells", fraction)->cells;
        double** codes = Add("GlacierCodes", Nodata)->cells;
        f[1][1] = Nodata;
        for (const Cell& cell : cells) f[cell.r][cell.c] = cell.fraction;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                if (f[r][c] > 0.0) codes[r][c] = 7.0;
        IceFirn ice(11);
        ice.lines[10] = "10";  // kice_els
        for (int i = 13; i <= 15; ++i) ice.lines[i] = "0";  // initial outflows
        ice.lines[53] = "1000 0.25";  // largest snow pack kept, share of a new glacier cell
        for (int i : {18, 21, 22, 23, 30, 35, 36, 38}) {
            std::string& line = ice.lines[i];
            line = line.substr(0, line.find(' ')) + " 2001";
        }
        Section s = DegreeDay();
        s.lines[38] = "total.stat 2001";
        int code = -1;
        module = Make(s.Text(ice.Text()), code);
        if (code != 0) throw std::runtime_error("glacier run: code " + std::to_string(code));
        module->SetInputGrid(false);
        module->SetQgLink(qg);
    }
    const ZoneRecord& Zone(const char* title, int i = 1) { return module->StatisticOf(title)->zones.at(i); }
    double Mean(const char* title) { return Zone(title).sx / Zone(title).RelCellSum; }
    void End(long hour = 12, long day = 15, long month = 1) { module->EndTimeStep(hour, day, month, 2020); }
    void Pack(int r, int c, double solid, double liquid)
    {
        module->snowstorage_solid.grid[r][c] = solid;
        module->snowstorage_liquid.grid[r][c] = liquid;
        module->snow_storage_total.grid[r][c] = solid + liquid;
    }
    double** Grid(const char* id) { return module->gridMemory[module->FindGrid(id, false)].grid; }

    // Rows split in blocks as the decomposition does, with the regions and helper grids it
    // writes (process 3 of 4 owns no row).
    void SplitRows()
    {
        const int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();
        if (size == 1) return;
        const auto owner = [size](int r) { return (r - 1) * size / 3; };
        settings.firstRow = 4;
        settings.lastRow = 3;
        for (int r = 3; r >= 1; --r)
            if (owner(r) == rank) settings.firstRow = r;
        for (int r = 1; r <= 3; ++r)
            if (owner(r) == rank) settings.lastRow = r;
        if (settings.firstRow > settings.lastRow) settings.firstRow = settings.lastRow + 1;
        kelvotest::Grid* regions = Add("MPIRegions", 0.0);
        kelvotest::Grid* helper = Add("MPIHelper", 0.0);
        for (int r = 1; r <= 3; ++r) {
            for (int c = 1; c <= 4; ++c) regions->cells[r][c] = owner(r);
            kelvotest::FillMpiHelperRow(helper->cells[r], 4, rank, Nodata,
                                        [&](int c) { return (*this)["[zone_grid]"][r][c] == Nodata ? -1 : owner(r); });
        }
    }
    bool Own(int r) const { return r >= settings.firstRow && r <= settings.lastRow; }

    std::vector<double> runoff{99.0, 99.0};
    double* qg[1] = {runoff.data()};
};

}  // namespace snowtest
