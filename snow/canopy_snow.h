#pragma once

struct CanopyCellState;

// Canopy snow of one forest cell and step: ageing of the intercepted snow's albedo, the
// short wave, long wave, wind, humidity and air temperature below the canopy, interception
// of the snowfall up to 4.4 LAI, sublimation, melt with unloading, and the snow passed to
// the ground. Works on the record alone; returns 1.
int CanopySnowInterceptionStep(CanopyCellState& cell);

// Residual [W/m2] of the canopy energy balance (absorbed short wave + net long wave -
// sensible heat - heat storage) at cell.canopyTemperature; sets cell.longwave to the
// incoming long wave of the sky.
double CanopyEnergyBalanceResidual(CanopyCellState& cell);

// For canopies higher than 3 m, the canopy temperature of zero residual by bisection
// between 240 and 350 K (the sub-canopy air temperature and residual 666 without a sign
// change); in every case the long wave reaching the ground from the canopy temperature.
// Returns 1.
int SolveCanopyTemperature(CanopyCellState& cell);
