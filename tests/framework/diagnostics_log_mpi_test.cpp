/*
 * Runs on every MPI rank and checks who may write the log: rank 0 writes its entries as they come,
 * while another rank stays silent unless it reports its own failure. Each rank has its own console
 * string and file name but shares the directory. The log lives in an inner block so that it is
 * destroyed before the barrier, and files are inspected after that.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mpi.h>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

namespace {
namespace diagnostics_log_mpi_test {

TEST(DiagnosticsLogMpi, OnlyRankZeroCreatesAFileAndWritesToTheConsole)
{
    const int rank = kelvotest::WorldRank();
    const kelvotest::SharedTempDir dir;
    const std::string& path = dir.path();

    std::ostringstream console;
    {
        DiagnosticsLog log(path + "/mpi.log", 4, &console);
        EXPECT_EQ(log.Rank(), rank);
        // Each rank derives a file name by replacing the extension with its number and ".xml",
        // even where no file is created.
        EXPECT_EQ(log.FileName(), path + "/mpi_" + std::to_string(rank) + ".xml");
        // The prefix is removed and sets the level, 3 for INFO; the entry without a prefix gets 4.
        log << "INFO: step " << 1 << "[end-entry]" << 2.5 << "[end-entry]";
    }
    MPI_Barrier(MPI_COMM_WORLD);

    if (rank == 0) {
        EXPECT_EQ(console.str(), "step 1\n(mpi-rank  0) 2.5\n(mpi-rank  0) ");
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            files.push_back(entry.path().filename().string());
        // The barrier has let the other ranks finish, so a file made by one of them would show up
        // here.
        EXPECT_EQ(files, std::vector<std::string>{"mpi_0.xml"});
        const std::string text = kelvotest::ReadFile(path + "/mpi_0.xml");
        EXPECT_NE(text.find("\t<line level=\"3\" description= \"step 1\"/>\n"
                            "\t<line level=\"4\" description= \"2.5\"/>\n"),
                  std::string::npos);
    } else {
        EXPECT_EQ(console.str(), "");
    }
}

TEST(DiagnosticsLogMpi, AProcessReportingItsOwnFailureWritesItsFatalLinesToItsConsoleAndItsOwnFile)
{
    const int rank = kelvotest::WorldRank();
    const kelvotest::SharedTempDir dir;
    const std::string own = dir.file("run_" + std::to_string(rank) + ".xml");
    std::ostringstream console;
    {
        DiagnosticsLog log(dir.file("run.log"), 2, &console);
        log << "INFO: reading grids" << "[end-entry]";
        // FATAL begins a new entry although the warning was not ended, so the warning's text is
        // not part of the reported line.
        log << "WARNING: cell " << 4 << " filled" << "FATAL: grid " << std::setw(3) << 7 << " <bad> & \"gone\"\n"
            << "second line" << "[end-entry]";
        log << "DEBUG: not fatal" << "[end-entry]";
        log << "FATAL: Exception " << 22 << " caught at top level!" << "[end-entry]";
        log.ReportOwnFailure();
        log << "FATAL: after the report" << "[end-entry]";
    }
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank == 0) {
        // Rank 0 has written every line as it came; its report adds nothing.
        EXPECT_EQ(console.str().find("(mpi-rank  0) grid   7"), std::string::npos);
        EXPECT_NE(kelvotest::ReadFile(own).find("after the report"), std::string::npos);
        return;
    }
    const std::string head = "(mpi-rank " + std::string(rank < 10 ? " " : "") + std::to_string(rank) + ") ";
    // Just the two fatal entries given before the report appear, each after its head, with no head
    // at the end.
    EXPECT_EQ(console.str(), head + "grid   7 <bad> & \"gone\"\nsecond line\n" + head +
                                 "Exception 22 caught at top level!\n");
    const std::string text = kelvotest::ReadFile(own);
    // The line break inside the entry becomes a semicolon in the XML, and the markup characters
    // are escaped.
    EXPECT_NE(text.find("\t<line level=\"0\" description= \"grid   7 &lt;bad&gt; &amp; &quot;gone&quot;;second line\"/>\n"
                        "\t<line level=\"0\" description= \"Exception 22 caught at top level!\"/>\n"
                        "\t<line level=\"3\" description= \"Kelvo finished at "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("after the report"), std::string::npos) << "the file is closed by the report";
    EXPECT_EQ(kelvotest::RunCommand("xmllint --noout '" + own + "' 2>/dev/null"), 0);
}

}  // namespace diagnostics_log_mpi_test
}  // namespace
