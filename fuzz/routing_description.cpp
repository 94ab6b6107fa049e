// Fuzzes the parser of routing descriptions: the input is one description text (its lines
// joined) over five subbasins with codes 1..5 and two inflows in the section; the keyword
// counts are taken as the module takes them.
#include <cstdint>
#include <ostream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "routing/routing_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostream discard(nullptr);
    static DiagnosticsLog log("/tmp/fuzz_routing_description", -1, &discard);
    static const int codes[] = {0, 1, 2, 3, 4, 5};
    const std::string text(reinterpret_cast<const char*>(data), size);
    DescriptionContext context;
    context.log = &log;
    context.zoneIndexOfCode = codes;
    context.maxCode = 5;
    context.zoneCount = 5;
    context.totalInflows = 2;
    context.sectionName = "routing_model";
    context.descriptionNumber = 1;
    (void)HoldsRoutingKeyword(text);
    try {
        const RoutingDescription d = ParseDescription(text, context);
        if (d.tgCode < 1 || d.tgCode > 5 || !(d.areaFactor > 0.0)) __builtin_trap();
        for (const auto& c : d.sumTributaries)
            if (c.members.size() > 9) __builtin_trap();
        for (const auto& c : d.inflows)
            if (c.code < 1 || c.code > 2 || (c.modus == 4 && c.startColumn < 5)) __builtin_trap();
    } catch (const KelvoError&) {
    }
    return 0;
}
