#pragma once
// The tilted V of overland-flow tests: two planes of 40 x 50 cells of 20 m falling with 0.05
// towards a channel column of river cells that falls with 0.02 along the rows, one subbasin
// (code 11), Strickler 66.7. The soil model is stood in for: every soil sub-step it leaves
// in "directflow" the rain of the sub-step plus the surface water the routing left in
// "SurfStorSiltingUp", and it hands over baseflow 0 and storage constants of one minute.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lateral/sr_fixture.h"

namespace kelvotest {

class VCatchment {
public:
    static constexpr int Half = 40, Rows = 50, Columns = 2 * Half + 1, Channel = Half + 1;
    static constexpr double L = 20.0;

    VCatchment(const std::string& dir, bool distributed, int half = Half, int rows = Rows,
               const std::vector<std::string>& extraGrids = {}, bool twoSubbasins = false,
               const std::vector<long>& quota = {})
        : half(half), columns(2 * half + 1), rows(rows)
    {
        SurfaceTerrain terrain;
        const int channel = half + 1;
        terrain.inside = [](int, int) { return true; };
        // One subbasin, or the eastern plane as a second one.
        terrain.zone = [=](int, int c) { return twoSubbasins && c > channel ? 22.0 : 11.0; };
        terrain.ground = [=](int r, int c) { return 100.0 - 0.02 * L * r + 0.05 * L * std::abs(c - channel); };
        terrain.riverDepth = [=](int, int c) { return c == channel ? 0.5 : SurfaceCatchment::Nodata; };
        terrain.riverWidth = [=](int, int c) { return c == channel ? 2.0 : SurfaceCatchment::Nodata; };
        terrain.landuse = [](int, int) { return 1.0; };
        terrain.landuse1Keys = "SR_K_ST = 66.7;";
        terrain.cellSize = L;
        terrain.quota = quota;  // distributed: cells per process in row-major order, or whole rows
        catchment = std::make_unique<SurfaceCatchment>(dir, rows, columns, distributed, extraGrids, terrain);
        baseflow.assign(3, 0.0);
        baseflowRows[0] = baseflowRows[1] = baseflow.data();  // water and one tracer: 0
        constants.assign(3, 1.0);
    }

    // Builds the module with a 10-minute step and sub-steps of minSub to maxSub seconds.
    // tracerTable: records 0..tracerCount, the grids "_CONC_QD_t_" and "_CONC_QI_t_" given.
    // subSteps: soil sub-steps per step.
    bool Start(int method, double minSub = 1, double maxSub = 10, int velocitySteps = 50, int tracerCount = 0,
               TracerInfo* tracerTable = nullptr, int subSteps = 1)
    {
        int code = 0;
        module = catchment->Module(SurfaceCatchment::Section(1, method, minSub, maxSub, true, 10, velocitySteps), code,
                                   subSteps);
        if (code != 0) return false;
        module->InitTracers(code, tracerCount, tracerTable, &catchment->registry, StatisticRegistry::Capacity);
        if (code != 0) return false;
        module->SetBaseflowArray(baseflowRows);
        module->SetKelsqd(constants.data());
        module->SetKelsqi(constants.data());
        return true;
    }

    // One model step with rain (mm per step) on every cell; returns the sum of the rain.
    double Step(double rain)
    {
        module->BeginTimeStep(1, 15, 6, 2020);
        double** direct = catchment->Grid("directflow");
        double** surface = catchment->Grid("SurfStorSiltingUp");
        double input = 0.0;
        for (int r = catchment->ownFirst; r <= catchment->ownLast; ++r)
            for (int c = 1; c <= columns; ++c) {
                if (!catchment->Own(r, c)) continue;
                direct[r][c] = rain + surface[r][c];
                input += rain;
            }
        module->RunTimeStep(1, 15, 6, 2020);
        module->EndTimeStep(1, 15, 6, 2020);
        return input;
    }

    // Sum over the own cells of a grid (mm), in row order.
    double OwnSum(const char* identifier, bool riverOnly) const
    {
        double** grid = catchment->Grid(identifier);
        double sum = 0.0;
        for (int r = catchment->ownFirst; r <= catchment->ownLast; ++r)
            for (int c = 1; c <= columns; ++c)
                if (catchment->Own(r, c) && (!riverOnly || c == half + 1)) sum += grid[r][c];
        return sum;
    }

    // Total runoff of the subbasin in m3/s.
    double QgCubicMetres() const { return module->GetQg()[0][1] / 1000 * rows * columns * L * L / 600; }

    int half, columns, rows;
    std::unique_ptr<SurfaceCatchment> catchment;
    std::unique_ptr<SurfaceRoutingModule> module;
    std::vector<double> baseflow, constants;
    double* baseflowRows[2] = {nullptr, nullptr};
};

}  // namespace kelvotest
