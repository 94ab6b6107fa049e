# The glacier fixture of the program tests and of the malformed-input table; sourced by them.
# Needs $example (the control file of the example the runs start from) and fail.

# idw_temperature <control file>: temperature interpolated by inverse-distance weighting without
# a height dependence, as the cases that count stations in reach and the glacier fixture expect.
idw_temperature() {
  sed -i -e 's/^12      interpolation method: nearest station.*/1       interpolation method: inverse-distance weighting/' \
    -e 's/^-0.0065 lapse rate, K\/m.*/none    regression file/' "$1"
}

# glacier_fixture [<examples/cucharas folder to cut from>]: the grids and station files of
# make_glacier_fixture.sh in examples/cucharas and
# glacier_control <file> <snow method> <read code> <first year> <last year> <fraction> <codes>,
# which writes a control file of the fixture.
glacier_fixture() {
  bash "$(dirname "${BASH_SOURCE[0]}")/make_glacier_fixture.sh" "${1:-examples/cucharas}" examples/cucharas ||
    fail "make_glacier_fixture.sh failed"
  replace_section() {  # replace_section <control file> <header> <body>: the section's lines replaced
    awk -v header="$2" -v body="$3" '
      $0 == header { print; printf "%s", body; skip = 1; next }
      skip && /^\[/ { skip = 0; print ""; } !skip' "$1" >"$1.new" && mv "$1.new" "$1"
  }
  # meteo_section <name> <lowest> <highest> [nodata bound, 999 by default]: a station series by
  # inverse distance; station values beyond the bound are missing, so it exceeds every value.
  meteo_section() {
    printf '\n[%s]\n1\n$inputs//glacier_%s_daily.txt\nnone\n%s\n0\n1.0\n%s_zones.txt 0\n%s\n2\n0.5\n' "$1" "$1" "$1" "$1" "${4:-999}"
    printf '100000\n0\n1\n%s\n%s\n%s\n%s\n0\n' "$2" "$2" "$3" "$3"
  }
  grid_lines() {  # the fixture grids and the glacier grids <fraction file> <codes file>
    printf '11      further grids\n'
    printf 'glacier_dem.asc elevation fillcode = 0\nglacier_landuse.asc landuse fillcode = 0\n'
    printf 'glacier_zones.asc zonegrid_soilmodel fillcode = 0\nglacier_soil.asc soil_types fillcode = 0\n'
    printf '%s GlacierizedCells fillcode = 0 writecode = 3 outname = glacierized_end.asc\n' "$1"
    printf '%s GlacierCodes fillcode = 0 writecode = 3 outname = glacier_codes_end.asc\n' "$2"
    for k in 1 2 3 4; do printf 'slidefraction%d.asc slidefraction%d fillcode = 0\n' $k $k; done
    printf 'deposition_index.asc deposition_index fillcode = 0\n'
  }
  snow_lines() {  # snow_lines <method> <read code of the state grids>
    local lines=("$1 method" "1 transzone" "1 T0R" "0 T0" "0.1 CWH" "0.05 CRFR" "3 C0" "2 C1" "0.5 C2" "0.01 z0"
      "0.5 RMFMIN" "2 RMFMAX" "0.5 ALBsnow_min" "0.9 ALBsnow_max" snow_rain.asc 0 "snow_rain_zones.txt 2001"
      snow_snowfall.asc 0 "snow_snowfall_zones.txt 2001" snow_days.asc 3 "snow_days_zones.txt 2001" snow_age.asc 3
      "snow_age_zones.txt 2001" "snow_albedo_zones.txt 2001" snow_outflow.asc 0 "snow_outflow_zones.txt 2001"
      snow_melt.asc 0 "snow_melt_zones.txt 2001" snow_solid.asc 3 snow_liquid.asc 3 "snow_storage_zones.txt 2001"
      snow_total.asc 3 "$2 read code" snow_temperature.asc 3 "snow_temperature_zones.txt 2001"
      snow_surface_temperature.asc 3 "snow_surface_temperature_zones.txt 2001" snow_input_mass.asc 0
      "snow_input_mass_zones.txt 2001" snow_mobile_mass.asc 0 "snow_mobile_mass_zones.txt 2001"
      snow_deposition.asc 0 "snow_deposition_zones.txt 2001" "55 maxDepositionSlope" "20 maxDepositionFactor"
      "20 minSlideSlope" "0.05 slideMassFrac" "1 LWINcorr" "1 LWOUTcorr" "1 EnBalScaling")
    printf '1       switched on\n1440    time interval in minutes\n'
    printf '%s\n' "${lines[@]}"
  }
  ice_lines() {  # ice_lines <read code of the glacier grids>
    local lines=("13 Glacier-Method" "5 DDFice" "4 DDFfirn" "3 DDFsnow" "2 MF" "0.00005 Aice_min" "0.0001 Aice_max"
      "0.00003 Asnow_min" "0.00006 Asnow_max" "10 kice_els" "20 kfirn_els" "5 ksnow_els" "0 Qice" "0 Qfirn" "0 Qsnow"
      glacier_firn_melt.asc 0 "glacier_firn_zones.txt 2001" glacier_ice_melt.asc 0 "glacier_ice_zones.txt 2001"
      "glacier_total_zones.txt 2001" "glacier_snow_melt_zones.txt 2001" "$1 read code" "3 3800 0.5" "30 9"
      "28.5 1.36 5 1" glacier_firn.stack 3 "glacier_firn_zones_we.txt 2001" glacier_balance.asc 3
      glacier_old_balance.asc 3 "glacier_balance_zones.txt 2001" "glacier_balance_part_zones.txt 2001" "1 debris"
      "glacier_snow_without_zones.txt 2001" glacier_snow_solid.asc 3 glacier_snow_liquid.asc 3
      glacier_snow_total.asc 3 glacier_snow_melt.asc 0 glacier_surface_temperature.asc 3
      glacier_snow_temperature.asc 3 glacier_snow_evaporation.asc 0 "300 0.25")
    printf '%s\n' "${lines[@]}"
  }
  # glacier_control <file> <snow method> <read code> <first year> <last year> <fraction> <codes>
  glacier_control() {
    local ctl=$1
    cp "$example" "$ctl"
    idw_temperature "$ctl"
    sed -i -e 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0\nWriteDoubleGrids = 1/' \
      -e 's/^2       meteorological variables/6       meteorological variables/' \
      -e 's/^precipitation$/precipitation\ntemperature_night\nglobal_radiation\nwind_speed\nair_humidity/' \
      -e 's|^\$inputs//meteo/temperature_daily.txt|$inputs//glacier_temperature_daily.txt|' \
      -e 's/^cucharas_zones100.asc$/glacier_zones.asc/' -e 's/^cucharas_dem100.asc$/glacier_dem.asc/' \
      -e 's/^2       method: HAMON.*/3       method: radiation and temperature/' \
      -e "s/^1 2 3 4 5 6 7  subbasin codes/1 2  subbasin codes/" -e 's/^24 24 24 24 24 24 24 /24 24 /' \
      -e 's/^240 240 240 240 240 240 240 /240 240 /' -e 's/^1 1 1 1 1 1 1 /1 1 /' -e 's/^2 2 2 2 2 2 2 /2 2 /' \
      -e 's/^0.2 0.2 0.2 0.2 0.2 0.2 0.2 /0.2 0.2 /' \
      -e "s/^0       storage read code: cold start/$3       storage read code/" \
      -e "s/^1990    start year/$4    start year/" -e "s/^1994    end year/$5    end year/" "$ctl"
    # The albedo left by the snow model and the soil's state, written at the end, read at a warm start.
    awk -v read="$3" '/^albedo.asc albedo / { print; getline; print "3       write code"; getline; print read; next }
         /^soil_(theta|hhyd|hgeo|gwstand|gwtheta|gwlevel|deltagw)\.asc / { print; getline; sub(/^0 /, "3 ") }
         { print }' "$ctl" >"$ctl.new" && mv "$ctl.new" "$ctl"
    replace_section "$ctl" "[standard_grids]" "$(grid_lines "$6" "$7")"$'\n'
    replace_section "$ctl" "[routing_model]" $'0       switched off\n1440    minutes per step\n'
    replace_section "$ctl" "[snow_model]" "$(snow_lines "$2" "$3")"$'\n'
    {
      printf '\n[ice_firn]\n'; ice_lines "$3"
      meteo_section temperature_night -60 60
      meteo_section global_radiation 0 10000 9000
      meteo_section wind_speed 0 50
      meteo_section air_humidity 0 1
    } >>"$ctl"
  }
}
