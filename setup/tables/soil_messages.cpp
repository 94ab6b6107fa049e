/*
 * Writes the log entries of the soil readers and turns the failure of a reader into one final
 * error. ReadEntryOrFail notes a caught failure, then ends through SoilFatal, which reports
 * through a MemoryHandling object given the log.
 */
#include "setup/tables/soil_messages.h"

#include <new>
#include <sstream>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "setup/tables/value_list_reader.h"

void WriteSoilLogEntry(DiagnosticsLog* log, const std::string& message)
{
    if (log) *log << message << "[end-entry]";
}

void SoilFatal(DiagnosticsLog* log, const std::string& message, int code)
{
    MemoryHandling reporter;
    reporter.log = log;
    reporter.Fatal(message, code);
}

void ReadEntryOrFail(DiagnosticsLog* log, const std::string& prefix, const int& code, const std::string& text,
                     int failureCode, const std::function<void()>& read)
{
    // Builds the text on demand, because read changes code through the reference.
    const auto entry = [&] { return prefix + std::to_string(code); };
    bool failed = false;
    try {
        read();
    } catch (const ValueListError& error) {
        WriteSoilLogEntry(log, entry() + ": " + error.what());
        failed = true;
    } catch (const KelvoError&) {
        failed = true;
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) SoilFatal(log, entry() + ": some values could not be read\n" + text, failureCode);
}
