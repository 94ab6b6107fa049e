#!/usr/bin/env bash
# Writes station files of the meteorological variables that the example's station data lack,
# for trying the modules that need them (docs/module-examples.md): the stations, period and
# layout of meteo/temperature_daily.txt, one record a day, -9999 where that file has no
# temperature. The values are synthetic, seasonal courses plausible for south-central
# Colorado on day of year d, not measurements:
#   wind_speed_daily.txt         wind speed, m/s: 3 + cos(2 pi (d - 75) / 365) (windy spring)
#   air_humidity_daily.txt       relative humidity of the day, fraction of 1:
#                                0.55 + 0.1 cos(2 pi (d - 15) / 365)
#   global_radiation_daily.txt   global radiation, Wh/m2 per day: 4600 + 2600 sin(2 pi (d - 80) / 365)
#   sunshine_duration_daily.txt  relative sunshine duration, fraction of 1: 0.7 - 0.05 cos(2 pi (d - 15) / 365)
#   vapor_pressure_daily.txt     vapour pressure, hPa: the humidity times the saturation
#                                vapour pressure of the station's temperature (Magnus formula)
#   temperature_14_daily.txt     air temperature at 14 h, degC: the daily mean + 5 K
#   air_humidity_14_daily.txt    relative humidity at 14 h, fraction of 1: the daily value - 0.15
# Usage: make_meteo_series.sh <output folder> (e.g. examples/cucharas/synthetic)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
# series <file> <caption> <awk expression of the day of year d and the station's temperature t>
series() {
  awk -F'\t' -v OFS='\t' -v caption="$2" '
    function doy(y, m, day,   n, k) {
      split("31 28 31 30 31 30 31 31 30 31 30 31", length_of, " ")
      if (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) length_of[2] = 29
      n = day; for (k = 1; k < m; ++k) n += length_of[k]; return n
    }
    function rh(d) { return 0.55 + 0.1 * cos(2 * pi * (d - 15) / 365) }
    function es(t) { return 6.1078 * exp(17.27 * t / (t + 237.3)) }
    BEGIN { pi = atan2(0, -1) }
    NR == 1 { print caption; next }
    NR <= 5 { print; next }
    { d = doy($1, $2, $3)
      for (i = 5; i <= NF; ++i) { t = $i + 0; $i = ($i == "-9999.0" ? "-9999.0" : sprintf("%.3f", '"$3"')) }
      print }' "$here/meteo/temperature_daily.txt" >"$out/$1"
}
series wind_speed_daily.txt "wind speed in m/s (synthetic)" '3 + cos(2 * pi * (d - 75) / 365)'
series air_humidity_daily.txt "relative air humidity, fraction of 1 (synthetic)" 'rh(d)'
series global_radiation_daily.txt "global radiation, Wh/m2 per day (synthetic)" \
  '4600 + 2600 * sin(2 * pi * (d - 80) / 365)'
series sunshine_duration_daily.txt "relative sunshine duration, fraction of 1 (synthetic)" \
  '0.7 - 0.05 * cos(2 * pi * (d - 15) / 365)'
series vapor_pressure_daily.txt "vapour pressure in hPa (synthetic humidity, station temperature)" 'rh(d) * es(t)'
series temperature_14_daily.txt "air temperature at 14 h in degC (daily mean + 5 K)" 't + 5'
series air_humidity_14_daily.txt "relative air humidity at 14 h, fraction of 1 (synthetic)" 'rh(d) - 0.15'
