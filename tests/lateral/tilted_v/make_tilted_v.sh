#!/usr/bin/env bash
# Writes the tilted V as a whole model run into a folder: two planes of 40 x 50 cells of 20 m
# falling with 0.05 towards a channel column (river cells 2 m wide, 0.5 m deep) that falls with
# 0.02 along the rows, one subbasin (code 1), Manning n 0.015 (Strickler 66.7), a soil that
# takes practically no water (k_sat 1e-12 m/s), 3 hours of rain of 10.8 mm/h, then 5 dry hours,
# in hourly steps. Evapotranspiration, snow, interception, groundwater and discharge routing
# are off: the rain leaves as surface-routing runoff or stays on the surface. The rain carries
# a tracer, chloride held as amounts (mm times concentration), at 1.25; the soil starts without.
# Usage: make_tilted_v.sh <folder> [method of the surface routing] [minimum and maximum sub-step, s]
#
# Written: tilted_v.ctl and the grids and station files it names. Every statistic has one
# line per hour (code 2001), mm over the subbasin:
#   sr_qg.txt       runoff of the surface routing (Total_Runoff_Surface_Routing)
#   sr_storage.txt  surface water at the end of the hour (Surface_Storage_in_SurfaceRouting_Module)
#   precipitation_zones.txt  the rain
#   chlSurfa.txt    chloride concentration of that runoff
# and at the end of the run the surface water, SurfStorSiltingUp.asc (mm), its chloride
# concentration, chlSurfa.asc, and the soil's chloride amounts per layer, chlunsat.asc.
set -euo pipefail
folder=${1:?usage: make_tilted_v.sh FOLDER [METHOD] [MIN MAX]}
method=${2:-6} minsub=${3:-10} maxsub=${4:-600}
mkdir -p "$folder"
half=40 rows=50 L=20
cols=$((2 * half + 1))

# grid <name> <awk expression of row r and column c (from 1)>
grid() {
  awk -v rows=$rows -v cols=$cols -v half=$half -v L=$L 'BEGIN {
    printf "ncols %d\nnrows %d\nxllcorner 500000\nyllcorner 4000000\ncellsize %d\nNODATA_value -9999\n", cols, rows, L
    for (r = 1; r <= rows; ++r) {
      line = ""
      for (c = 1; c <= cols; ++c) { d = c - (half + 1); if (d < 0) d = -d; line = line (c > 1 ? " " : "") ('"$2"') }
      print line
    }
  }' >"$folder/$1.asc"
}
grid dem 'sprintf("%.3f", 100 - 0.02 * L * r + 0.05 * L * d)'
grid zones '1'
grid landuse '1'
grid soil '1'
grid river_depth 'd == 0 ? 0.5 : -9999'
grid river_width 'd == 0 ? 2 : -9999'
grid river_links 'd == 0 ? 1 : -9999'

# Stations: one in the middle of the raster; the rain of hours 1-3, dry hours 4-8.
station() {  # station <file> <title> <value of hour h as awk expression>
  awk 'BEGIN {
    print "'"$2"'"
    print "YY\tMM\tDD\tHH\t100.0"; print "YY\tMM\tDD\tHH\t500810.0"; print "YY\tMM\tDD\tHH\t4000500.0"
    print "YY\tMM\tDD\tHH\tV_MIDDLE"
    for (h = 1; h <= 8; ++h) printf "2020\t6\t15\t%d\t%s\n", h, ('"$3"')
  }' >"$folder/$1"
}
station precipitation.txt "precipitation in mm per hour" 'h <= 3 ? "10.8" : "0.0"'
station temperature.txt "air temperature in degC" '"10.0"'

# idw <variable> <statistics file and code> <lower and upper limit of results>: the section of a
# variable interpolated by inverse-distance weighting from its station file.
idw() {
  cat <<SECTION
[$1]
1       interpolation method: inverse-distance weighting
\$inputs//$1.txt   station file
none    regression file
$1    result grid
0       write code
1.0     scaling factor
$2   statistics
999     nodata bound
2       IDW weight
0.5     IDW fraction
100000  maximum distance, m
0       slope of the anisotropy axis, degrees
1       anisotropy b/a
$3     lower limit of results
$3     replacement below it
$4     upper limit of results
$4     replacement above it
0       SzenUse: no scenario
SECTION
}

cat >"$folder/tilted_v.ctl" <<CTL
# The tilted V: two planes draining into a channel, hourly steps (written by make_tilted_v.sh).
\$set \$inputs = $folder/
\$set \$outputs = $folder/

[output_interval]
24      hours between the progress lines of a module
0       radius warning of the interpolation
0       not used
0       minutes from the time stamp of the data to the end of the step
WriteAsciiGrids = 1
InitialStateDirectory = \$inputs
DefaultOutputDirectory = \$outputs

[output_list]
0       subbasins with statistics of their own

[coordinates]
45.0      geographic latitude, degrees north
7.0       geographic longitude, degrees east
15        reference meridian of the clock time, degrees east
0         time shift of the data time to local time, hours

[meteo_data_count]
2       meteorological variables

[meteo_names]
temperature
precipitation

[model_time]
1       start hour
15      start day
6       start month
2020    start year
8       end hour
15      end day
6       end month
2020    end year

$(idw temperature 'temperature_zones.txt 0' -60 60)

$(idw precipitation 'precipitation_zones.txt 2001' 0 500)

[zone_grid]
zones.asc

[elevation_model]
dem.asc

[standard_grids]
7       further grids
dem.asc elevation fillcode = 0
landuse.asc landuse fillcode = 0
zones.asc zonegrid_soilmodel fillcode = 0
soil.asc soil_types fillcode = 0
river_depth.asc river_depth fillcode = 0
river_width.asc river_width fillcode = 0
river_links.asc river_links fillcode = 0

[variable_grids]
14      land-use parameters kept by the model, the surface water and the tracer of the rain
concflux_tracer_1_input.asc concflux_tracer_1_input 0 1.25
0       write code: not written
0       filled with the value above
SurfStorSiltingUp.asc SurfStorSiltingUp 0 0
3       write code: at the end of the run
0       filled with the value above
SurfaceIntercepResistance1.asc SurfaceIntercepResistance1 0 0
0       write code: not written
0       filled with the value above
SurfaceEvaporationResistance.asc SurfaceEvaporationResistance 0 100
0       write code: not written
0       filled with the value above
albedo.asc albedo 0 0.2
0       write code
0       filled with the value above
root_depth1.asc root_depth1 0 0
0       write code
0       filled with the value above
leaf_area_index1.asc leaf_area_index1 0 0
0       write code
0       filled with the value above
vegetation_coverage_degree1.asc vegetation_coverage_degree1 0 0
0       write code
0       filled with the value above
SurfaceCanopyResistance1.asc SurfaceCanopyResistance1 0 0
0       write code
0       filled with the value above
RoughnessLength1.asc RoughnessLength1 0 0
0       write code
0       filled with the value above
Pheno_start1.asc Pheno_start1 0 -1
0       write code
0       filled with the value above
SumOfForcingUnits1.asc SumOfForcingUnits1 0 0
0       write code
0       filled with the value above
SumOfChillingUnits1.asc SumOfChillingUnits1 0 0
0       write code
0       filled with the value above
FStar_ForcingThreshold1.asc FStar_ForcingThreshold1 0 -1
0       write code
0       filled with the value above

[region_transition_distance]
2000    m between the regressions of neighbouring regions

[landuse_table]
1       land uses
1 smooth_surface method = VariableDayCount {
  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
  JulDays = 1, 366;
  Albedo = 0.2 0.2; rsc = 90 90; LAI = 0.5 0.5;
  Z0 = 0.02 0.02; VCF = 0.6 0.6; RootDepth = 0.3 0.3;
  AltDep = 0 0;
  SR_K_ST = 66.7;
}

[soil_table]
1       soil types
1 sealed { method = MultipleHorizons;
  layers = 2; ksat = 1e-12; theta_sat = 0.43; theta_res = 0.4299;
  alpha = 3.6; Par_n = 1.56; thickness = 0.5;
}

[irrigation]
0       switched off

[RegionalSuperposition]
0       switched off
60      time interval in minutes

[precipitation_correction]
0       switched off
1.0     threshold temperature, degC: above it rain, else snow
1.05    rain factor at calm
0.01    rain factor increase per m/s of wind (the run has no wind speed: calm)
1.2     snow factor at calm
0.1     snow factor increase per m/s of wind

[radiation_correction]
0       switched off
60      minutes per step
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
1       switched on, but with no evaporation: the soil model reads its grids
60      minutes per step
2       method: HAMON, its monthly factors (next line) 0: no evaporation
0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0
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
60      time interval in minutes

[unsatzon_model]
1       switched on
60      minutes per step
2       method: fixed sub-steps
0       surface water interaction: none
0       ponding: off
0       drainage: off
0       clay layer: off
0       k_sat of the clay layer (m/s)
2       initial groundwater level (m below the surface)
soil_qdrain_zones.txt 0  statistics of QDRAIN
soil_gwstand_zones.txt 0  statistics of GWSTAND
soil_gwn_zones.txt 0  statistics of GWN
soil_sb1_zones.txt 0  statistics of SB1
soil_sb2_zones.txt 2001  statistics of SB2
soil_root_zones.txt 0  statistics of ROOT
soil_infex_zones.txt 2001  statistics of INFEX
soil_pond_zones.txt 0  statistics of POND
soil_qd_zones.txt 2001  statistics of QD
soil_qi_zones.txt 0  statistics of QI
soil_qb_zones.txt 0  statistics of QB
soil_qg_zones.txt 0  statistics of QG
soil_gwin_zones.txt 0  statistics of GWIN
soil_gwex_zones.txt 0  statistics of GWEX
soil_macro_zones.txt 0  statistics of MACRO
soil_infilt_zones.txt 2001  statistics of INFILT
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
1       subbasin codes
0.1     storage constant of the direct flow (h)
0.1     storage constant of the interflow (h)
1       channel network density
2       recession constant of the base flow (m)
0       maximum base flow (mm per step)
0       surface runoff fraction of snowmelt
0       storage read code: cold start
tilted_v_storage.txt  storage content file (process number appended)

[routing_model]
0       switched off
60      minutes per step

[SiltingUpModel]
0       switched off
60      minutes per step

[SurfaceRoutingModel]
1       switched on
60      time interval in minutes
$method       method for flowpath-calculation
sr_qd.txt 2001    statistics of QDSR
sr_qi.txt 0       statistics of QISR
sr_qb.txt 0       statistics of QBSR
sr_qg.txt 2001    statistics of QGSR
sr_velocity.stk   velocity stack
0       write code
sr_fluxes.stk     fluxes stack
0       write code
0.0001  maximum iteration error for A_NL [m]
10      maximum iteration steps for A_NL
0.00001 maximum iteration error [m/s] for velocity
50      maximum iteration steps for velocity
$minsub      minimum sub time step [s]
$maxsub     maximum sub time step [s]
0.01    minimum flow depth for the roughness of the crops [m]
1       concentration factor [1/1]
0       read control parameter for storage grids
sr_storage.txt 2001   statistics of the surface storage

[snow_model]
0       switched off
60      time interval in minutes

[groundwater_flow]
0       switched off
60      time interval in minutes

[substance_transport]
1       tracers
Chl non_radioactive non_evaporating min_conc = 0 max_conc = 1000 mg/l soilini = 0 gwini = 0 statcode = 2001 gridcode = 3 path = $folder/ statext = txt gridext = asc

[soil_surface_groundwater_substeps]
1       sub-steps per time step
CTL
