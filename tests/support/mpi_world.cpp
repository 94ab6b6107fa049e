#include "support/mpi_world.h"

#include <mpi.h>

#include <cstddef>
#include <exception>
#include <stdexcept>

namespace kelvotest {

int WorldRank()
{
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int WorldSize()
{
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

SharedTempDir::SharedTempDir()
{
    // A length of -1 tells the other processes that rank 0 has no directory, so that all of
    // them fail together instead of waiting for a path that never comes.
    int length = -1;
    if (WorldRank() == 0) {
        try {
            dir_ = std::make_unique<TempDir>();
            path_ = dir_->path();
            length = static_cast<int>(path_.size());
        } catch (const std::exception&) {
            length = -1;
        }
    }
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (length < 0) throw std::runtime_error("rank 0 cannot create a shared temporary directory");
    path_.resize(static_cast<std::size_t>(length));
    MPI_Bcast(path_.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);
}

SharedTempDir::~SharedTempDir() { MPI_Barrier(MPI_COMM_WORLD); }

void SharedTempDir::Write(const std::string& name, const std::string& text) const
{
    if (WorldRank() == 0) WriteFile(file(name), text);
    MPI_Barrier(MPI_COMM_WORLD);
}

}  // namespace kelvotest
