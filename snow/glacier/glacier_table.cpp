// The per-subbasin glacier records and their broadcast; the glacier table of process 0, built
// from the glacier codes, and the filling of its elevation bands.
#include "snow/glacier/glacier_table.h"

#include <mpi.h>

#include <cmath>
#include <cstddef>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"

// Keeps glacier data at two levels: sums per subbasin, gathered cell by cell and sent from process
// 0 to the others, and a table with one record per glacier code, built from the raster.
// SetUpGlacierList runs the table's steps in order: collect the cells, derive volume and old area,
// create the elevation bands, then hand margin cells to them. The table is searched through an
// index from the integer code to a position, so records are added through Append, which keeps both
// in step.
void AddGlacierCell(GlacierSubbasinRecord& record, double f)
{
    if (f > 1.0) {
        f = 1.0;
        record.hasGlacier = 1;
    } else if (f < 0.0 || f != f) {
        // NaN fails both comparisons with numbers and is caught by f != f; otherwise it would
        // spoil the sums for good. Such a cell counts as wholly free of ice.
        f = 0.0;
        record.otherFractionSum += 1.0;
    } else {
        // A share of 0.3 adds 0.7 here and 0.3 below, so the two sums together grow by 1 per cell.
        record.otherFractionSum += 1.0 - f;
        if (f > 0.0) record.hasGlacier = 1;
    }
    record.glacierFractionSum += f;
}

// Collective: every process must call it with a vector already of the same length, since the
// length itself is not sent.
void BroadcastGlacierSubbasins(std::vector<GlacierSubbasinRecord>& records)
{
    MPI_Barrier(MPI_COMM_WORLD);
    const int lengths[3] = {1, 1, 1};
    // Only the fields listed here travel; a new field of the record needs its own entry in all
    // three arrays.
    const MPI_Aint displacements[3] = {offsetof(GlacierSubbasinRecord, hasGlacier),
                                       offsetof(GlacierSubbasinRecord, glacierFractionSum),
                                       offsetof(GlacierSubbasinRecord, otherFractionSum)};
    const MPI_Datatype types[3] = {MPI_CHAR, MPI_DOUBLE, MPI_DOUBLE};
    MPI_Datatype packed, record;
    MPI_Type_create_struct(3, lengths, displacements, types, &packed);
    // Sets the extent to the size of the struct, padding included, so that each following record
    // is found at the right address.
    MPI_Type_create_resized(packed, 0, sizeof(GlacierSubbasinRecord), &record);
    MPI_Type_commit(&record);
    MPI_Bcast(records.data(), static_cast<int>(records.size()), record, 0, MPI_COMM_WORLD);
    MPI_Type_free(&record);
    MPI_Type_free(&packed);
}

namespace {
constexpr int GlacierInTwoSubbasinsError = 84;
constexpr int GlacierCodeError = 80;
constexpr double LargestGlacierCode = 2147483647.0;

// A code whose integer part is an int (not NaN).
bool CodeFits(double code)
{
    // NaN compares false and so does not fit.
    return std::abs(code) <= LargestGlacierCode;
}
}  // namespace

bool GlacierRaster::BordersOtherCode(int row, int column) const
{
    const double c = codes[row][column];
    // Compares the four direct neighbours, not the diagonal ones. The index tests come first and
    // keep the access inside the raster, whose outer edge alone is no border.
    return (row > 1 && codes[row - 1][column] != c) || (column > 1 && codes[row][column - 1] != c) ||
           (row < nrows && codes[row + 1][column] != c) || (column < ncols && codes[row][column + 1] != c);
}

Glacier* GlacierList::Find(double code)
{
    // Must precede the cast, as converting a double outside the range of int is undefined. The
    // cast cuts off decimals, so 5.0 and 5.7 find the same glacier.
    if (!CodeFits(code)) return nullptr;
    const auto it = glacierIndex.find(static_cast<int>(code));
    return it == glacierIndex.end() ? nullptr : &glacierTable[static_cast<std::size_t>(it->second)];
}

// Does not look for an existing record: the caller must have tried Find, or the index would move
// to the new record and hide the old one.
Glacier& GlacierList::Append(int code, int subbasin, double cellSize)
{
    Glacier& g = glacierTable.emplace_back();
    g.code = code;
    g.cellSize = cellSize;
    g.VAscaling = parameters.VAscaling;
    g.VAexponent = parameters.VAexponent;
    g.numElevBands = parameters.numElevBands;
    g.extraWeightFactorBand0 = parameters.extraWeightFactorBand0;
    g.subbasin = subbasin;
    glacierIndex[code] = static_cast<int>(glacierTable.size()) - 1;
    return g;
}

void BuildGlacierList(GlacierList& list, const GlacierRaster& raster, DiagnosticsLog* log)
{
    list.glacierTable.clear();
    list.glacierIndex.clear();
    // The list is emptied before this test, so without a fraction grid it ends up empty and keeps
    // no earlier glaciers.
    if (!raster.fraction) return;
    const double cellArea = raster.cellSize * raster.cellSize;  // m2
    for (int i = 1; i <= raster.nrows; ++i)
        for (int j = raster.columnRange[i][0]; j <= raster.columnRange[i][1]; ++j) {
            if (!raster.RasterCell(i, j)) continue;
            const double c = raster.codes[i][j];
            // Written as a negation so that NaN codes are passed over too.
            if (!(c > 0.0)) continue;
            const double zone = raster.subbasin[i][j];
            if (!CodeFits(c)) {
                if (log)
                    *log << "FATAL: the glacier code " << c << " in row " << i << " and col " << j
                         << " of GlacierCodes is larger than " << LargestGlacierCode << "[end-entry]";
                throw KelvoError(GlacierCodeError);
            }
            Glacier* g = list.Find(c);
            // The first cell met fixes the glacier's subbasin, against which its later cells are
            // tested.
            if (!g) g = &list.Append(static_cast<int>(c), static_cast<int>(zone), raster.cellSize);
            if (g->subbasin != static_cast<int>(zone)) {
                if (log)
                    *log << "FATAL: \n\n=======================================\n"
                         << "!!!! ERROR !!!! \n\n"
                         << "glacier " << c << " is located in more than one subbasin:\n"
                         << "First cell was found in subbasin " << g->subbasin << ",\n"
                         << "whereas the cell in row " << i << " and col " << j << " belongs to subbasin "
                         << zone
                         << ".\nPlease make sure that each single glacier belongs to one specific subbasin "
                            "only."
                         << "[end-entry]";
                throw KelvoError(GlacierInTwoSubbasinsError);
            }
            // A nodata fraction is no glacier area.
            const double f = raster.fraction[i][j] > 0.0 ? raster.fraction[i][j] : 0.0;
            g->AddCell(raster.firnTotal[i][j] == 0.0, f, raster.elevation[i][j], cellArea);
        }
}

void AssignGlacierCellsToBands(GlacierList& list, const GlacierRaster& raster, int code)
{
    // A negative code selects every glacier, any other only its own.
    const auto selected = [code](const Glacier& g) { return code < 0 || g.code == code; };
    for (Glacier& g : list.glacierTable)
        if (selected(g)) g.ResetBands();
    for (int i = 1; i <= raster.nrows; ++i)
        for (int j = raster.columnRange[i][0]; j <= raster.columnRange[i][1]; ++j) {
            if (!raster.RasterCell(i, j)) continue;
            // References into the raster, because the bands are given the addresses of the cell's
            // own values and not of copies.
            double& f = raster.fraction[i][j];
            double& c = raster.codes[i][j];
            if (!(f > 0.0 && c > 0.0 && raster.firnTotal[i][j] <= 0.0)) continue;
            // A cell with share 0.4 is margin by itself; one with share 1 only if a direct
            // neighbour has another code.
            if (!(f < 1.0 || raster.BordersOtherCode(i, j))) continue;
            Glacier* g = list.Find(c);
            if (g && selected(*g)) g->AssignCellToBand(&f, &c, raster.elevation[i][j]);
        }
    // A glacier without such a cell takes its own margin cells whatever their firn, fractions
    // from 0 included (a nodata fraction is no glacier part).
    for (Glacier& g : list.glacierTable) {
        // Needs the first pass to be complete, since only then is it known which glaciers got no
        // cell.
        if (!selected(g) || g.assignedCells != 0) continue;
        for (int i = 1; i <= raster.nrows; ++i)
            for (int j = raster.columnRange[i][0]; j <= raster.columnRange[i][1]; ++j) {
                if (!raster.RasterCell(i, j)) continue;
                double& f = raster.fraction[i][j];
                double& c = raster.codes[i][j];
                if (!(c > 0.0) || static_cast<int>(c) != g.code || !(f >= 0.0)) continue;
                if (f < 1.0 || raster.BordersOtherCode(i, j))
                    g.AssignCellToBand(&f, &c, raster.elevation[i][j]);
            }
    }
}

void SetUpGlacierList(GlacierList& list, const GlacierRaster& raster, DiagnosticsLog* log)
{
    BuildGlacierList(list, raster, log);
    for (Glacier& g : list.glacierTable) {
        // Needs the cells added by BuildGlacierList. The old volume starts equal to the new one,
        // and the old area is derived from it, so this order must be kept.
        g.VolumeFromArea();
        g.oldVolume = g.volume;
        g.OldAreaFromOldVolume();
        g.CreateElevationBands();
    }
    AssignGlacierCellsToBands(list, raster, -1);
}
