#pragma once
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/model_application.h"
#include "framework/diagnostics_log.h"
#include "recording_modules.h"
#include "support/test_files.h"

namespace kelvotest {

// Thrown by the run's end of process, so that a test sees "cancel now without saving".
struct ProcessEnded {
    int status;
};

// A model run of recording doubles with its log, its console input and its journal.
struct RunFixture {
    RunFixture();
    ~RunFixture();
    RunFixture(const RunFixture&) = delete;
    RunFixture& operator=(const RunFixture&) = delete;

    RunEnvironment Environment();
    // Builds a run and calls init with the control file and the extra arguments.
    ModelApplication& Init(const std::vector<std::string>& extraArguments = {});
    // The run's handlers for SIGINT and SIGFPE, as the program installs them.
    void InstallHandlers();
    // Journal entries from position `from` on.
    Journal JournalFrom(std::size_t from) const;
    std::string Console() const { return console.str(); }
    // Position of text in the console copy of the log after position `from` (npos: absent).
    std::size_t Find(const std::string& text, std::size_t from = 0) const;
    ScriptedInterpolator& Variable(int index) const;

    TempDir dir;
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log;
    std::istringstream input;
    RunScript script;
    Journal journal;
    RecordingFactory factory{journal, script};
    std::unique_ptr<ModelApplication> run;

private:
    std::vector<std::string> arguments;
    std::vector<char*> argv;
};

}  // namespace kelvotest
