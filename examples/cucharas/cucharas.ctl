# Cucharas River above La Veta (Colorado): 236.75 km2 on 100 m cells, subbasins 1 to 7.
# Symbols are defined with $set and used as $name; comments begin with "#".
$set $inputs = examples/cucharas/
$set $outputs = ./

[output_interval]
24      hours between the progress lines of a module
0       radius warning of the interpolation (1: on)
0       not used
0       minutes from the time stamp of the data to the end of the step
WriteAsciiGrids = 1
InitialStateDirectory = $inputs
DefaultOutputDirectory = $outputs

[output_list]
0       subbasins with statistics of their own

[coordinates]
37.505    geographic latitude, degrees north
-105.007  geographic longitude, degrees east
-105      reference meridian of the clock time, degrees east
0         time shift of the data time to local time, hours

[meteo_data_count]
2       meteorological variables

[meteo_names]
temperature
precipitation

[model_time]
24      start hour: the period of the station files
1       start day
1       start month
1990    start year
24      end hour
31      end day
12      end month
1994    end year

[temperature]
1       interpolation method: inverse-distance weighting
$inputs//meteo/temperature_daily.txt   station file
none    regression file (used by methods 2 and 3 only)
temperature    result grid
373     write code: at the end of the run, monthly means, minimum and maximum
1.0     scaling factor
temperature_zones.txt 2001   statistics file and code
999     nodata bound: station values beyond +-999 are missing
2       IDW weight
0.5     IDW fraction (methods 3 and 11)
100000  maximum distance, m
0       slope of the anisotropy axis, degrees
1       anisotropy b/a (1: none)
-60     lower limit of results
-60     replacement below it
60     upper limit of results
60     replacement above it
0       SzenUse: no scenario

[precipitation]
1       interpolation method: inverse-distance weighting
$inputs//meteo/precipitation_daily.txt   station file
none    regression file (used by methods 2 and 3 only)
precipitation    result grid
333     write code: at the end of the run, monthly sums, minimum and maximum
1.0     scaling factor
precipitation_zones.txt 2001   statistics file and code
999     nodata bound: station values beyond +-999 are missing
2       IDW weight
0.5     IDW fraction (methods 3 and 11)
100000  maximum distance, m
0       slope of the anisotropy axis, degrees
1       anisotropy b/a (1: none)
0     lower limit of results
0     replacement below it
500     upper limit of results
500     replacement above it
0       SzenUse: no scenario

[zone_grid]
cucharas_zones100.asc

[elevation_model]
cucharas_dem100.asc

[standard_grids]
2       further grids
cucharas_dem100.asc elevation fillcode = 0 statfile = elevation_zones.txt statcode = 2001
cucharas_landuse100.asc landuse fillcode = 0

[variable_grids]
10      land-use parameters and phenology of the land uses, kept by the model
albedo.asc albedo 0 0.2
4       write code: every day
0       filled with the value above
root_depth1.asc root_depth1 0 0
4       write code: every day
0       filled with the value above
leaf_area_index1.asc leaf_area_index1 0 0
4       write code: every day
0       filled with the value above
vegetation_coverage_degree1.asc vegetation_coverage_degree1 0 0
4       write code: every day
0       filled with the value above
SurfaceCanopyResistance1.asc SurfaceCanopyResistance1 0 0
4       write code: every day
0       filled with the value above
RoughnessLength1.asc RoughnessLength1 0 0
4       write code: every day
0       filled with the value above
Pheno_start1.asc Pheno_start1 0 -1
4       write code: every day
0       filled with the value above
SumOfForcingUnits1.asc SumOfForcingUnits1 0 0
4       write code: every day
0       filled with the value above
SumOfChillingUnits1.asc SumOfChillingUnits1 0 0
4       write code: every day
0       filled with the value above
FStar_ForcingThreshold1.asc FStar_ForcingThreshold1 0 -1
4       write code: every day
0       filled with the value above

[region_transition_distance]
2000    m between the regressions of neighbouring regions (one region here)

[landuse_table]
3       land uses
1 grassland method = VariableDayCount {
  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
  JulDays = 1, 120, 240, 366;
  Albedo = 0.20 0.18 0.20 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;
  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.4 0.3;
  AltDep = 0 0 0 0;
}
2 conifer_forest method = VariableDayCount {
  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
  JulDays = 1, 120, 240, 366;
  Albedo = 0.10 0.10 0.10 0.10; rsc = 80 70 70 80; LAI = 8 9 9 8;
  Z0 = 1.5 1.5 1.5 1.5; VCF = 0.9 0.9 0.9 0.9; RootDepth = 1.2 1.2 1.2 1.2;
  AltDep = 0 0 0 0;
}
3 aspen method = DynamicPhenology_4 {
  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
  JulDays = 1, -1, 30, 280, 366;
  F* = 150; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 170;
  DP4_t0_dorm = 244; DP4_t1_dorm = 60; DP4_T0 = 5; DP4_T1 = 5; DP4_Par_a = 250;
  DP4_Par_b = -20; DP4_T_xylstop = 8; DP4_t_xs1 = 230; DP4_SPSLF = 4;
  Albedo = 0.15 0.15 0.18 0.18 0.15; rsc = 120 120 70 90 120; LAI = 0.5 0.5 4 3 0.5;
  Z0 = 0.8 0.8 1.2 1.2 0.8; VCF = 0.5 0.5 0.9 0.85 0.5; RootDepth = 1 1 1 1 1;
  AltDep = 0 0 0 0 0;
}

[soil_table]
1       soil types
1 loam { method = MultipleHorizons;
  layers = 10; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078;
  alpha = 3.6; Par_n = 1.56; thickness = 0.2;
}

[irrigation]
0       irrigation switched off

[RegionalSuperposition]
0       switched off: one region, nothing to superpose
1440    time interval in minutes

[precipitation_correction]
1       switched on: gauge undercatch of rain and snow
1.0     threshold temperature, degC: above it rain, else snow
1.05    rain factor at calm
0.01    rain factor increase per m/s of wind (the run has no wind speed: calm)
1.2     snow factor at calm
0.1     snow factor increase per m/s of wind

[radiation_correction]
0       switched off (1: on)
1440    time interval in minutes
2       method: 1 shading, 2 shading and temperature, 3 slope only, 4 slope and temperature
corr_temperature.asc  file name of the corrected temperature
0       write code of the corrected temperature
1.0     scaling of the temperature correction
radiation_correction.asc  file name of the correction factor
0       write code of the correction factor
shadow.asc  file name of the shadow grid
0       write code of the shadow grid
1       the correction is computed every N-th step
4       sub-intervals per step

[evapotranspiration]
0       switched off until the example has meteorological input
1440    minutes per step

[interception_model]
0       switched off
1440    time interval in minutes

[unsatzon_model]
0       switched off until the example has the land-use and evapotranspiration grids
1440    minutes per step

[routing_model]
0       switched off: routing takes the runoff of the soil model, which is switched off
1440    minutes per step

[SiltingUpModel]
0       switched off: silting-up of the soil surface
1440    minutes per step

[SurfaceRoutingModel]
0       switched off (overland flow over the raster)
1440    time interval in minutes

[snow_model]
0       switched off
1440    time interval in minutes

[groundwater_flow]
0       switched off (layered aquifer below the soil)
1440    time interval in minutes

[substance_transport]
0       tracers

[soil_surface_groundwater_substeps]
1       sub-steps per time step
