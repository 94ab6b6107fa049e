#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "run_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace command_state_mpi_test {

// The command state is made equal on every process before it is acted on: a Ctrl-C on the
// last process shows the menu on process 0, whose choice every process follows.
TEST(CommandStateMpi, ACtrlCOnAnyProcessLeadsEveryProcessThroughTheMenuOfProcessZero)
{
    const int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();
    for (const auto& [choice, result, steps] :
         {std::tuple<const char*, int, std::size_t>{"1", 99, 2}, {"3", 0, 4}, {"x", 0, 4}}) {
        SCOPED_TRACE(choice);
        kelvotest::RunFixture fixture;
        fixture.script.variables = {"temperature"};
        fixture.script.records = 4;
        fixture.script.ctrlCAtStep = rank == size - 1 ? 1 : 0;
        fixture.input.str(rank == 0 ? choice : "");
        fixture.Init();
        fixture.InstallHandlers();
        EXPECT_EQ(fixture.run->run(), result);
        EXPECT_EQ(fixture.Variable(1).interpolatedDates.size(), steps);
        const bool flushed = std::string(choice) == "3";
        EXPECT_EQ(std::count(fixture.journal.begin(), fixture.journal.end(), "routing.FlushStatistics"),
                  flushed ? 1 : 0);
        if (rank == 0) {
            EXPECT_NE(fixture.Find("Ctrl-C: cancel the model? "), std::string::npos);
        }
    }
}

}  // namespace command_state_mpi_test
}  // namespace
