#pragma once
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "support/test_files.h"

namespace kelvotest {

// A diagnostics log in a temporary directory whose console copy is kept for inspection.
struct LogCapture {
    TempDir dir;
    std::ostringstream console;
    DiagnosticsLog log{dir.file("diag.xml"), 4, &console};
    std::string Console() const { return console.str(); }
    // The diagnostics file as written so far (it is closed after every entry).
    std::string File() const { return ReadFile(log.FileName()); }
};

}  // namespace kelvotest
