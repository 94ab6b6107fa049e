#pragma once
// Grid files written whole from their bytes: at once, or gathered by a batch and written at
// its close by the threads in parallel, one file per thread. Writing a file costs the system
// calls and page-cache work of its bytes, which for the many small grids of a step is most
// of the time the output takes on one thread.
#include <exception>
#include <string>
#include <vector>

class ModelObject;

// The failure of writing one grid file: code 0 when it was written, else the error code and
// the "FATAL: " entry that writing it alone reports.
struct GridFileFailure {
    int code = 0;
    std::string entry;
};

// Writes bytes as the whole content of the file: an existing regular file is overwritten in
// place and cut to the new length (no truncation to zero before the write, which makes the
// file system flush the file when it is closed); any other file is opened for writing.
// Does not throw: the failure is returned. textMode names the mode in the creation entry.
GridFileFailure WriteGridFileBytes(const std::string& name, const std::string& bytes, bool textMode);

// While a batch is open on an object, the grids the object writes are printed at once and
// kept; Close writes them, the latest bytes of each name, and reports the first failure (a
// deferred one before those of the files) as writing that file alone would. Close is collective when the object's run has more than one
// process: every process closes, and a failure on one ends all of them. A batch that ends
// without Close (an error passing through) writes what it holds and reports nothing.
class GridFileBatch {
public:
    explicit GridFileBatch(ModelObject& object);
    ~GridFileBatch();
    GridFileBatch(const GridFileBatch&) = delete;
    GridFileBatch& operator=(const GridFileBatch&) = delete;

    void Add(const std::string& name, std::string bytes, bool textMode);
    // Keeps the failure (code, error) of writing the grid name on this process for Close to
    // report, so that the processes agree on it once at the close rather than at every grid
    // (the first failure counts). Only for work with no message after the failure: the
    // other processes go on to the close.
    void DeferFailure(int code, std::exception_ptr error, const std::string& name);
    bool FailureDeferred() const { return deferredError_ != nullptr; }
    void Close();

private:
    struct PendingFile {
        std::string name;
        std::string bytes;
        bool textMode;
    };
    // Moves the pending files into files and writes them in parallel; the failure of each.
    std::vector<GridFileFailure> WritePending(std::vector<PendingFile>& files);

    ModelObject& object_;
    GridFileBatch* previous_;
    std::vector<PendingFile> pending_;
    int deferredCode_ = 0;
    std::exception_ptr deferredError_;
    std::string deferredName_;
};
