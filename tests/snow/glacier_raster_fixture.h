#pragma once
// A small raster of 100 m cells for the glacier table: one subbasin (code 1) over every cell,
// no glacier, no firn and no mass balance; the tests draw their glaciers into it.
#include <memory>

#include "snow/glacier/glacier_table.h"
#include "support/test_grid.h"

namespace snowtest {

struct GlacierRasterFixture {
    static constexpr double Nodata = -9999.0;
    int rows, columns;
    std::unique_ptr<int[][2]> ranges;
    kelvotest::Grid subbasin, elevation, fraction, codes, firnTotal, fractionOld, codesOld, balance,
        oldBalance;

    GlacierRasterFixture(int rows, int columns)
        : rows(rows),
          columns(columns),
          ranges(new int[static_cast<std::size_t>(rows) + 1][2]),
          subbasin(rows, columns, 1.0),
          elevation(rows, columns, 2000.0),
          fraction(rows, columns, 0.0),
          codes(rows, columns, Nodata),
          firnTotal(rows, columns, 0.0),
          fractionOld(rows, columns, 0.0),
          codesOld(rows, columns, Nodata),
          balance(rows, columns, 0.0),
          oldBalance(rows, columns, 0.0)
    {
        for (int r = 1; r <= rows; ++r) {
            ranges[r][0] = 1;
            ranges[r][1] = columns;
        }
    }
    // Glacier cell of the code and fraction at the elevation [m].
    void Glacier(int r, int c, double code, double f, double z)
    {
        codes.cells[r][c] = code;
        fraction.cells[r][c] = f;
        elevation.cells[r][c] = z;
    }
    // The grids of now as those of the last update.
    void KeepAsOld()
    {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                fractionOld.cells[r][c] = fraction.cells[r][c];
                codesOld.cells[r][c] = codes.cells[r][c];
            }
    }
    GlacierRaster Raster()
    {
        GlacierRaster g;
        g.nrows = rows;
        g.ncols = columns;
        g.nodata = Nodata;
        g.cellSize = 100.0;
        g.columnRange = ranges.get();
        g.subbasin = subbasin.cells;
        g.elevation = elevation.cells;
        g.fraction = fraction.cells;
        g.codes = codes.cells;
        g.firnTotal = firnTotal.cells;
        g.fractionOld = fractionOld.cells;
        g.codesOld = codesOld.cells;
        g.balance = balance.cells;
        g.oldBalance = oldBalance.cells;
        return g;
    }
};

}  // namespace snowtest
