// Set-up of the layered snow: its two sections, the snow types and the snow-layer stacks.
#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_module.h"

namespace {
constexpr int NoFreeGrid = 12;
}

// Reads the optional section and returns its switch; without the section the switch keeps the
// value it had. The heat switch is tested here, so the heat transfer settings must have been read
// before.
int SoilModule::ReadLayeredSnowModel()
{
    OpenControlFile("FATAL: error opening ");
    if (FindSection("[LayeredSnowModel]", false)) ReadLayeredSnowSection(*this, layeredSnow);
    if (ControlFile && std::fclose(ControlFile) != 0) {
        // A stream may not be used again after fclose, even when closing failed, so the pointer is
        // cleared before the error is raised.
        ControlFile = nullptr;
        Fatal("FATAL: control file \"" + ControlFileName + "\" cannot be closed", 11);
    }
    ControlFile = nullptr;
    // A negative heat switch has no heat arrays either.
    if (layeredSnow.layeredSnowSwitch > 0 && heat.heatSwitch <= 0)
        Fatal("ERROR:\n-----------------\n Error in model configuration: when using [LayeredSnowModel], "
              "[heat_transfer] must be used as well.\n"
              "It is currently not implemented to rout water through the snow without accounting\n"
              "for the temperature of the snow pack. So you need to either switch heat_transfer on or "
              "LayeredSnowModel off\n-----------------\n",
              LayeredSnowWithoutHeatTransfer);
    return layeredSnow.layeredSnowSwitch;
}

// Here the section is required, unlike the one of ReadLayeredSnowModel. Each snow type is
// completed for heat transfer before the heat table is made from type 1, the only type that gets
// one.
void SoilModule::ReadLayeredSnowProperties()
{
    OpenControlFile("FATAL: error opening ");
    FindSection("[LayeredSnowProperties]", true);
    snowProperties = ReadLayeredSnowTypes(*this);
    if (ControlFile && std::fclose(ControlFile) != 0) {
        ControlFile = nullptr;
        Fatal("FATAL: control file \"" + ControlFileName + "\" cannot be closed", 11);
    }
    ControlFile = nullptr;
    // Types start at 1; InitLayeredSnow later stores the largest layer count in entry 0.
    for (std::size_t i = 1; i < snowProperties.size(); ++i) CompleteForHeatTransfer(snowProperties[i], heat);
    if (snowProperties.size() > 1) snowHeatTable = MakeHeatLayerTable(snowProperties[1], heat);
}

// Settles the number of snow layers first, as all stacks are sized with it, then reads or creates
// the stacks and registers them. It returns the index of the downward flux stack, so that stack
// must be registered before the return. RegisterStateGrids must have run earlier, since new snow
// columns stand on its geodetic heads.
int SoilModule::InitLayeredSnow()
{
    snowModel.surftemp = OptionalGrid("surftemp");
    snowModel.surftempOnGlacier = OptionalGrid("surftemp_onGlacier");
    snowModel.energyBalance = OptionalGrid("EnergyBalance");
    snowModel.energyBalanceOnGlacier = OptionalGrid("EnergyBalance_onGlacier");
    snowModel.rainFraction = OptionalGrid("rain_fraction");
    snowModel.snowstorageSolid = OptionalGrid("snowstorage_solid");
    snowModel.snowstorageLiquid = OptionalGrid("snowstorage_liquid");
    snowModel.snowStorageTotal = OptionalGrid("snow_storage_total");
    snowModel.meltFromSnowcover = OptionalGrid("melt_from_snowcover");
    nextSlot = FirstFreeEntry(gridMemory);
    // An index of 0 reports that the grid memory is full; usable entries therefore start at 1.
    if (nextSlot == 0) Fatal("FATAL: no more free grids in memeory, (max. 1000)!", NoFreeGrid);
    S = 0;
    // The deepest type sets the common size: types with 3 and 5 layers give S = 5. Without any
    // type S stays 0.
    for (std::size_t i = 1; i < snowProperties.size(); ++i) S = std::max(S, snowProperties[i].LayerCount);
    if (!snowProperties.empty()) snowProperties[0].LayerCount = S;
    const bool warm = parameters.storageReadCode == 1 || parameters.storageReadCode == 3;
    if (warm) ReadSnowLayerStacks();
    else MakeSnowLayerStacks();
    SnowLayerGrids& g = snowLayers;
    registered.push_back(&g.qDown);
    // The flux is created afresh at a warm start too; it is not among the stacks read back.
    g.qDown = NewStack(0.0, nodata, S);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) g.qDown.grid[r][c] = 0.0;

    const LayeredSnowParameters& p = layeredSnow;
    auto reg = [this](SoilGrid& grid, const NamedCode& line, const char* identifier) {
        Register(grid, line.name, identifier, line.code, S);
    };
    reg(g.theta, p.theta, "theta_Snow");
    reg(g.geodeticHeights, p.geodeticHeights, "geodetic_height_Snow");
    reg(g.hydraulicHeads, p.hydraulicHeads, "hydraulic_heads_Snow");
    reg(g.solid, p.solid, "SnowWaterEquivalentSolid");
    reg(g.liquid, p.liquid, "SnowWaterEquivalentLiquid");
    reg(g.thickness, p.thickness, "SnowLayerThickness");
    reg(g.density, p.density, "SnowDensity");
    // A plain grid with one value per cell, so it is registered without the layer count S that the
    // stacks pass.
    Register(g.upperIndex, p.upperIndex.name, "upperIndexSnow", p.upperIndex.code);
    if (IsHeatTransferActive()) reg(g.temperature, p.temperature, "Temperature_Stack_Snow");
    reg(g.qDown, p.qDown, "q_down_Snow");
    return g.qDown.index;
}

// The counterpart of MakeSnowLayerStacks for a warm start. Each stack is read with S levels, so S
// must already be known, and the temperature is expected only while heat transfer is active.
void SoilModule::ReadSnowLayerStacks()
{
    SnowLayerGrids& g = snowLayers;
    const LayeredSnowParameters& p = layeredSnow;
    ReadStateStack(g.solid, p.solid.name, S, "FATAL: wrong number of snow levels in stack ");
    ReadStateStack(g.liquid, p.liquid.name, S);
    ReadStateStack(g.theta, p.theta.name, S);
    ReadStateStack(g.geodeticHeights, p.geodeticHeights.name, S);
    ReadStateStack(g.hydraulicHeads, p.hydraulicHeads.name, S);
    ReadStateStack(g.thickness, p.thickness.name, S);
    ReadStateStack(g.density, p.density.name, S);
    if (IsHeatTransferActive()) ReadStateStack(g.temperature, p.temperature.name, S);
    ReadStateGrid(g.upperIndex, p.upperIndex.name, 'o');
}

// Starts without snow: solid and liquid water are 0, the water content is residual and the heads
// follow from it. Thickness, density and temperature keep nodata in their levels, while their
// two-dimensional grids are set to 0 in own cells.
void SoilModule::MakeSnowLayerStacks()
{
    SnowLayerGrids& g = snowLayers;
    for (SoilGrid* stack : {&g.theta, &g.geodeticHeights, &g.hydraulicHeads, &g.solid, &g.liquid, &g.thickness,
                            &g.density}) {
        registered.push_back(stack);
        *stack = NewStack(nodata, nodata, S);
    }
    registered.push_back(&g.upperIndex);
    g.upperIndex = NewGrid('o', S, nodata);
    const bool heatOn = IsHeatTransferActive();
    if (heatOn) {
        registered.push_back(&g.temperature);
        g.temperature = NewStack(nodata, nodata, S);
        // The temperature levels still hold nodata when this method ends; the flag is not raised
        // when the stack is read at a warm start.
        snowTemperaturePending = true;
    }
    const SoilEntry* type = snowProperties.size() > 1 ? &snowProperties[1] : nullptr;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            const bool own = OwnCell(r, c);
            for (SoilGrid* stack : {&g.theta, &g.geodeticHeights, &g.hydraulicHeads, &g.solid, &g.liquid,
                                    &g.thickness, &g.density, &g.temperature}) {
                // Without heat transfer the temperature stack was not created here and is passed
                // over.
                if (!stack->stack) continue;
                for (int j = 0; j <= S; ++j) stack->stack[r][c][j] = nodata;
                stack->grid[r][c] = nodata;
            }
            // Cells that are not own cells, and all cells when no snow type exists, stay at
            // nodata.
            if (!own || !type) continue;
            double* theta = g.theta.stack[r][c];
            double* height = g.geodeticHeights.stack[r][c];
            double* head = g.hydraulicHeads.stack[r][c];
            // Snow levels count downwards like soil levels, so level S rests on the soil surface
            // and level 0 is the top.
            height[S] = grids.geodeticHeads.stack[r][c][0];
            // Built upwards from the ground: with S = 3, layers of 0.1 m and a surface at 500 m,
            // levels 3 to 0 hold 500, 500.1, 500.2 and 500.3.
            for (int j = S - 1; j >= 0; --j) height[j] = height[j + 1] + type->thickness[j + 1];
            for (int j = 1; j <= S; ++j) {
                theta[j] = type->theta_res[j];
                // The same rule as for the soil columns: elevation of the layer middle minus
                // suction.
                head[j] = (height[j - 1] + height[j]) / 2.0 - type->SuctionFromTheta(j, theta[j]);
                g.solid.stack[r][c][j] = 0.0;
                g.liquid.stack[r][c][j] = 0.0;
            }
            // The top level lies half a layer above the middle of layer 1, so its head is larger
            // by that height, which means the same suction as in layer 1.
            if (S >= 1) head[0] = head[1] + type->thickness[1] / 2.0;
            for (SoilGrid* stack : {&g.theta, &g.geodeticHeights, &g.hydraulicHeads, &g.solid, &g.liquid,
                                    &g.thickness, &g.density, &g.temperature})
                if (stack->grid) stack->grid[r][c] = 0.0;
            // The layer loop starts at 1, so level 0 of the two water stacks is set separately.
            g.solid.stack[r][c][0] = g.liquid.stack[r][c][0] = 0.0;
        }
}
