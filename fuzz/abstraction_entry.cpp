// libFuzzer target: the input is the text of an abstraction element after "AL 1 =" and its
// modus: the first byte chooses "intern" or "extern" (whose output file is written in a
// scratch folder), the rest follows as the values, read as the routing model reads them. Any
// end other than a return or a KelvoError is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "routing/abstractions_and_inflows/abstraction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostream discard(nullptr);
    static DiagnosticsLog log("/tmp/fuzz_abstraction_entry.xml", -1, &discard);
    static const std::string folder = "/tmp/fuzz_abstraction_entry." + std::to_string(getpid());
    static const bool made = mkdir(folder.c_str(), 0700) == 0 || access(folder.c_str(), W_OK) == 0;
    if (size == 0 || !made) return 0;
    const std::string head = data[0] % 2 == 0 ? "= intern " : "= extern out.txt ";
    std::istringstream description(head + std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        Abstraction element;
        element.Init(&log, nullptr, 0, 1, folder, 100.0, 1.0, 1440.0, folder);
        element.ReadParameters(1, description, 1990, 1, 1, 24);
        if (!(element.minimumDischarge >= 0.0) || !(element.fraction >= 0.0 && element.fraction <= 1.0) ||
            !(element.maximumAbstraction >= 0.0))
            __builtin_trap();  // a value out of range passed the checks
    } catch (const KelvoError&) {
    }
    return 0;
}
