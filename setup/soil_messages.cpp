/*
 * Lets code that holds only a log pointer write entries, format numbers and fail, the last through
 * a temporary memory_handling given that log.
 */
#include "setup/soil_messages.h"

#include <sstream>

#include "framework/diagnostics_log.h"
#include "framework/memory_handling.h"

void WriteSoilLogEntry(DiagnosticsLog* log, const std::string& message)
{
    if (log) *log << message << "[end-entry]";
}

void SoilFatal(DiagnosticsLog* log, const std::string& message, int code)
{
    memory_handling reporter;
    reporter.log = log;
    reporter.Fatal(message, code);
}

std::string SoilNumberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}
