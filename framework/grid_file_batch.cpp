// Grid files written whole from their bytes, at once or at the close of a batch.
#include "framework/grid_file_batch.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include <mpi.h>

#include "framework/grid_files.h"
#include "framework/model_object.h"
#include "framework/parallel_rows.h"
#include "framework/signal_handling.h"

namespace {

constexpr int CreateError = 26;
constexpr int WriteErrorNumber = 18;
constexpr int CloseError = 27;

// An existing regular file opened for overwriting, else the file opened for writing.
std::FILE* OpenForWriting(const std::string& name, bool& regular)
{
    struct stat status {};
    regular = ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (regular)
        if (std::FILE* file = std::fopen(name.c_str(), "r+b")) return file;
    return std::fopen(name.c_str(), "wb");
}

}  // namespace

GridFileFailure WriteGridFileBytes(const std::string& name, const std::string& bytes, bool textMode)
{
    bool regular = false;
    FilePointer file(OpenForWriting(name, regular));
    if (!file)
        return {CreateError, "FATAL: error creating " + name + " for writing in " +
                                 (textMode ? "text" : "binary") + " mode."};
    const GridFileFailure writeFailure{WriteErrorNumber, "FATAL: write error " + name + " ! (" +
                                                             std::to_string(WriteErrorNumber) + ")"};
    const GridFileFailure closeFailure{CloseError, "FATAL: error closing " + name};
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return writeFailure;
    // Buffered bytes the system refuses show at the flush: a text grid reports it as a failed
    // close, a binary grid as a failed write, as each did when written piece by piece.
    if ((regular || !textMode) && std::fflush(file.get()) != 0) return textMode ? closeFailure : writeFailure;
    // A file longer than the new content loses its old tail.
    if (regular && ::ftruncate(::fileno(file.get()), static_cast<off_t>(bytes.size())) != 0) return writeFailure;
    if (!CloseFile(file)) return closeFailure;
    return {};
}

GridFileBatch::GridFileBatch(ModelObject& object) : object_(object), previous_(object.gridFileBatch)
{
    object_.gridFileBatch = this;
}

GridFileBatch::~GridFileBatch()
{
    object_.gridFileBatch = previous_;
    if (pending_.empty()) return;
    try {
        std::vector<PendingFile> files;
        WritePending(files);
    } catch (...) {
        // An error is already on its way; the files are written as far as they can be.
    }
}

void GridFileBatch::Add(const std::string& name, std::string bytes, bool textMode)
{
    for (PendingFile& file : pending_)
        if (file.name == name) {
            file.bytes = std::move(bytes);
            file.textMode = textMode;
            return;
        }
    pending_.push_back({name, std::move(bytes), textMode});
}

std::vector<GridFileFailure> GridFileBatch::WritePending(std::vector<PendingFile>& files)
{
    files.swap(pending_);
    std::vector<GridFileFailure> failures(files.size());
    IgnoreCtrlC();
    parallel_rows::ForEachRow(0, static_cast<int>(files.size()) - 1, files.size() > 1, [&](int i) {
        const PendingFile& file = files[static_cast<std::size_t>(i)];
        failures[static_cast<std::size_t>(i)] = WriteGridFileBytes(file.name, file.bytes, file.textMode);
    });
    InstallCtrlCHandler();
    return failures;
}

void GridFileBatch::DeferFailure(int code, std::exception_ptr error, const std::string& name)
{
    if (deferredError_) return;
    deferredCode_ = code;
    deferredError_ = error;
    deferredName_ = name;
}

void GridFileBatch::Close()
{
    std::vector<PendingFile> files;
    const std::vector<GridFileFailure> failures = WritePending(files);
    const auto failed = std::find_if(failures.begin(), failures.end(),
                                     [](const GridFileFailure& failure) { return failure.code != 0; });
    const int code = deferredError_ ? deferredCode_ : failed == failures.end() ? 0 : failed->code;
    auto fail = [&] {
        if (deferredError_) std::rethrow_exception(deferredError_);
        object_.Fatal(failed->entry, code);
    };
    if (object_.mpiSize <= 1) {
        if (code != 0) fail();
        return;
    }
    int worst = 0;
    MPI_Allreduce(&code, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (worst == 0) return;
    // The other processes learn the name of the file that failed on the lowest failing one.
    const int candidate = code != 0 ? object_.mpiRank : object_.mpiSize;
    int failing = 0;
    MPI_Allreduce(&candidate, &failing, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    std::string name = deferredError_ ? deferredName_
                       : code != 0    ? files[static_cast<std::size_t>(failed - failures.begin())].name
                                      : std::string();
    int length = static_cast<int>(name.size());
    MPI_Bcast(&length, 1, MPI_INT, failing, MPI_COMM_WORLD);
    name.resize(static_cast<std::size_t>(length));
    MPI_Bcast(name.data(), length, MPI_CHAR, failing, MPI_COMM_WORLD);
    if (code != 0) fail();
    object_.Fatal("FATAL: writing " + name + " failed on another process", worst);
}
