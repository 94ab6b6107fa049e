#pragma once
#include <string>

class DiagnosticsLog;

// Log entries of the soil-table readers, which work on a plain record and get the log passed.

// Writes message as one entry to log (when there is one).
void WriteSoilLogEntry(DiagnosticsLog* log, const std::string& message);

// Writes message as one entry and throws KelvoError(code).
[[noreturn]] void SoilFatal(DiagnosticsLog* log, const std::string& message, int code);

// A number in the log's default stream format ("0.05", "1e-06").
std::string SoilNumberText(double value);
