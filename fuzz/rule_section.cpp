// Fuzzes the rule-section reader of reservoirs and abstractions: the first byte chooses the
// owner (reservoir or abstraction), the rest is the control file; a table that reads is
// looked up at a few dates and keys.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "routing/reservoirs_and_lakes/rule_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostream discard(nullptr);
    static DiagnosticsLog log("/tmp/fuzz_rule_section", -1, &discard);
    if (size < 2) return 0;
    const RuleOwner owner = data[0] % 2 ? RuleOwner::Reservoir : RuleOwner::Abstraction;
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "r");
    if (!file) return 0;
    try {
        FindRuleSection(file, "[abstraction_rule_abstraction_1]", log);
        const RuleTable t = ReadRuleSection(file, "[abstraction_rule_abstraction_1]", owner, 1, log);
        for (int day : {1, 60, 200, 365})
            for (double x : {-1.0, 0.0, 0.5, 1e6, 1e300}) {
                const SeasonalColumn c = SeasonalColumnOfDay(t, day);
                (void)LookupRule(t, c, x, owner);
                if (t.columns >= 1) (void)RuleColumnApplies(t, c.m, 1 + day % 7, day % 25);
            }
    } catch (const KelvoError&) {
    }
    std::fclose(file);
    return 0;
}
