#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/rank_zero.h"
#include "run_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace model_failure_mpi_test {

using kelvotest::RunFixture;
using kelvotest::WorldRank;
using kelvotest::WorldSize;

namespace {

// The code a call threw, and the failing process when the processes agreed on it.
struct Thrown {
    int code = 0;
    int failingRank = -1;
};

Thrown ThrownBy(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AgreedFailure& failure) {
        return {failure.code(), failure.FailingRank()};
    } catch (const KelvoError& error) {
        return {error.code(), -1};
    }
    return {};
}

bool Noted(const kelvotest::Journal& journal, const std::string& entry)
{
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

}  // namespace

// The last process fails alone (on one process, rank 0 itself): every process leaves with its
// code, and rank 0's log names the process and the code before its own lines.
TEST(ModelRunFailure, AModuleThatFailsOnOneProcessOnlyEndsInitOnEveryProcessNamedInRankZerosLog)
{
    const int failing = WorldSize() - 1;
    RunFixture fixture;
    fixture.script.variables = {"temperature"};
    fixture.script.failingModule = "snow";
    fixture.script.failureCode = 77;
    fixture.script.failingRank = failing;
    const Thrown thrown = ThrownBy([&] { fixture.Init(); });
    EXPECT_EQ(thrown.code, 77);
    EXPECT_EQ(thrown.failingRank, failing == 0 ? -1 : failing);
    // The processes met at the end of the construction of the modules, not later.
    EXPECT_TRUE(Noted(fixture.journal, "soil.construct") || WorldRank() == failing);
    EXPECT_FALSE(Noted(fixture.journal, "soil.SetDumpOptions"));
    EXPECT_EQ(fixture.run->ready, 0);
    if (WorldRank() != 0) return;
    const std::string own = failing == 0
                                ? "snow cannot be built"
                                : "process " + std::to_string(failing) + " failed with error code 77";
    const std::size_t named = fixture.Find(own);
    ASSERT_NE(named, std::string::npos) << fixture.Console();
    EXPECT_NE(fixture.Find("exceptions in ModellApplication::init() caught!", named), std::string::npos);
}

TEST(ModelRunFailure, AStepThatFailsOnOneProcessOnlyEndsTheRunOnEveryProcessAtTheEndOfThatStep)
{
    const int failing = WorldSize() - 1;
    RunFixture fixture;
    fixture.script.variables = {"temperature"};
    fixture.script.records = 5;
    fixture.Init();
    if (WorldRank() == failing) {
        fixture.Variable(1).failAtStep = 2;
        fixture.Variable(1).failureCode = 45;
    }
    const Thrown thrown = ThrownBy([&] { fixture.run->run(); });
    EXPECT_EQ(thrown.code, 45);
    EXPECT_EQ(thrown.failingRank, failing == 0 ? -1 : failing);
    // The other processes finished step 2 and started no third one.
    EXPECT_EQ(fixture.Variable(1).interpolatedDates.size(), 2u);
    if (WorldRank() != 0) return;
    const std::string own = failing == 0
                                ? "no station data for temperature in step 2"
                                : "process " + std::to_string(failing) + " failed with error code 45";
    const std::size_t named = fixture.Find(own);
    ASSERT_NE(named, std::string::npos) << fixture.Console();
    EXPECT_NE(fixture.Find("Exception in Modellapplication::run() caught!", named), std::string::npos);
}

}  // namespace model_failure_mpi_test
}  // namespace
