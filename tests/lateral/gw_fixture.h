#pragma once
// A small catchment with the grids the groundwater module reads, a soil table of one soil
// (its depth is the first layer's thickness) and a control file with a [groundwater_flow]
// section. With Split() the cells are dealt to the world's processes in row-major order from
// the highest rank down, as the decomposition deals them, so that rows are shared by two or
// three processes; "MPIRegions", "MPIHelper" and the halo lists follow. Every grid holds all
// rows on every process.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/halo_segment.h"
#include "framework/statistic_registry.h"
#include "lateral/groundwater/groundwater_module.h"
#include "setup/tables/soil_entry.h"
#include "support/module_fixture.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"

namespace gwtest {

constexpr double Nodata = -9999.0;

struct Section {
    int method = 1, maxIter = 50, layers = 2, readCode = 0;
    double maxError = 1e-7, alpha = 1.0, sor = 1.3;
    std::string control = "0 0";
    std::string controlFile = "control.txt";
    std::string pondLine;  // "1\n", "0\n" or none
    std::string extra;     // sections after [groundwater_flow]
    std::string Text() const
    {
        std::string t = "[groundwater_flow]\n1\n60\n" + std::to_string(method) + "\n" +
                        std::to_string(maxIter) + "\n" + std::to_string(maxError) + "\n" +
                        std::to_string(alpha) + "\n" + std::to_string(sor) + "\n" + std::to_string(readCode) +
                        "\n" + std::to_string(layers) + "\n" + control + "\n" + controlFile + "\n" + pondLine;
        for (int i = 1; i <= layers; ++i) {
            const std::string n = std::to_string(i);
            t += "heads" + n + ".asc\n0\nflowx" + n + ".asc\n0\nflowy" + n + ".asc\n0\nbalance" + n +
                 ".asc\n0\n";
        }
        return t + extra + "[end]\n";
    }
};

class GwRun : public kelvotest::ModuleRaster {
public:
    GwRun(int rows, int columns, int layers) : ModuleRaster({rows, columns, 20.0}), layers(layers)
    {
        Add("[elevation_model]", 500.0, 2);
        Add("groundwater_recharge", 0.0);
        Add("groundwater_distance", -1.0);
        Add("soil_types", 1.0);
        Add("baseflow", 0.0);
        for (int i = 1; i <= layers; ++i) {
            const std::string n = std::to_string(i);
            Add("aquifer_thickness_" + n, 10.0);
            Add("gw_k_x_" + n, 1e-4);
            Add("gw_k_y_" + n, 1e-4);
            Add("gw_storage_coeff_" + n, i == 1 ? 0.2 : 1e-3);
            Add("gw_boundary_fix_h_" + n, Nodata);
            Add("gw_boundary_fix_q_" + n, Nodata);
            if (i < layers) Add("gw_kolmation_" + n, 1e-6);
        }
        soil.resize(2);
        soil[0].code = 1;
        soil[1].TotalThickness = 2.0;
        settings.soilTable = soil.data();
    }

    bool In(int r, int c) { return zones->cells[r][c] != Nodata; }

    // Deals the catchment cells to the processes: from the highest rank down, quota[p] cells
    // each (rank 0 takes the rest).
    void Split(const std::vector<long>& quota)
    {
        const int size = kelvotest::WorldSize(), rank = kelvotest::WorldRank();
        kelvotest::Grid* regions = Add("MPIRegions", Nodata);
        owner = regions->cells;
        int p = size - 1;
        long left = quota[p];
        int first = rows + 1, last = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                if (!In(r, c)) continue;
                if (left == 0 && p > 0) left = quota[--p];
                owner[r][c] = p;
                --left;
                if (p == rank) first = std::min(first, r), last = r;
            }
        settings.firstRow = first;
        settings.lastRow = last;
        double** helper = Add("MPIHelper", 0.0)->cells;
        for (int r = 1; r <= rows; ++r)
            kelvotest::FillMpiHelperRow(helper[r], columns, rank, Nodata,
                                        [&](int c) { return In(r, c) ? static_cast<int>(owner[r][c]) : -1; });
        // Halo: cells of another process that touch a cell of the receiving process.
        auto receives = [&](int q) {
            std::vector<HaloSegment> list;
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= columns; ++c) {
                    const int o = In(r, c) ? static_cast<int>(owner[r][c]) : -1;
                    bool touches = false;
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dc = -1; dc <= 1; ++dc) {
                            const int rn = r + dr, cn = c + dc;
                            if (rn >= 1 && rn <= rows && cn >= 1 && cn <= columns && In(rn, cn) &&
                                owner[rn][cn] == q)
                                touches = true;
                        }
                    if (o < 0 || o == q || !touches) continue;
                    if (!list.empty() && list.back().row == r && list.back().peer == o &&
                        list.back().firstColumn + list.back().count == c)
                        ++list.back().count;
                    else
                        list.push_back({r, c, 1, o});
                }
            return list;
        };
        *receive = receives(rank);
        for (int q = 0; q < size; ++q)
            for (const HaloSegment& s : receives(q))
                if (s.peer == rank && q != rank) send->push_back({s.row, s.firstColumn, s.count, q});
        settings.HaloSendList = send;
        settings.HaloReceiveList = receive;
    }

    std::unique_ptr<GroundwaterModule> Module(const Section& section, int& code)
    {
        WriteControlFile(section.Text());
        auto module = std::make_unique<GroundwaterModule>(
            code, &capture.log, &registry, StatisticRegistry::Capacity, "groundwater_flow", settings, 1);
        if (code == 0) module->SetMode(1);
        return module;
    }

    int layers;
    double** owner = nullptr;
    std::vector<SoilEntry> soil;
    std::shared_ptr<std::vector<HaloSegment>> send = std::make_shared<std::vector<HaloSegment>>();
    std::shared_ptr<std::vector<HaloSegment>> receive = std::make_shared<std::vector<HaloSegment>>();
};

}  // namespace gwtest
