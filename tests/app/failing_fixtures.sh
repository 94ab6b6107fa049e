# Control files that make a run fail, derived from the Cucharas example; sourced by the
# program tests and the failure stress script.
#
# make_failing_fixture <case> <examples/cucharas folder>: writes the case's control file
# (and the grid it needs) into the folder and prints its path relative to the folder's
# parent's parent, the expected exit status and the text of its FATAL entry, tab-separated.
# The cases are listed in failing_cases.
failing_cases=(missing_section undefined_symbol unknown_landuse other_cell_size groundwater_control_cell)

make_failing_fixture() {
  local case=$1 folder=$2
  local example=$folder/cucharas.ctl
  case $case in
  missing_section)
    sed '/^\[substance_transport\]/,+1d' "$example" >"$folder/missing_section.ctl"
    printf '%s\t%s\t%s\n' examples/cucharas/missing_section.ctl 17 \
      "error in control file, [substance_transport]; (EOF)not found!"
    ;;
  undefined_symbol)
    sed 's/^InitialStateDirectory = \$inputs/InitialStateDirectory = $input_folder/' "$example" \
      >"$folder/undefined_symbol.ctl"
    printf '%s\t%s\t%s\n' examples/cucharas/undefined_symbol.ctl 17 \
      "undefined symbol at line 12:;InitialStateDirectory = \$input_folder"
    ;;
  unknown_landuse)
    # The zone codes 1 to 7 taken as land-use codes: the table knows 1 to 3 only.
    sed -e 's/^cucharas_landuse100.asc landuse/cucharas_zones100.asc landuse/' \
      "$example" >"$folder/unknown_landuse.ctl"
    printf '%s\t%s\t%s\n' examples/cucharas/unknown_landuse.ctl 31 \
      "land use 4 in grid cucharas_zones100.asc (landuse);is not present in the land use table"
    ;;
  other_cell_size)
    sed 's/^cellsize .*/cellsize     50.000000000000/' "$folder/cucharas_dem100.asc" >"$folder/dem50.asc"
    sed 's/^cucharas_dem100.asc elevation/dem50.asc elevation/' "$example" >"$folder/other_cell_size.ctl"
    printf '%s\t%s\t%s\n' examples/cucharas/other_cell_size.ctl 24 \
      "examples/cucharas/dem50.asc has not the specified grid measures (in defaults)!"
    ;;
  groundwater_control_cell)
    # Groundwater switched on with its control cell one row below the grid's 264 rows.
    awk '{ print }
      /^\[groundwater_flow\]/ { getline; print "1       switched on"; getline; print
        print "1\n100\n0.001\n1\n1.5\n0\n1\n265 10\ngw_control.txt" }' "$example" >"$folder/groundwater_control_cell.ctl"
    printf '%s\t%s\t%s\n' examples/cucharas/groundwater_control_cell.ctl 8 \
      "row index (265) for output-cell must be between 1 and 264 (Input as row col) or 0 0"
    ;;
  *)
    return 1
    ;;
  esac
}
