#pragma once
#include <string>

namespace kelvotest {

// A fresh, empty directory for one test, removed with everything in it when the object ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// Runs in directory while it lives, so that the files the program makes in the folder it runs
// in (the per-process log "modell_%d.log", the water-level/discharge tables) are the test's
// own; the previous working directory comes back however the test ends.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& directory);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string back;
};

// Exit status of a shell command (-1 when it could not run).
int RunCommand(const std::string& command);

}  // namespace kelvotest
