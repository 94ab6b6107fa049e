#pragma once
#include <memory>
#include <string>

#include "support/test_files.h"

namespace kelvotest {

// This process's rank in MPI_COMM_WORLD, and the number of processes there.
int WorldRank();
int WorldSize();

// A temporary directory made by rank 0 whose path every process receives. Every process
// constructs and destroys it together: rank 0 removes it once every process is done with it.
class SharedTempDir {
public:
    SharedTempDir();
    ~SharedTempDir();
    SharedTempDir(const SharedTempDir&) = delete;
    SharedTempDir& operator=(const SharedTempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Rank 0 writes the file; every process returns once it is there.
    void Write(const std::string& name, const std::string& text) const;

private:
    std::unique_ptr<TempDir> dir_;  // held by rank 0 only
    std::string path_;
};

}  // namespace kelvotest
