// Fuzzes the reservoir element's reading: the first line is the description behind "SP 1",
// the rest the control file with its rule section. An element that reads computes its
// outflow at a few dates with a modus-8 abstraction, and one step.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "routing/abstractions_and_inflows/abstraction.h"
#include "routing/reservoirs_and_lakes/reservoir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostream discard(nullptr);
    static DiagnosticsLog log("/tmp/fuzz_reservoir_entry", -1, &discard);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t end = text.find('\n');
    if (end == std::string::npos) return 0;
    std::string rules = text.substr(end + 1);
    FILE* file = fmemopen(&rules[0], rules.size() + 1, "r");
    if (!file) return 0;
    try {
        ReservoirSetup setup;
        setup.log = &log;
        setup.outputDirectory = "/nonexistent/";
        Reservoir sp;
        sp.Init(setup);
        std::istringstream description(text.substr(0, end));
        sp.ReadParameters(1, description);
        sp.ReadRules(file);
        // Very short sub-steps only make the run long.
        if (sp.dTmin >= 1.0) {
            Abstraction al;
            al.Init(&log, nullptr, 0, 1, "", 10.0, 1.0, 60.0, "");
            std::istringstream modus("= intern_with_rule_from_reservoir");
            al.ReadParameters(1, modus, 2001, 1, 1, 1);
            al.rules = sp.rules;
            al.rules.connection = HydraulicConnection();
            Abstraction* abstractions[] = {nullptr, &al};
            for (long day : {1L, 60L, 200L})
                for (double inflow : {0.0, 3.0, 1e9})
                    (void)sp.ComputeOutflow(nullptr, abstractions, 1, 2001, day / 31 + 1, day % 28 + 1, day % 25,
                                            inflow, 60.0);
            double exchange[1] = {2.0};
            sp.ComputeTimeStep(nullptr, nullptr, exchange, abstractions, 1, 60.0, 10.0, 5.0, 2001, 3, 1, 12);
        }
    } catch (const KelvoError&) {
    }
    std::fclose(file);
    return 0;
}
