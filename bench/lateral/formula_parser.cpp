// Evaluation of one silting-up statement with the variables of a cell.
#include <benchmark/benchmark.h>

#include "lateral/silting_up/formula_parser.h"

namespace {

void ParsePowerStatement(benchmark::State& state)
{
    VariableList variables;
    const char names[] = "ABCDEFGHIJKLMNOPQR";
    for (int i = 0; names[i]; ++i) {
        const char name[2] = {names[i], '\0'};
        variables.SetVariable(name, 1.0 + 0.1 * i);
    }
    FormulaParser parser(&variables);
    for (auto _ : state) benchmark::DoNotOptimize(parser.Parse("Z=E*(100*L)^(-1.03)*K^0.7*O^(-0.19)"));
}
BENCHMARK(ParsePowerStatement);

}  // namespace

BENCHMARK_MAIN();
