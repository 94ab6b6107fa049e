/*
 * Collects the dump options in one pass over the arguments; those that match no option are skipped
 * without a message, so control file names can stand among them.
 */
#include "app/dump_options.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/memory_handling.h"

namespace {

constexpr int InvalidMaxDumpFiles = 1061;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

DumpOptions ReadDumpOptions(const MemoryHandling& reporter, int argc, char** argv)
{
    DumpOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] ? argv[i] : "";
        // Only the first matching branch counts, so an argument containing two option names sets
        // just one.
        if (Contains(argument, "-dumpmode")) {
            options.dumpMode = true;
            // Without a colon the maximum stays as it was, 0 or the value of an earlier argument.
            const std::size_t colon = argument.find(':');
            if (colon == std::string::npos) continue;
            const char* text = argument.c_str() + colon + 1;
            char* end = nullptr;
            // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a
            // good number.
            errno = 0;
            const long value = std::strtol(text, &end, 10);
            // end equals text when no digits were read; "-dumpmode:20" gives 20.
            if (end == text || errno == ERANGE)
                reporter.Fatal("FATAL: Error in argument list: invalid number of max dumpfiles given "
                               "in argument " +
                                   argument,
                               InvalidMaxDumpFiles);
            if (reporter.log)
                *reporter.log << "INFO: max dumpfiles given in argument " << argument << " read as "
                              << value << " (counted per MPI process; 0 means no limit)"
                              << "[end-entry]";
            options.maxDumpFiles = value;
        } else if (Contains(argument, "-closeAfterDump")) {
            options.closeAfterDump = true;
        } else if (Contains(argument, "-repairAfterDump")) {
            options.repairAfterDump = true;
        }
    }
    return options;
}
