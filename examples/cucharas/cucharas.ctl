# Cucharas River above La Veta (Colorado): 236.75 km2 on 100 m cells, subbasins 1 to 7.
# Symbols: $set $name = value, used as $name; $ControlFileDirectory is this file's folder.
$set $inputs = $ControlFileDirectory
$set $outputs = $ControlFileDirectory//output/

[output_interval]
24      hours between the progress lines of a module
0       radius warning of the interpolation (1: on)
1       discharge unit of [routing_model]: 1 m3/s (0: mm per step over the upstream area)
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
12      interpolation method: nearest station moved to the cell's altitude by a lapse rate
$inputs//meteo/temperature_daily.txt   station file
-0.0065 lapse rate, K/m (the mean of the free atmosphere; no inversion height)
temperature    result grid
373     write code: at the end of the run, monthly means, minimum and maximum
1.0     scaling factor
temperature_zones.txt 2001   statistics file and code
999     nodata bound: station values beyond +-999 are missing
2       IDW weight (not used by method 12)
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
4       further grids
cucharas_dem100.asc elevation fillcode = 0 statfile = elevation_zones.txt statcode = 2001
cucharas_landuse100.asc landuse fillcode = 0
cucharas_zones100.asc zonegrid_soilmodel fillcode = 0
cucharas_soil100.asc soil_types fillcode = 0

[variable_grids]
12      land-use parameters and phenology of the land uses, kept by the model
SurfaceIntercepResistance1.asc SurfaceIntercepResistance1 0 0
0       write code: not written
0       filled with the value above
SurfaceEvaporationResistance.asc SurfaceEvaporationResistance 0 100
0       write code: not written
0       filled with the value above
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
  layers = 4; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078;
  alpha = 3.6; Par_n = 1.56; thickness = 0.5;
  k_recession = 0.3;  # ksat falls to 0.3 per metre of depth: the layers drain sideways (interflow)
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
1       switched on
1440    minutes per step
2       method: HAMON (needs the air temperature only)
1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
0.20 0.21 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.20 0.20
1.0     coast factor (WENDLING, not used)
etp.asc potential transpiration
0       write code
etp_zones.txt 0  statistics
etr.asc real transpiration
0       write code
etr_zones.txt 2001  statistics: every subbasin, every day
evap.asc potential evaporation
0       write code
evap_zones.txt 0  statistics
evr.asc real evaporation
0       write code
evr_zones.txt 0  statistics
snowev.asc snow evaporation
0       write code
snowev_zones.txt 2001  statistics: every subbasin, every day
eip.asc potential interception evaporation
0       write code
eip_zones.txt 0  statistics
rgex_zones.txt 0  statistics of the extraterrestrial radiation
0.25 0.5 0.25 0.0  radiation coefficients
0.072 -0.808 1.749 -0.239  sunshine coefficients
0.7 0.1  transmissivity mean and amplitude
1000    height scale of the temperature amplitude
8 8 8 8 8 8 8 8 8 8 8 8  mean daily temperature amplitude per month
0.6 0.0  day and night shares of the amplitude
cloud_zones.txt 0  cloudiness statistics

[interception_model]
0       switched off
1440    time interval in minutes

[unsatzon_model]
1       switched on
1440    minutes per step
2       method: fixed sub-steps
0       surface water interaction: none
0       ponding: off
0       drainage: off
0       clay layer: off
0       k_sat of the clay layer (m/s)
2       initial groundwater: of the 4 layers, those below layer (4 - 1) / 2 + 1 = 2 saturated
soil_qdrain_zones.txt 0  statistics of QDRAIN
soil_gwstand_zones.txt 0  statistics of GWSTAND
soil_gwn_zones.txt 0  statistics of GWN
soil_sb1_zones.txt 0  statistics of SB1
soil_sb2_zones.txt 2001  statistics of SB2
soil_root_zones.txt 0  statistics of ROOT
soil_infex_zones.txt 0  statistics of INFEX
soil_pond_zones.txt 0  statistics of POND
soil_qd_zones.txt 2001  statistics of QD
soil_qi_zones.txt 2001  statistics of QI
soil_qb_zones.txt 2001  statistics of QB
soil_qg_zones.txt 2001  statistics of QG
soil_gwin_zones.txt 0  statistics of GWIN
soil_gwex_zones.txt 0  statistics of GWEX
soil_macro_zones.txt 0  statistics of MACRO
soil_infilt_zones.txt 0  statistics of INFILT
soil_sb1.asc  grid
0       write code
soil_sb2.asc  grid
0       write code
soil_root.asc  grid
0       write code
soil_theta.asc  grid
0       write code
soil_hhyd.asc  grid
0       write code
soil_hgeo.asc  grid
0       write code
soil_qdown.asc  grid
0       write code
soil_gwstand.asc  grid
0       write code
soil_gwtheta.asc  grid
0       write code
soil_gwn.asc  grid
0       write code
soil_gwlevel.asc  grid
0       write code
soil_qdrain.asc  grid
0       write code
soil_saturation.asc  grid
0       write code
soil_infex.asc  grid
0       write code
soil_qd.asc  grid
0       write code
soil_qi.asc  grid
0       write code
soil_deltagw.asc  grid
0       write code
soil_gwin.asc  grid
0       write code
soil_gwex.asc  grid
0       write code
soil_pond.asc  grid
0       write code
soil_uprise.asc  grid
0       write code
soil_percol.asc  grid
0       write code
soil_macro.asc  grid
0       write code
soil_irrig.asc  grid
0       write code
0 0     control point: none
soil_qbottom.txt  control-point file of q_bottom
soil_theta.txt  control-point file of theta
soil_hhyd.txt  control-point file of the hydraulic head
soil_other.txt  control-point file of other data
soil_etr.txt  control-point file of the evapotranspiration per layer
soil_interflow.txt  control-point file of the interflow
1 2 3 4 5 6 7  subbasin codes
24 24 24 24 24 24 24  storage constant of the direct flow (h)
240 240 240 240 240 240 240  storage constant of the interflow (h)
1 1 1 1 1 1 1  channel network density
2 2 2 2 2 2 2  recession constant of the base flow (m)
0.6 0.6 0.6 0.6 0.6 0.6 0.6  maximum base flow (mm per step)
0.2 0.2 0.2 0.2 0.2 0.2 0.2  surface runoff fraction of snowmelt
0       storage read code: cold start
cucharas_storage.txt  storage content file (process number appended)

[routing_model]
1       switched on (channels derived from the terrain by make_routing.sh; no observed discharge)
1440    minutes per step
1 5000 50 24   specific discharge 1 to 5000 l/s/km2 in 50 intervals; 24 sub-intervals per step
routed_discharge.txt 2001   routed discharge of every subbasin, every day (m3/s: third line of [output_interval])
none    observed discharge: none for Cucharas
0       column descriptors
0       steps before the comparison with observed discharge starts
TG 4 (A = 156.14, AF = 1) OL 6 (kh = 0.03, kv = 0.13, Bh = 10.0, Bv = 50.0, Th = 1.06, Mh = 25, Mv = 15, I = 0.0311, L = 11561, AE = 67.75) OL 7 (kh = 0.04, kv = 0.17, Bh = 5.6, Bv = 28.2, Th = 0.73, Mh = 25, Mv = 15, I = 0.0307, L = 11420, AE = 19.05)
TG 2 (A = 178.70, AF = 1) OL 4 (kh = 0.01, kv = 0.04, Bh = 14.6, Bv = 72.8, Th = 1.37, Mh = 25, Mv = 15, I = 0.0200, L = 3231, AE = 156.14) OL 5 (kh = 0.01, kv = 0.06, Bh = 5.7, Bv = 28.6, Th = 0.73, Mh = 25, Mv = 15, I = 0.0201, L = 3190, AE = 19.61)
TG 1 (A = 236.75, AF = 1) OL 2 (kh = 0.01, kv = 0.05, Bh = 15.5, Bv = 77.4, Th = 1.42, Mh = 25, Mv = 15, I = 0.0190, L = 4346, AE = 178.70) OL 3 (kh = 0.02, kv = 0.06, Bh = 8.7, Bv = 43.6, Th = 0.97, Mh = 25, Mv = 15, I = 0.0189, L = 4104, AE = 49.87)
end

[SiltingUpModel]
0       switched off: silting-up of the soil surface
1440    minutes per step

[SurfaceRoutingModel]
0       switched off (overland flow over the raster)
1440    time interval in minutes

[snow_model]
1       switched on: degree-day snow cover (the README says which parameters and why)
1440    time interval in minutes
1       method: degree day, melt C0 x (T - T0) per day
1       transzone [K]: snow at or below 0 degC, rain at or above 2 degC, mixed between
1       T0R [degC]: rain/snow threshold, as that of [precipitation_correction]
0       T0 [degC]: melt threshold
0.1     CWH: water the pack holds, share of its solid water
0.05    CRFR (methods 3 and 4 only)
3.5     C0 [mm/(degC day)]: degree-day factor
2       C1 (methods 2 to 4 only)
0.5     C2 (methods 2 to 4 only)
0.01    z0 [m] (not used by method 1)
0.5     RMFMIN (methods 3 and 4 only)
2       RMFMAX (methods 3 and 4 only)
0.5     ALBsnow_min: albedo of old snow
0.9     ALBsnow_max: albedo of fresh snow
snow_rain.asc   rain grid
0       write code
snow_rain_zones.txt 2001   statistics of the rain (mm per day)
snow_snowfall.asc   snowfall grid
0       write code
snow_snowfall_zones.txt 2001   statistics of the snowfall (mm per day)
snow_days.asc   snow days grid
0       write code
snow_days_zones.txt 0   statistics of the snow days
snow_age.asc    snow age grid
0       write code
snow_age_zones.txt 0   statistics of the snow age
snow_albedo_zones.txt 0   statistics of the albedo
snow_outflow.asc   outflow grid
0       write code
snow_outflow_zones.txt 2001   statistics of the water leaving the snow cover (mm per day)
snow_melt.asc   melt outflow grid
0       write code
snow_melt_zones.txt 2001   statistics of the outflow of steps with melt (mm per day)
snow_solid.asc  solid snow grid
3       write code: at the end of the run
snow_liquid.asc liquid snow grid
3       write code: at the end of the run
snow_storage_zones.txt 2001   statistics of the snow storage at the end of the day (mm)
snow_total.asc  total snow grid
3       write code: at the end of the run
0       read code of the snow grids: cold start, no snow

[groundwater_flow]
0       switched off (layered aquifer below the soil)
1440    time interval in minutes

[substance_transport]
0       tracers

[soil_surface_groundwater_substeps]
1       sub-steps per time step
