#include <gtest/gtest.h>

#include <filesystem>
#include <mpi.h>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

TEST(DiagnosticsLogMpi, OnlyRankZeroCreatesAFileAndWritesToTheConsole)
{
    const int rank = kelvotest::WorldRank();
    const kelvotest::SharedTempDir dir;
    const std::string& path = dir.path();

    std::ostringstream console;
    {
        DiagnosticsLog log(path + "/mpi.log", 4, &console);
        EXPECT_EQ(log.Rank(), rank);
        EXPECT_EQ(log.FileName(), path + "/mpi_" + std::to_string(rank) + ".xml");
        log << "INFO: step " << 1 << "[end-entry]" << 2.5 << "[end-entry]";
    }
    MPI_Barrier(MPI_COMM_WORLD);

    if (rank == 0) {
        EXPECT_EQ(console.str(), "step 1\n(mpi-rank  0) 2.5\n(mpi-rank  0) ");
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"mpi_0.xml"});
        const std::string text = kelvotest::ReadFile(path + "/mpi_0.xml");
        EXPECT_NE(text.find("\t<line level=\"3\" description= \"step 1\"/>\n"
                            "\t<line level=\"4\" description= \"2.5\"/>\n"),
                  std::string::npos);
    } else {
        EXPECT_EQ(console.str(), "");
    }
}
