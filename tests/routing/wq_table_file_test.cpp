/*
 * Has an object with three channels write its discharge tables and compares the files with stored
 * references. The tables go to the current directory under fixed names, so each test first enters
 * a temporary one through InWorkingDirectory, while the references are found through an
 * environment variable.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "routing_fixture.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace wq_table_file_test {

namespace {

using namespace routingtest;
using kelvotest::LogCapture;

// Runs in a fresh working directory and returns to the former one afterwards.
struct InWorkingDirectory {
    kelvotest::TempDir dir;
    std::string before;
    InWorkingDirectory()
    {
        char buffer[4096];
        before = getcwd(buffer, sizeof buffer) ? buffer : ".";
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    // A destructor's body runs before the members are destroyed, so the process has already left
    // the directory when dir goes.
    ~InWorkingDirectory() { EXPECT_EQ(chdir(before.c_str()), 0); }
};

std::string Fixture(const std::string& name)
{
    // KELVO_TEST_TOOLS must be set, because a std::string cannot be built from a null pointer. It
    // must hold an absolute path, since the tests call this after they have changed the working
    // directory.
    return kelvotest::ReadFile(std::string(std::getenv("KELVO_TEST_TOOLS")) + "/routing/fixtures/" + name);
}

// Tables of three channels to subbasin 4: a tributary channel with flood plains and a slope of
// 0 (its default), a channel of three subbasins and an inflow.
std::vector<ChannelDescription> ThreeChannels()
{
    const ChannelValues floodPlain = {{2.0, 6.0, 10.0, 40.0, 0.5, 30.0, 15.0, 0.0, 20000.0, 500.0}};
    const ChannelValues small = {{0.0, 0.0, 3.0, 3.0, 2.0, 20.0, 20.0, 0.002, 3000.0, 25.0}};
    // The kind and the number make the file name: number 1 gives wq_table.001, and number 7 with
    // ZL gives wq_tabZL.007.
    return {{OL, 1, {}, floodPlain, 1, 1000, 10}, {SUM, 2, {3, 5}, small, 5, 500, 4}, {ZL, 7, {}, small, 5, 500, 4}};
}

TEST(WQTableFile, TablesMatchTheirReferenceFiles)
{
    RoutingArrays a(5, 0, 4, 7);
    a.area = {1000.0, 0.5, 0.05, 0.05, 0.3, 0.1};
    LogCapture log;
    InWorkingDirectory here;
    auto object = Build(a, &log.log, 4, 1000.0, ThreeChannels());
    object->WriteWQTables();
    for (const char* name : {"wq_table.001", "wq_table.002", "wq_tabZL.007"})
        EXPECT_EQ(kelvotest::ReadFile(name), Fixture(name)) << name;
}

TEST(WQTableFile, TableThatCannotBeCreatedIsLoggedAndTheOthersAreWritten)
{
    RoutingArrays a(5, 0, 4, 7);
    a.area = {1000.0, 0.5, 0.05, 0.05, 0.3, 0.1};
    LogCapture log;
    InWorkingDirectory here;
    auto object = Build(a, &log.log, 4, 1000.0, ThreeChannels());
    // This makes the opening fail for any user, even one whom file permissions do not stop.
    ASSERT_EQ(mkdir("wq_table.001", 0755), 0);  // a directory in the file's place
    ASSERT_EQ(mkdir("wq_tabZL.007", 0755), 0);
    object->WriteWQTables();
    const std::string text = log.Console();
    EXPECT_NE(text.find("error opening file wq_table.001 (check user rights or disk space)"), std::string::npos) << text;
    EXPECT_NE(text.find("error opening file wq_tabZL.007 (check user rights or disk space)"), std::string::npos);
    EXPECT_NE(kelvotest::ReadFile(log.dir.file("diag_0.xml")).find("<line level=\"0\" description= \"error opening file wq_table.001"),
              std::string::npos);
    EXPECT_EQ(kelvotest::ReadFile("wq_table.002"), Fixture("wq_table.002"));
}

}  // namespace

}  // namespace wq_table_file_test
}  // namespace
