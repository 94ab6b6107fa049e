# Reads "perf report --children --sort symbol -g none" and prints the inclusive share of the
# time loop's calls into each module, as a share of the time loop (ModellApplication::run).
function module(symbol) {
  if (symbol == "ModellApplication::RunMeteorologicalInput") return "meteorological input and land-use update"
  if (symbol ~ /^unsatzonmodellklasse::(BeginTimeStep|RunTimeStep|EndTimeStep|DrainablePoreVolume)$/) return "soil"
  if (symbol ~ /^schneemodellklasse::(ComputeTimeStep|EndTimeStep)$/) return "snow"
  if (symbol ~ /^verdunstungsmodellklasse::(PotentialETStep|SnowEvaporationStep|BeginRealET|RunSubStep|EndTimeStep)$/) return "evapotranspiration"
  if (symbol == "interzeptionsmodellklasse::RunTimeStep") return "interception"
  if (symbol == "abflussmodellklasse::RunTimeStep") return "discharge routing"
  if (symbol ~ /^defaultini::(WriteStandardGrids|WriteVariableGrids|ResetGridStatistics|AddGridStatistics|StoreGridStatistics)$/) return "grid output and statistics"
  return ""
}
/\[\.\] / {
  share = $1; sub(/%/, "", share)
  symbol = $0; sub(/.*\[\.\] /, "", symbol); sub(/[ \t][ \t].*$/, "", symbol); sub(/[ \t]+$/, "", symbol); sub(/\(.*$/, "", symbol)
  if (symbol == "ModellApplication::run") total = share
  name = module(symbol)
  if (name != "" && !(symbol in seen)) { seen[symbol] = 1; sum[name] += share }
}
END {
  if (total <= 0) { print "  (no samples of ModellApplication::run: perf could not unwind the stacks)"; exit }
  for (name in sum) { printf "  %-42s %6.1f %%\n", name, 100 * sum[name] / total; rest -= sum[name] }
  printf "  %-42s %6.1f %%\n", "the rest of the time loop", 100 * (total + rest) / total
}
