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

// The arrays the soil model hands the surface routing, stood in for: baseflow 0 (water and one
// tracer) and storage constants of one minute.
struct SoilHandOver {
    SoilHandOver() = default;
    SoilHandOver(const SoilHandOver&) = delete;  // baseflowRows points into baseflow
    SoilHandOver& operator=(const SoilHandOver&) = delete;

    std::vector<double> baseflow = std::vector<double>(3, 0.0);
    std::vector<double> constants = std::vector<double>(3, 1.0);
    double* baseflowRows[2] = {baseflow.data(), baseflow.data()};
};

// Builds the catchment's surface routing from a section (subSteps soil sub-steps per step),
// sets up its tracers (tracerTable: records 0..tracerCount) and hands it the soil's arrays;
// false when the construction or the tracer set-up fails.
inline bool StartSurfaceRouting(SurfaceCatchment& catchment, const std::string& section, SoilHandOver& soil,
                                std::unique_ptr<SurfaceRoutingModule>& module, int subSteps = 1,
                                int tracerCount = 0, TracerInfo* tracerTable = nullptr)
{
    int code = 0;
    module = catchment.Module(section, code, subSteps);
    if (code != 0) return false;
    module->InitTracers(code, tracerCount, tracerTable, &catchment.registry, StatisticRegistry::Capacity);
    if (code != 0) return false;
    module->SetBaseflowArray(soil.baseflowRows);
    module->SetKelsqd(soil.constants.data());
    module->SetKelsqi(soil.constants.data());
    return true;
}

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
    }

    // Builds the module with a 10-minute step and sub-steps of minSub to maxSub seconds.
    // tracerTable: records 0..tracerCount, the grids "_CONC_QD_t_" and "_CONC_QI_t_" given.
    // subSteps: soil sub-steps per step.
    bool Start(int method, double minSub = 1, double maxSub = 10, int velocitySteps = 50, int tracerCount = 0,
               TracerInfo* tracerTable = nullptr, int subSteps = 1)
    {
        const std::string section = SurfaceCatchment::Section(1, method, minSub, maxSub, true, 10, velocitySteps);
        return StartSurfaceRouting(*catchment, section, soil, module, subSteps, tracerCount, tracerTable);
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
    SoilHandOver soil;
};

}  // namespace kelvotest
