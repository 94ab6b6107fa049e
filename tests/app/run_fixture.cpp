/*
 * Assembles a model run from recording doubles in a temporary directory. The constructor writes a
 * small control file, Init builds a fresh run from the script and the extra arguments, and
 * InstallHandlers needs that run to exist, since it takes pointers into it.
 */
#include "run_fixture.h"

#include <csignal>

#include "framework/signal_handling.h"

namespace kelvotest {

RunFixture::RunFixture()
    : log(std::make_unique<DiagnosticsLog>(dir.file("diag.xml"), 4, &console))
{
    script.controlFile = dir.file("control.txt");
    WriteFile(script.controlFile, "[substance_transport]\n0\n[end]\n");
}

RunFixture::~RunFixture()
{
    // The process-wide handlers are detached here because this body runs before the members, and
    // so the run they point to, are destroyed.
    SetCurrentRun(nullptr, nullptr, 0);
    ResetCtrlCHandler();
    std::signal(SIGFPE, SIG_DFL);
}

RunEnvironment RunFixture::Environment()
{
    RunEnvironment environment;
    environment.factory = &factory;
    environment.console = &input;
    environment.endProcess = [](int status) { throw ProcessEnded{status}; };
    return environment;
}

ModelApplication& RunFixture::Init(const std::vector<std::string>& extraArguments)
{
    arguments = {"kelvo", script.controlFile};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    argv.clear();
    // The pointers refer to the strings in arguments, so they are taken only after that vector has
    // its final size.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    run = std::make_unique<ModelApplication>(Environment());
    run->init(log.get(), static_cast<int>(argv.size()), argv.data(), 1);
    return *run;
}

void RunFixture::InstallHandlers()
{
    SetCurrentRun(&run->commandState, run->FloatingPointStates(),
                  ModelApplication::FloatingPointModules);
    InstallRunHandlers();
}

Journal RunFixture::JournalFrom(std::size_t from) const
{
    return Journal(journal.begin() + static_cast<std::ptrdiff_t>(from), journal.end());
}

std::size_t RunFixture::Find(const std::string& text, std::size_t from) const
{
    return console.str().find(text, from);
}

ScriptedInterpolator& RunFixture::Variable(int index) const
{
    return dynamic_cast<ScriptedInterpolator&>(*run->interpolators.at(index));
}

}  // namespace kelvotest
