#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/signal_handling.h"

namespace {
namespace signal_handling_test {

namespace {

struct ChildResult {
    int status = 0;
    std::string output;
};

// Runs body in a forked child whose standard output is captured. The body returns 0 when
// all its checks held, else the number of the failed check; it may also end by a signal.
template <typename Body>
ChildResult RunInChild(Body body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        _exit(body());
    }
    close(pipeEnds[1]);
    ChildResult result;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(pipeEnds[0]);
    waitpid(child, &result.status, 0);
    return result;
}

}  // namespace

TEST(SignalHandling, CtrlCSetsCommandStateOnceAndDefaultActionEndsTheProcess)
{
    const ChildResult result = RunInChild([] {
        static volatile std::sig_atomic_t commandState = 0;
        SetCurrentRun(&commandState, nullptr, 0);
        InstallCtrlCHandler();
        raise(SIGINT);
        if (commandState != 1) return 1;
        // The handler disarmed itself: a second Ctrl-C before it is armed again does nothing.
        commandState = 0;
        raise(SIGINT);
        if (commandState != 0) return 2;
        // Armed again, a Ctrl-C on a pending command changes nothing and prints nothing.
        commandState = 3;
        InstallCtrlCHandler();
        raise(SIGINT);
        if (commandState != 3) return 3;
        ResetCtrlCHandler();
        raise(SIGINT);
        return 4;  // not reached: the default action ends the process
    });
    ASSERT_TRUE(WIFSIGNALED(result.status)) << "child exit code " << WEXITSTATUS(result.status);
    EXPECT_EQ(WTERMSIG(result.status), SIGINT);
    EXPECT_EQ(result.output, "\nCntr-C pressed! please wait...\n\n");
}

TEST(SignalHandling, CtrlCWithoutRunEndsTheProcess)
{
    const ChildResult result = RunInChild([] {
        SetCurrentRun(nullptr, nullptr, 0);
        InstallCtrlCHandler();
        raise(SIGINT);
        return 1;
    });
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGINT);
    EXPECT_EQ(result.output, "");
}

TEST(SignalHandling, FloatingPointErrorMarksEveryModuleOnceWhileTheFirstIsClear)
{
    const ChildResult result = RunInChild([] {
        static volatile std::sig_atomic_t states[8] = {0, 0, 2, 0, 0, 0, 0, 0};
        static volatile std::sig_atomic_t* const pointers[8] = {&states[0], &states[1], &states[2], &states[3],
                                                               &states[4], &states[5], &states[6], &states[7]};
        static volatile std::sig_atomic_t commandState = 0;
        SetCurrentRun(&commandState, pointers, 8);
        InstallRunHandlers();
        raise(SIGFPE);
        for (auto state : states)
            if (state != 1) return 1;
        // Already reported (state 1 or 2 of the first module): nothing changes, nothing printed.
        states[0] = 2;
        states[5] = 0;
        raise(SIGFPE);  // the handler installed itself again, so the process lives on
        if (states[0] != 2 || states[5] != 0) return 2;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.output, "floating point error\n");
}

TEST(SignalHandling, TerminationIsRecordedAndTheProcessLivesOnToEndItsStep)
{
    const ChildResult result = RunInChild([] {
        if (TerminationSignal() != 0) return 1;
        InstallTerminationHandler();
        raise(SIGTERM);
        if (TerminationSignal() != SIGTERM) return 2;
        raise(SIGTERM);  // a second signal changes nothing
        return TerminationSignal() == SIGTERM ? 0 : 3;
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "the signal ended the process";
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    // Nothing on the console from the handler: the run's WARNING at the end of the step says it.
    EXPECT_EQ(result.output, "");
}

}  // namespace signal_handling_test
}  // namespace
