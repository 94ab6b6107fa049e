# Reads "perf report --children --sort symbol -g none" and prints the inclusive share of the
# time loop's calls into each module, as a share of the time loop (ModelApplication::run).
function module(symbol) {
  if (symbol == "ModelApplication::RunMeteorologicalInput") return "meteorological input and land-use update"
  if (symbol ~ /^SoilModule::(BeginTimeStep|RunTimeStep|EndTimeStep|DrainablePoreVolume)$/) return "soil"
  if (symbol ~ /^SnowModule::(ComputeTimeStep|EndTimeStep)$/) return "snow"
  if (symbol ~ /^EvapotranspirationModule::(PotentialETStep|SnowEvaporationStep|BeginRealET|RunSubStep|EndTimeStep)$/) return "evapotranspiration"
  if (symbol == "InterceptionModule::RunTimeStep") return "interception"
  if (symbol == "RoutingModule::RunTimeStep") return "discharge routing"
  if (symbol ~ /^ModelSettings::(WriteStandardGrids|WriteVariableGrids|ResetGridStatistics|AddGridStatistics|StoreGridStatistics)$/) return "grid output and statistics"
  return ""
}
/\[\.\] / {
  share = $1; sub(/%/, "", share)
  symbol = $0; sub(/.*\[\.\] /, "", symbol); sub(/[ \t][ \t].*$/, "", symbol); sub(/[ \t]+$/, "", symbol); sub(/\(.*$/, "", symbol)
  if (symbol == "ModelApplication::run") total = share
  name = module(symbol)
  if (name != "" && !(symbol in seen)) { seen[symbol] = 1; sum[name] += share }
}
END {
  if (total <= 0) { print "  (no samples of ModelApplication::run: perf could not unwind the stacks)"; exit }
  for (name in sum) { printf "  %-42s %6.1f %%\n", name, 100 * sum[name] / total; rest -= sum[name] }
  printf "  %-42s %6.1f %%\n", "the rest of the time loop", 100 * (total + rest) / total
}
