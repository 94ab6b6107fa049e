// The ranges of grid cells that docs/control-file.md and docs/files.md give and their check
// after a grid is read or filled: a storage coefficient above 1 or a negative conductivity
// would run without a word and give heads far outside the aquifer, and a nodata sentinel of
// another program (-32768 in an albedo grid) would run as a value.
#include "setup/grid_value_ranges.h"

#include <climits>
#include <regex>
#include <stdexcept>
#include <string>

#include "framework/grid_memory.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/picked_cells.h"
#include "framework/rank_zero.h"
#include "setup/model_settings.h"

namespace {

constexpr int GridContentError = 22;
constexpr int ZoneEntry = 1;

bool IsAquiferConductivity(const std::string& identifier)
{
    static const std::regex conductivity("gw_k_[xy]_[0-9]+");
    return std::regex_match(identifier, conductivity);
}

}  // namespace

namespace {

// Degree-day and melt factors, mm/(degC day): published ones lie between 1 and 20; above 100
// one was written in other units (mm/(degC h) times 24 is within, a factor of 1e308 is not).
const ValueRange MeltFactor = ValueRange::Within(0.0, 100.0);
// Thresholds of the air temperature in degC: a value in kelvin (273.15) lies far outside.
const ValueRange ThresholdTemperature = ValueRange::Within(-20.0, 20.0);
// The number of entries of a list that follows in the section (0: none).
const ValueRange EntryCount = ValueRange::Count(0, INT_MAX);
// Iterations of a solver bound a loop of every sub-step.
const ValueRange Iterations = ValueRange::Count(1, 1000000);
// Days of the year and the temperatures of a season in degC (a value in kelvin, 273.15, is no
// temperature of a season).
const ValueRange DayOfYear = ValueRange::Count(1, 366);
const ValueRange SeasonTemperature = ValueRange::Within(-50.0, 50.0);

}  // namespace

const std::vector<DocumentedKey>& DocumentedKeys()
{
    static const std::vector<DocumentedKey> keys = {
        // Hours between the progress lines: the modules take the hour modulo it.
        {"[output_interval]", 1, "output control", ValueRange::AtLeast(1.0)},
        // Where the catchment lies on the Earth and how its clock relates to the sun's.
        {"[coordinates]", 1, "geographic latitude", ValueRange::Within(-90.0, 90.0)},
        {"[coordinates]", 2, "geographic longitude", ValueRange::Within(-180.0, 180.0)},
        {"[coordinates]", 3, "reference meridian", ValueRange::Within(-180.0, 180.0)},
        {"[coordinates]", 4, "time shift of data time to lokal time", ValueRange::Within(-24.0, 24.0)},
        // The interpolation of a meteorological variable. Station values beyond the nodata bound
        // are missing (above 1e9 no sentinel is left out); the inverse distance is raised to the
        // weight; the anisotropy ellipse has its main axis at a slope and the ratio of its axes.
        {"[<variable name>]", 8, "nodata value", ValueRange::AboveUpTo(0.0, 1e9)},
        {"[<variable name>]", 9, "idw-weight", ValueRange::NonNegative()},
        {"[<variable name>]", 10, "fraction of idw on weighted interpolation", ValueRange::Fraction()},
        {"[<variable name>]", 11, "maximum distance", ValueRange::Positive()},
        {"[<variable name>]", 12, "slope of the main axis of the anisotropy ellipse", ValueRange::Within(-90.0, 90.0)},
        {"[<variable name>]", 13, "anisotropy b/a", ValueRange::AboveUpTo(0.0, 1.0)},
        // The monthly values of a scenario that multiplies: factors (also the cells of the
        // monthly grids of SzenMeth 5) and, with SzenMeth 3, percentages of the value. Below 0
        // they would turn precipitation negative and mirror a temperature (a percentage written
        // where a factor is read: -10 for -10 %).
        {"[<variable name>]", 0, "scenario factor", ValueRange::NonNegative()},
        {"[<variable name>]", 0, "scenario percentage", ValueRange::AtLeast(-100.0)},
        // The keys of a land-use block (line 0: a key of a table, not a numbered line). Shares
        // of the ground and of the radiation lie within 0..1; resistances, leaf areas,
        // lengths, depths and n-factors are never negative; the root weights
        // (1 - z)(1 + RootDist z) over the relative depth z turn negative below -1.
        {"[landuse_table]", 0, "RootDist", ValueRange::AtLeast(-1.0)},
        {"[landuse_table]", 0, "TReduWet", ValueRange::Fraction()},
        {"[landuse_table]", 0, "LimitReduWet", ValueRange::Fraction()},
        {"[landuse_table]", 0, "HReduDry", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "JDVegetationResetForBalance", ValueRange::AtMost(366.0)},
        {"[landuse_table]", 0, "JDVegetationWriteForBalance", ValueRange::AtMost(366.0)},
        // Sample days are days of the year, each at least the one before (a negative one marks
        // the leaf-out of a dynamic phenology).
        {"[landuse_table]", 0, "JulDays", DayOfYear},
        {"[landuse_table]", 0, "Albedo", ValueRange::Fraction()},
        {"[landuse_table]", 0, "rsc", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "LAI", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "Z0", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "VCF", ValueRange::Fraction()},
        {"[landuse_table]", 0, "RootDepth", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "rs_interception", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "rs_evaporation", ValueRange::NonNegative()},
        // The dynamic phenology: days of the year, temperatures of a season and thresholds of
        // forcing sums that are never negative.
        {"[landuse_table]", 0, "F*", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "DP1_t1_dorm", DayOfYear},
        {"[landuse_table]", 0, "DP1_T_Bf", SeasonTemperature},
        {"[landuse_table]", 0, "JDReset_TStart", DayOfYear},
        {"[landuse_table]", 0, "maxStartJDforDP1", DayOfYear},
        {"[landuse_table]", 0, "DP2_t0_dorm", DayOfYear},
        {"[landuse_table]", 0, "DP2_t1_dorm", DayOfYear},
        {"[landuse_table]", 0, "DP2_T_Bf", SeasonTemperature},
        {"[landuse_table]", 0, "DP2_T_Bc", SeasonTemperature},
        {"[landuse_table]", 0, "DP2_Par_a", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "DP2_Offset_1", SeasonTemperature},
        {"[landuse_table]", 0, "DP2_Offset_2", SeasonTemperature},
        {"[landuse_table]", 0, "DP4_t0_dorm", DayOfYear},
        {"[landuse_table]", 0, "DP4_t1_dorm", DayOfYear},
        {"[landuse_table]", 0, "DP4_T0", SeasonTemperature},
        {"[landuse_table]", 0, "DP4_T1", SeasonTemperature},
        {"[landuse_table]", 0, "DP4_T_xylstop", SeasonTemperature},
        {"[landuse_table]", 0, "DP4_t_xs1", DayOfYear},
        // Crops in surface routing: distances, a drag coefficient and a stem diameter.
        {"[landuse_table]", 0, "SR_CropDistX", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "SR_CropDistY", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "SR_K_ST", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "SR_C_WR", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "SR_StemDiameter", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "SR_ResidCovrg", ValueRange::Fraction()},
        {"[landuse_table]", 0, "nf_freezing", ValueRange::NonNegative()},
        {"[landuse_table]", 0, "nf_thawing", ValueRange::NonNegative()},
        // Layers of vegetation: a layer absorbs 1 - exp(-k_extinct LAI) of the radiation, and
        // its aerodynamic resistance grows by LAI_scale per unit of the leaf area above it.
        {"[multilayer_landuse]", 0, "k_extinct", ValueRange::NonNegative()},
        {"[multilayer_landuse]", 0, "LAI_scale", ValueRange::NonNegative()},
        // The keys of a soil type. A layer has a thickness and conducts water; its water
        // contents are shares of its volume, the residual one allowed to be 0; the van
        // Genuchten n lies above 1. Depths, capacities and rates are never negative; a scaling
        // of the thicknesses and the recession of the conductivity with depth are above 0 (0
        // would leave a layer without thickness or conductivity); the heat values are above 0
        // where given; the lumped description's percentages lie within 0..100.
        {"[soil_table]", 0, "thickness", ValueRange::Positive()},
        {"[soil_table]", 0, "ksat", ValueRange::Positive()},
        {"[soil_table]", 0, "theta_sat", ValueRange::AboveUpTo(0.0, 1.0)},
        {"[soil_table]", 0, "theta_res", ValueRange::Fraction()},
        {"[soil_table]", 0, "alpha", ValueRange::Positive()},
        {"[soil_table]", 0, "Par_n", ValueRange::Above(1.0)},
        {"[soil_table]", 0, "Par_m", ValueRange::Positive()},
        {"[soil_table]", 0, "k_recession", ValueRange::Positive()},
        {"[soil_table]", 0, "MaxInterflowDepth", ValueRange::NonNegative()},
        {"[soil_table]", 0, "EvapMaxDepth", ValueRange::NonNegative()},
        {"[soil_table]", 0, "ThicknessScaling", ValueRange::Positive()},
        {"[soil_table]", 0, "PMacroThresh", ValueRange::NonNegative()},
        {"[soil_table]", 0, "MacroCapacity", ValueRange::NonNegative()},
        {"[soil_table]", 0, "CapacityRedu", ValueRange::NonNegative()},
        {"[soil_table]", 0, "MacroDepth", ValueRange::NonNegative()},
        {"[soil_table]", 0, "DryHeatCapacity", ValueRange::Positive()},
        {"[soil_table]", 0, "DryDensity", ValueRange::Positive()},
        {"[soil_table]", 0, "DryThermalConduct", ValueRange::Positive()},
        {"[soil_table]", 0, "maxratio", ValueRange::AtLeast(1.0)},
        {"[soil_table]", 0, "FCap", ValueRange::Within(0.0, 100.0)},
        {"[soil_table]", 0, "mSB", ValueRange::Within(0.0, 100.0)},
        {"[soil_table]", 0, "ksat_topmodel", ValueRange::Positive()},
        {"[soil_table]", 0, "suction", ValueRange::NonNegative()},
        // The gauge undercatch: factors that never make precipitation negative.
        {"[precipitation_correction]", 2, "Grenztemperatur", ThresholdTemperature},
        {"[precipitation_correction]", 3, "Konstante Regen", ValueRange::NonNegative()},
        {"[precipitation_correction]", 4, "Anstieg Regen", ValueRange::NonNegative()},
        {"[precipitation_correction]", 5, "Konstante Schnee", ValueRange::NonNegative()},
        {"[precipitation_correction]", 6, "Anstieg Schnee", ValueRange::NonNegative()},
        // The radiation correction: computed on every n-th step, each step divided into
        // sub-intervals of the sun's positions, each of which shades the whole raster (a
        // sub-interval a second of a daily step is 86400).
        {"[radiation_correction]", 11, "number if timesteps", ValueRange::Count(1, INT_MAX)},
        {"[radiation_correction]", 12, "number of splittings", ValueRange::Count(1, 100000)},
        // Irrigation types: the suction at which irrigation stops (that at which it starts is at
        // least this one), a ratio of real to potential evapotranspiration and the amounts of the
        // events, which add water.
        {"[irrigation_table]", 0, "psi_wet", ValueRange::NonNegative()},
        {"[irrigation_table]", 0, "MinETRtoETP", ValueRange::Fraction()},
        {"[irrigation_table]", 0, "amount", ValueRange::NonNegative()},
        // Evapotranspiration. Factors on an evaporation are not negative (a negative one would
        // make water); the diffuse share of the radiation and the clear sky's transmissivity
        // are shares; a daily temperature amplitude is not negative and splits into a day
        // share and the rest.
        {"[evapotranspiration]", 4, "PEC values (HAMON)", ValueRange::NonNegative()},
        {"[evapotranspiration]", 5, "fh values (HAUDE)", ValueRange::NonNegative()},
        {"[evapotranspiration]", 6, "fk - Coastfactor (WENDLING)", ValueRange::NonNegative()},
        {"[evapotranspiration]", 26, "fraction of diffuse radiation", ValueRange::Within(0.05, 0.5)},
        {"[evapotranspiration]", 28, "transmissivity tau0", ValueRange::Fraction()},
        {"[evapotranspiration]", 30, "monthly temperature amplitudes", ValueRange::NonNegative()},
        {"[evapotranspiration]", 31, "amplitude_fraction_day", ValueRange::Fraction()},
        // Interception: the water layer on the leaves per unit of leaf area.
        {"[interception_model]", 13, "maximum water layer thickness", ValueRange::NonNegative()},
        // The snow model. A negative melt factor would freeze water onto the snow in warm
        // weather; the energy-balance methods divide by the logarithm of heights over z0, the
        // roughness of snow (about 0.001 m; 1 m is that of a forest).
        {"[snow_model]", 4, "transzone", ValueRange::Within(0.0, 20.0)},
        {"[snow_model]", 5, "T0R", ThresholdTemperature},
        {"[snow_model]", 6, "T0", ThresholdTemperature},
        {"[snow_model]", 7, "CWH", ValueRange::Fraction()},
        {"[snow_model]", 8, "CRFR", ValueRange::NonNegative()},
        {"[snow_model]", 9, "C0", MeltFactor},
        {"[snow_model]", 10, "C1", MeltFactor},
        {"[snow_model]", 11, "C2", MeltFactor},
        {"[snow_model]", 12, "z0", ValueRange::AboveUpTo(0.0, 1.0)},
        {"[snow_model]", 13, "RMFMIN", MeltFactor},
        {"[snow_model]", 14, "RMFMAX", MeltFactor},
        {"[snow_model]", 15, "ALBsnow_min", ValueRange::Fraction()},
        {"[snow_model]", 16, "ALBsnow_max", ValueRange::Fraction()},
        // Snow redistribution by wind and slides: slopes in degrees, the share of the snow that
        // slides, and factors on the long-wave radiation, which a factor of 0 would switch off
        // (these keep the codes of their own messages).
        {"[snow_model]", 59, "maxDepositionSlope", ValueRange::Within(0.0, 90.0)},
        {"[snow_model]", 60, "maxDepositionFactor", ValueRange::Positive()},
        {"[snow_model]", 61, "minSlideSlope", ValueRange::Within(0.0, 90.0)},
        {"[snow_model]", 62, "slideMassFrac", ValueRange::AboveUpTo(0.0, 1.0)},
        {"[snow_model]", 63, "LWINcorr", ValueRange::AboveUpTo(0.0, 3.0)},
        {"[snow_model]", 64, "LWOUTcorr", ValueRange::AboveUpTo(0.0, 3.0)},
        {"[snow_model]", 65, "EnBalScaling", ValueRange::NonNegative()},
        // Glaciers. Melt and radiation factors melt and never freeze; a negative storage
        // constant would make the glacier storages grow without bound (0: no storage, the
        // melt leaves in its step); the initial storages are water, mm; the volume of a
        // glacier grows with its area.
        {"[ice_firn]", 2, "DDFice", MeltFactor},
        {"[ice_firn]", 3, "DDFfirn", MeltFactor},
        {"[ice_firn]", 4, "DDFsnow", MeltFactor},
        {"[ice_firn]", 5, "MF", MeltFactor},
        {"[ice_firn]", 6, "Aice_min", ValueRange::NonNegative()},
        {"[ice_firn]", 7, "Aice_max", ValueRange::NonNegative()},
        {"[ice_firn]", 8, "Asnow_min", ValueRange::NonNegative()},
        {"[ice_firn]", 9, "Asnow_max", ValueRange::NonNegative()},
        {"[ice_firn]", 10, "kice_els", ValueRange::NonNegative()},
        {"[ice_firn]", 11, "kfirn_els", ValueRange::NonNegative()},
        {"[ice_firn]", 12, "ksnow_els", ValueRange::NonNegative()},
        {"[ice_firn]", 13, "initial Qice_els", ValueRange::NonNegative()},
        {"[ice_firn]", 14, "initial Qfirn_els", ValueRange::NonNegative()},
        {"[ice_firn]", 15, "initial Qsnow_els", ValueRange::NonNegative()},
        {"[ice_firn]", 27, "VAscaling", ValueRange::Positive()},
        {"[ice_firn]", 37, "debrisScaling", ValueRange::NonNegative()},
        // Frozen ground: a snow age in days and a water equivalent in mm.
        {"[permafrost]", 2, "Min_Snow_Age_Refreeze", ValueRange::NonNegative()},
        {"[permafrost]", 3, "Max_SWE_SnowFree", ValueRange::NonNegative()},
        {"[permafrost]", 5, "reduced k_sat", ValueRange::NonNegative()},
        // The soil model. Conductivities and the base flow are not negative; the cold start
        // divides the layer count by the groundwater parameter and the sub-steps by their
        // shortest length; the snowmelt running off directly is a share.
        {"[unsatzon_model]", 8, "k_sat. for clay", ValueRange::NonNegative()},
        {"[unsatzon_model]", 9, "ini_gw_level", ValueRange::Positive()},
        {"[unsatzon_model]", 84, "channel network density", ValueRange::NonNegative()},
        // The depth over which the base flow falls by 1/e: its reciprocal is taken, which 0 has
        // not (stored tables write a value below 0 for "not given": the reader takes the
        // reciprocal as 0 with a WARNING).
        {"[unsatzon_model]", 85, "kelsqlat", ValueRange::Positive()},
        {"[unsatzon_model]", 86, "QB-Red.Faktor", ValueRange::NonNegative()},
        {"[unsatzon_model]", 87, "SnowRunoff_fraction", ValueRange::Fraction()},
        {"[unsatzon_model]", 90, "minimum dynamic time step in secounds", ValueRange::Positive()},
        // The iteration of the soil water of a cell step: a tolerance of the water content, which
        // 0 would never reach, and the passes that bound it.
        {"[unsatzon_tuning]", 0, "max_error", ValueRange::Positive()},
        {"[unsatzon_tuning]", 0, "max_iterations", ValueRange::Within(1.0, 1000000.0)},
        // The depth of frozen soil is taken off the first aquifer layer times this factor: below
        // 0 the frozen soil would thicken the aquifer beyond its own thickness (0: frozen soil
        // left out).
        {"[groundwater_tuning]", 0, "frozenDepthScaling", ValueRange::NonNegative()},
        // Heat transfer in the soil. The base temperature lies within the mean temperatures of
        // the Earth's surface and its lapse rate is one of K per m (-0.0065, not -6.5 per km);
        // the material constants are above 0; the heat steps bound the loops of the heat
        // transfer and are divided by.
        {"[heat_transfer]", 5, "dTModLowBoundBase", ValueRange::Within(-50.0, 50.0)},
        {"[heat_transfer]", 6, "dTModLapseRate", ValueRange::Within(-0.1, 0.1)},
        {"[heat_transfer]", 7, "dTModCDrySoil", ValueRange::Positive()},
        {"[heat_transfer]", 8, "dTModRhoDrySoil", ValueRange::Positive()},
        {"[heat_transfer]", 9, "dTModLamDrySoil", ValueRange::Positive()},
        {"[heat_transfer]", 10, "dTModKmin", ValueRange::NonNegative()},
        {"[heat_transfer]", 11, "dTModLamWat", ValueRange::Positive()},
        {"[heat_transfer]", 12, "dTModLamIce", ValueRange::Positive()},
        {"[heat_transfer]", 13, "dTModCWater", ValueRange::Positive()},
        {"[heat_transfer]", 14, "dTModCIce20", ValueRange::Positive()},
        {"[heat_transfer]", 15, "dTModCIce0", ValueRange::Positive()},
        {"[heat_transfer]", 16, "dTModLatHeat", ValueRange::Positive()},
        {"[heat_transfer]", 17, "dTModRhoWater", ValueRange::Positive()},
        {"[heat_transfer]", 20, "dTModShortestStep", ValueRange::Positive()},
        {"[heat_transfer]", 21, "dTModLongestStep", ValueRange::Positive()},
        {"[heat_transfer]", 22, "dTModNFactorFreezing", ValueRange::NonNegative()},
        {"[heat_transfer]", 23, "dTModNFactorThawing", ValueRange::NonNegative()},
        // Layered snow: the liquid water a layer holds is a share of its ice.
        {"[LayeredSnowModel]", 6, "dDrainageDensitiySnow", ValueRange::NonNegative()},
        {"[LayeredSnowModel]", 7, "dWaterHoldingCapacity", ValueRange::Fraction()},
        // Groundwater flow: a tolerance of heads in m (0: always every sweep) and the weight of
        // the new heads in the time step.
        {"[groundwater_flow]", 4, "maxiter", Iterations},
        {"[groundwater_flow]", 5, "maxerror_allowed", ValueRange::NonNegative()},
        {"[groundwater_flow]", 6, "alpha", ValueRange::Fraction()},
        // Over-relaxation converges with factors below 2; 0 or less makes the factor adapt.
        {"[groundwater_flow]", 7, "sor-parameter", ValueRange::AtMost(2.0)},
        {"[groundwater_flow]", 9, "number of layers", ValueRange::Count(1, 1000)},
        // Surface routing: tolerances of its iterations, the bounds of its sub-steps, which it
        // divides by, a flow depth in m, and the concentration factor the flow depth is divided by.
        {"[SurfaceRoutingModel]", 12, "maximum iteration error for A_NL [m]", ValueRange::NonNegative()},
        {"[SurfaceRoutingModel]", 14, "maximum iteration error [m/s] for velocity", ValueRange::NonNegative()},
        {"[SurfaceRoutingModel]", 15, "maximum iteration steps for velocity", Iterations},
        {"[SurfaceRoutingModel]", 16, "minimum sub time step [s]", ValueRange::Positive()},
        {"[SurfaceRoutingModel]", 17, "maximum sub time step [s]", ValueRange::Positive()},
        {"[SurfaceRoutingModel]", 18, "minimum flow depth to take into account the roughness of the crops [m]",
         ValueRange::NonNegative()},
        {"[SurfaceRoutingModel]", 19, "Concentration factor [1/1]", ValueRange::Positive()},
        // Discharge routing: the lines that give subbasins their columns of the observed file.
        {"[routing_model]", 6, "number column descriptors", EntryCount},
        // Lakes: the albedo of open water is a share; its aerodynamic resistance takes the
        // logarithm of 20 / z0.
        {"[lake_model]", 3, "Albedo_OpenWater", ValueRange::Fraction()},
        {"[lake_model]", 4, "z0_OpenWater", ValueRange::Positive()},
        // Silting-up: a rain pause in days; the infiltration capacities I_0 = A and
        // I_inf = B ..., mm/h, and the disposition C_v = E ... are never negative (the other
        // parameters are exponents).
        {"[SiltingUpModel]", 17, "RainPause", ValueRange::NonNegative()},
        {"[SiltingUpModel]", 19, "A", ValueRange::NonNegative()},
        {"[SiltingUpModel]", 20, "B", ValueRange::NonNegative()},
        {"[SiltingUpModel]", 23, "E", ValueRange::NonNegative()},
        // SpinUp: the runs of the period (0: none) and the classification lines that follow.
        {"[SpinUp]", 3, "repeatCnt", EntryCount},
        {"[SpinUp]", 4, "numGrids", EntryCount},
        // External coupling: a wait between two looks for the other program's file is not
        // negative; the other program's step is a whole number of minutes; the lists of grids
        // and statistics exchanged.
        {"[ExternalCoupling]", 3, "wait interval for scanning for external grids", ValueRange::NonNegative()},
        {"[ExternalCoupling]", 5, "the external model's timestep in minutes", ValueRange::Count(1, INT_MAX)},
        {"[ExternalCoupling]", 6, "number external grids (to read)", EntryCount},
        {"[ExternalCoupling]", 7, "number external grids (to write)", EntryCount},
        {"[ExternalCoupling]", 8, "number external Stats (to write)", EntryCount},
    };
    return keys;
}

const ValueRange& DocumentedKeyRange(const std::string& section, const std::string& key)
{
    for (const DocumentedKey& entry : DocumentedKeys())
        if (section == entry.section && key == entry.key) return entry.range;
    throw std::out_of_range("no documented range for " + key + " of " + section);
}

std::optional<ValueRange> DocumentedGridRange(const std::string& identifier)
{
    static const std::regex storageCoefficient("gw_storage_coeff_[0-9]+");
    // Layer 1 takes the depth of the soil profile in place of its thickness grid.
    static const std::regex lowerLayerThickness("aquifer_thickness_([2-9]|[1-9][0-9]+)");
    // An aquifer without storage or without thickness holds no water: its heads would follow
    // from a division by 0 (the iteration then runs to its last sweep and ends with NaN).
    if (std::regex_match(identifier, storageCoefficient)) return ValueRange::AboveUpTo(0.0, 1.0);
    if (std::regex_match(identifier, lowerLayerThickness)) return ValueRange::Positive();
    if (IsAquiferConductivity(identifier)) return ValueRange::NonNegative();
    // A fixed inflow of an aquifer cell, m/s over the cell: 1 m/s would fill the cell a metre
    // a second; beyond that the heads leave every finite number.
    static const std::regex fixedInflow("gw_boundary_fix_q_[0-9]+");
    if (std::regex_match(identifier, fixedInflow)) return ValueRange::Within(-1.0, 1.0);
    // A fixed head, m above sea level: the lowest land lies 430 m below the sea, the highest
    // peak 8849 m above it; a head 1000 m below the sea lies under the aquifers of any
    // catchment. Outside lie heads in mm or cm and the nodata sentinels of other programs
    // (-9999, -32768, 65535) where the grid's header names another.
    static const std::regex fixedHead("gw_boundary_fix_h_[0-9]+");
    if (std::regex_match(identifier, fixedHead)) return ValueRange::Within(-1000.0, 9000.0);
    // The factors that scale a meteorological variable cell by cell: below 0 they would turn
    // precipitation negative and mirror a temperature.
    if (identifier.rfind("ScalingGrid_", 0) == 0) return ValueRange::NonNegative();
    // Grids whose cells cannot hold a nodata sentinel other than the header's (-32768, 65535,
    // -3.4e38): fractions, angles, capacities and rates that are never negative.
    static const struct {
        const char* identifier;
        ValueRange range;
    } bounded[] = {
        {"albedo", ValueRange::Fraction()},
        {"GlacierizedCells", ValueRange::Fraction()},
        {"slope_angle", ValueRange::Within(0.0, 90.0)},
        {"RelCellArea", ValueRange::NonNegative()},
        {"kolmation", ValueRange::NonNegative()},
        {"max_ponding_storage", ValueRange::NonNegative()},
        {"ponding_storage_top", ValueRange::NonNegative()},
        {"SurfStorSiltingUp", ValueRange::NonNegative()},
        {"ThawCoeffPermaFrost", ValueRange::NonNegative()},
    };
    for (const auto& grid : bounded)
        if (identifier == grid.identifier) return grid.range;
    return std::nullopt;
}

namespace {

// The catchment cells of grid whose value a test picks out, over every process (own cells
// only: the rows of a process may share cells with its neighbours). Collective.
template <typename Picks> PickedCells PickCells(const ModelSettings& settings, double** grid, Picks picks)
{
    double** zones = settings.gridMemory[ZoneEntry].grid;
    const double nodata = settings.nodata;
    return PickCellsOverProcesses(
        settings.firstRow, settings.lastRow, settings.ncols,
        [&](int r, int c) {
            if (!(zones[r][c] > nodata) || grid[r][c] == nodata || !picks(grid[r][c])) return false;
            return !settings.MPIRegions ||
                   mpi_distribution::OwnerRank(settings.MPIRegions[r][c], settings.mpiSize) == settings.mpiRank;
        },
        [&](int r, int c) { return grid[r][c]; });
}

}  // namespace

void CheckDocumentedGridRange(ModelSettings& settings, int index, const std::string& place)
{
    const GridEntry& entry = settings.gridMemory[index];
    const std::string identifier = entry.identifier.value_or("");
    const std::optional<ValueRange> range = DocumentedGridRange(identifier);
    if (!range) return;
    const PickedCells outside = PickCells(settings, entry.grid, [&](double v) { return !range->Admits(v); });
    if (outside.count > 0)
        OnRankZero(settings.mpiRank, settings.mpiSize, [&] {
            RefuseValue(settings.log, place, "the grid " + identifier + PickedCellsText(outside), ValueText(outside.value),
                        range->Text(), GridContentError);
        });
    // An aquifer conductivity in m/day or cm/s lies outside those of real soils and rocks.
    if (!IsAquiferConductivity(identifier)) return;
    const PickedCells unusual = PickCells(settings, entry.grid, IsUnusualConductivity);
    if (unusual.count > 0 && settings.mpiRank == 0)
        WarnUnusualConductivity(settings.log, place, "the grid " + identifier + PickedCellsText(unusual), unusual.value);
}
