#pragma once
#include <functional>
#include <string>

class DiagnosticsLog;

// Log entries of the soil-table readers, which work on a plain record and get the log passed.

// Writes message as one entry to log (when there is one).
void WriteSoilLogEntry(DiagnosticsLog* log, const std::string& message);

// Writes message as one entry and throws KelvoError(code).
[[noreturn]] void SoilFatal(DiagnosticsLog* log, const std::string& message, int code);

// Runs read, which sets code as it goes. When it fails (a value list that cannot be read, a
// failure already reported, or exhausted memory), writes "<prefix><code>: <reason>" for an
// unreadable list, then ends with "<prefix><code>: some values could not be read\n<text>" and
// failureCode.
void ReadEntryOrFail(DiagnosticsLog* log, const std::string& prefix, const int& code, const std::string& text,
                     int failureCode, const std::function<void()>& read);
