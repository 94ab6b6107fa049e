/*
 * Gives tests their files, shell commands and working directory; the two directory classes undo in
 * their destructors what their constructors did.
 */
#include "support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvotest {

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

int RunCommand(const std::string& command)
{
    const int status = std::system(command.c_str());
    // A command ended by a signal has no exit code and gives -1.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

WorkingDirectory::WorkingDirectory(const std::string& directory)
{
    char* previous = getcwd(nullptr, 0);
    if (previous) back = previous;
    std::free(previous);
    // An empty back tells the destructor that there is nothing to return to.
    if (chdir(directory.c_str()) != 0) back.clear();
}

WorkingDirectory::~WorkingDirectory()
{
    if (!back.empty() && chdir(back.c_str()) != 0) back.clear();
}

}  // namespace kelvotest
