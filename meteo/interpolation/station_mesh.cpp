/*
 * Arranges stations into columns by walking from neighbour to neighbour, then copies the columns
 * into one row-major array. The windows of FindStationInWindow decide who is a neighbour, and the
 * flags in free let each station enter one column only. Columns are started until no station is
 * free, and their lengths are compared afterwards.
 */
#include "meteo/interpolation/station_mesh.h"

#include <deque>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "meteo/interpolation/station_network.h"

namespace {

constexpr int IrregularMeshCode = 70;

}  // namespace

StationMesh BuildStationMesh(int count, const double* xr, const double* yr, double H, double V, double f,
                             DiagnosticsLog* log)
{
    std::vector<int> free(static_cast<std::size_t>(count) + 1, 1);
    std::vector<std::deque<int>> columns;
    // Station 0, the search's answer for an empty window, counts as not free and so ends a walk.
    auto isFree = [&](int s) { return s > 0 && free[static_cast<std::size_t>(s)] != 0; };
    for (;;) {
        int start = 0;
        for (int s = 1; s <= count; ++s)
            if (isFree(s) && (start == 0 || xr[s] < xr[start])) start = s;
        if (start == 0) break;
        std::deque<int> column;
        for (int s = start; isFree(s);) {
            free[static_cast<std::size_t>(s)] = 0;
            column.push_back(s);
            // With f = 0.5 and V = 1000 the next station must lie between 500 m and 1500 m south.
            // The search ignores the flags, so meeting a placed station ends the walk.
            s = FindStationInWindow(count, xr, yr, xr[s], yr[s], -f * H, f * H, -(1.0 + f) * V,
                                    -(1.0 - f) * V);
        }
        for (int s = FindStationInWindow(count, xr, yr, xr[start], yr[start], -f * H, f * H, (1.0 - f) * V,
                                         (1.0 + f) * V);
             isFree(s); s = FindStationInWindow(count, xr, yr, xr[s], yr[s], -f * H, f * H, (1.0 - f) * V,
                                                (1.0 + f) * V)) {
            free[static_cast<std::size_t>(s)] = 0;
            // Adding northern stations in front keeps the column ordered north to south.
            column.push_front(s);
        }
        columns.push_back(std::move(column));
    }

    StationMesh mesh;
    mesh.C = static_cast<int>(columns.size());
    // The first column sets the length for the others; without stations the mesh is 0 by 0 and no
    // error is raised.
    mesh.R = columns.empty() ? 0 : static_cast<int>(columns.front().size());
    for (const auto& column : columns)
        if (static_cast<int>(column.size()) != mesh.R) {
            if (log)
                *log << "FATAL: Error converting the station coordinates into a grid:\nThe actual version of "
                        "Kelvo-Nuv accepts only station meshs\nwith an equal number of more or less equally "
                        "spaced stations\nin each column, whereas the total number of both, rows \nand "
                        "columns, "
                        "are each virtually unlimited\n[end-entry]";
            throw KelvoError(IrregularMeshCode);
        }
    mesh.station.resize(static_cast<std::size_t>(mesh.R) * static_cast<std::size_t>(mesh.C));
    for (int k = 1; k <= mesh.C; ++k)
        for (int j = 1; j <= mesh.R; ++j)
            mesh.station[static_cast<std::size_t>((j - 1) * mesh.C + (k - 1))] =
                columns[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j - 1)];
    return mesh;
}
