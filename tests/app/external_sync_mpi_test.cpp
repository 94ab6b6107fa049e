#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "run_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace external_sync_mpi_test {

// Process 0 waits for the external model; meanwhile the other processes take a Ctrl-C, as
// a console Ctrl-C reaches every process. Only process 0 reads the semaphore file and
// answers the waiting menu, so what it read decides on every process: the Ctrl-C of the
// others cancels nothing, and the run ends as on one process.
TEST(ExternalCouplingProcesses, ACtrlCTakenByOtherProcessesDuringTheWaitCancelsNothing)
{
    const int rank = kelvotest::WorldRank();
    kelvotest::RunFixture fixture;
    fixture.script.variables = {"temperature"};
    fixture.script.records = 3;
    fixture.script.coupling = true;
    fixture.script.couplingLetter = 'M';
    fixture.script.semaphoreFile = fixture.dir.file("external.sem");
    fixture.script.semaphoreText = "Command=Continue;";
    fixture.script.informFile = fixture.dir.file("kelvo.sem");
    fixture.Init();
    fixture.InstallHandlers();
    const std::string semaphore = fixture.script.semaphoreFile;
    std::thread peer([rank, semaphore]() {
        if (rank == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            kelvotest::WriteFile(semaphore, "Command=Continue;");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::raise(SIGINT);
        }
    });
    const int result = fixture.run->run();
    peer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fixture.Variable(1).interpolatedDates.size(), 3u);
}

}  // namespace external_sync_mpi_test
}  // namespace
