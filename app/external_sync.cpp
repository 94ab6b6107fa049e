// Synchronisation with an external model: waiting for its semaphore file and taking the
// command it carries, and informing it through semaphore files of this model.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mpi.h>
#include <thread>

#include "app/model_application.h"
#include "app/run_settings.h"
#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/signal_handling.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "soil/soil_module.h"

namespace {

constexpr const char* TemporarySemaphoreFile = "Kelvo_Nuv_temporary_semaphore.file";
constexpr const char* FinishCommand = "Command=Finish;";
constexpr const char* CommandKey = "Command=";
constexpr const char* CommandWordCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_";
constexpr int FirstLineLength = 1199;
constexpr int SemaphoreFileError = 1009;

struct CommandWord {
    const char* word;
    int state;
};

// Matched as parts of the command word, in this order; the first that matches counts.
const CommandWord Commands[] = {{"SaveAndContinue", ModelApplication::FlushAndGoOn},
                                {"Continue", ModelApplication::NothingToDo},
                                {"Finish", ModelApplication::CtrlCPressed},
                                {"StopWithoutSaving", ModelApplication::StopWithoutSaving}};

}  // namespace

bool ModelApplication::SynchronisationDue(char letter) const
{
    switch (letter) {
    case 'I': return true;
    case 'H': return stepHour != syncHour;
    case 'D': return stepDay != syncDay;
    case 'M': return stepMonth != syncMonth;
    case 'Y': return stepYear != syncYear;
    default: return false;
    }
}

void ModelApplication::SynchroniseWithExternalModel()
{
    couplingLetter = settings->GetCouplingModeChar();
    if (!SynchronisationDue(couplingLetter)) return;
    int fileFound = 1;
    if (rank == 0) fileFound = WaitForFile(settings->GetSemaphoreFile(), settings->GetCouplingWaitInterval());
    MPI_Barrier(MPI_COMM_WORLD);
    // Process 0 alone read the semaphore file and answered the waiting menu: its state
    // reaches every process. A Ctrl-C the others took while waiting is no answer; a maximum
    // would turn it into "cancel with next interval".
    int answer[2] = {commandState, fileFound};
    MPI_Bcast(answer, 2, MPI_INT, 0, MPI_COMM_WORLD);
    commandState = answer[0];
    // A signal to end the run ended the wait: the other program wrote nothing for this step, so
    // the step runs on the grids of the last synchronisation and the run ends after it.
    if (answer[1] == 0) return;
    syncHour = stepHour;
    syncDay = stepDay;
    syncMonth = stepMonth;
    syncYear = stepYear;
    settings->ReadExternalGrids(stepYear, stepMonth, stepDay, stepHour);
    if (settings->HasExternalGWTable()) soil->AdjustToGroundwaterTable(settings->GetExternalTimeStep());
}

// After the inputs have advanced: the date is that of the next record, so the grids are
// written at the last step of each coupling interval and accumulated before.
void ModelApplication::WriteCouplingOutput()
{
    if (interpolators.size() > 1) interpolators[1]->GetDate(stepHour, stepDay, stepMonth, stepYear);
    couplingLetter = settings->GetCouplingModeChar();
    if (!endFlag && !SynchronisationDue(couplingLetter)) {
        settings->AccumulateExternalGrids();
        return;
    }
    const int newHour = stepHour != syncHour || endFlag ? 1 : 0;
    const int newDay = stepDay != syncDay || endFlag ? 1 : 0;
    const int newMonth = stepMonth != syncMonth || endFlag ? 1 : 0;
    const int newYear = stepYear != syncYear || endFlag ? 1 : 0;
    settings->WriteExternalGrids(stepHour, stepDay, stepMonth, stepYear, newHour, newDay, newMonth,
                                 newYear);
    if (rank == 0) {
        const std::string inform = settings->GetInformSemaphoreFile();
        if (endFlag) {
            WriteFinishCommand(inform);
            WriteFinishCommand(inform + "_Done");
        } else {
            WriteSemaphoreFile(inform, settings->GetInformSemaphoreContent());
        }
    }
    MPI_Barrier(MPI_COMM_WORLD);
}

int ModelApplication::WaitForFile(const std::string& fileName, long pollMilliseconds)
{
    try {
        if (log) *log << "waiting for external synchronisation file " << fileName << "...";
        FILE* file = nullptr;
        while (!(file = std::fopen(fileName.c_str(), "r"))) {
            // A batch system's time limit or mpirun passing a signal on: the run ends rather
            // than wait for a file that may never come.
            if (TerminationSignal() != 0) {
                if (log) *log << "ended by a signal" << "[end-entry]";
                commandState = EndBySignal;
                return 0;
            }
            if (commandState != NothingToDo) {
                commandState = NothingToDo;
                LogEntry("SKIP: \n\nCtrl-C pressed while waiting for " + fileName +
                         "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving "
                         "buffers!\n\nchoose one of the above options: ");
                const int choice = ReadMenuChoice();
                if (choice == StopWithoutSaving) throw KelvoError(StoppedExitStatus);
                commandState = choice > FlushAndGoOn ? NothingToDo : choice;
                InstallCtrlCHandler();
            }
            // An interval of 0 would poll without pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(pollMilliseconds, 1L)));
            InstallCtrlCHandler();
        }
        if (log) *log << "found it! " << "[end-entry]";
        char line[FirstLineLength + 1] = {};
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        if (read) TakeSemaphoreCommand(line);
        return 1;
    } catch (const KelvoError&) {
        LogEntry("FATAL: Exception in Modellapplication::WaitForFile() caught!");
        throw;
    }
}

// The command word follows "Command=" directly; a word that names no command changes nothing.
void ModelApplication::TakeSemaphoreCommand(const std::string& firstLine)
{
    const std::size_t key = firstLine.find(CommandKey);
    if (key == std::string::npos) return;
    const std::size_t begin = key + std::strlen(CommandKey);
    const std::size_t end = firstLine.find_first_not_of(CommandWordCharacters, begin);
    const std::string word = firstLine.substr(begin, end == std::string::npos ? end : end - begin);
    for (const CommandWord& command : Commands)
        if (word.find(command.word) != std::string::npos) {
            commandState = command.state;
            return;
        }
}

// The target appears complete at once: the external model never sees a half-written file.
void ModelApplication::WriteSemaphoreFile(const std::string& target, const std::string& text)
{
    FILE* file = std::fopen(TemporarySemaphoreFile, "w");
    if (!file)
        Fatal(std::string("FATAL: error writing semaphore file ") + target + " through " +
                  TemporarySemaphoreFile,
              SemaphoreFileError);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::remove(TemporarySemaphoreFile);
        Fatal(std::string("FATAL: error writing semaphore file ") + target + " through " +
                  TemporarySemaphoreFile,
              SemaphoreFileError);
    }
    if (std::rename(TemporarySemaphoreFile, target.c_str()) != 0) {
        std::remove(TemporarySemaphoreFile);
        Fatal(std::string("FATAL: error renaming ") + TemporarySemaphoreFile + " to semaphore file " +
                  target,
              SemaphoreFileError);
    }
}

void ModelApplication::WriteFinishCommand(const std::string& target)
{
    WriteSemaphoreFile(target, FinishCommand);
}
