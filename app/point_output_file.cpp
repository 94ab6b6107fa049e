// One file of the point output: its head, the lines buffered per time step and their
// writing by process 0 after a maximum over the processes.
#include <algorithm>
#include <cstdio>
#include <mpi.h>

#include "app/point_output.h"
#include "framework/diagnostics_log.h"
#include "framework/signal_handling.h"

namespace {

constexpr int HeadOpenError = 1007;
constexpr int AppendError = 65;
constexpr long ValueBytes = 8;
// Has to match the nodata value returned by PointOutputEntity::Value: Collect compares with it
// exactly, and the maximum in Flush relies on it being low.
constexpr double NoValue = -9999.0;

// Process 0's answer, known to every process.
bool AgreedOnRankZero(bool answer, const PointOutputContext& context)
{
    // MPI_Bcast is collective, so every process has to get here; the answers passed in by
    // processes other than 0 are overwritten.
    int value = answer ? 1 : 0;
    if (context.processCount > 1) MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return value != 0;
}

// A C-library file closed when the object ends; Close reports whether closing succeeded.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile()
    {
        if (file) std::fclose(file);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void Open(const std::string& path, const char* mode) { file = std::fopen(path.c_str(), mode); }
    std::FILE* get() const { return file; }
    bool Close()
    {
        // Needs an open file. The member is cleared first so that the destructor cannot close the
        // stream a second time. ferror catches writes that failed earlier, fclose a failure to
        // write out the rest.
        std::FILE* closing = file;
        file = nullptr;
        const bool written = !std::ferror(closing);
        return std::fclose(closing) == 0 && written;
    }

private:
    std::FILE* file = nullptr;
};

}  // namespace

void PointOutputFile::PrependOutputPath(const char* directory, std::string& name)
{
    // The directory goes in front without a separator, so it must bring its own slash: "out/" and
    // "a.txt" give "out/a.txt". Absolute names, names starting with "~" and empty names stay
    // unchanged.
    if (!directory || name.empty() || name[0] == '/' || name[0] == '~') return;
    name = std::string(directory) + name;
}

PointOutputFile::PointOutputFile(const std::string& blockText, const PointOutputContext& outputContext,
                                 const char* outputDirectory)
    : context(outputContext)
{
    GetKeyString(blockText, "header", header);
    GetKeyString(blockText, "filename", path);
    PrependOutputPath(outputDirectory, path);
    // A copy is consumed here, because TakeEntityBlock cuts the text away block by block until the
    // word no longer occurs.
    std::string rest = blockText;
    while (rest.find("entity") != std::string::npos) entities.emplace_back(TakeEntityBlock(rest), context);
    for (const PointOutputEntity& entity : entities) points += entity.PointCount();
    // Slot 0 of a line is unused and points count from 1, so 3 points take 4 slots, or 32 bytes,
    // plus DateBytes. At least one line is kept, even if it alone exceeds BufferBytes.
    capacity = std::max(1L, BufferBytes / (ValueBytes * (points + 1) + DateBytes));
    dates.resize(static_cast<std::size_t>(capacity));
    values.assign(static_cast<std::size_t>(capacity) * (points + 1), NoValue);
    WriteHead();
}

void PointOutputFile::WriteHead()
{
    bool written = true;
    // Mode "w" empties an existing file; Flush later appends below this head.
    if (context.rank == 0) {
        std::string head = "YY\tMM\tDD\tHH";
        for (const PointOutputEntity& entity : entities)
            for (int i = 0; i < entity.PointCount(); ++i) head += "\t" + entity.CellLabel(i);
        head += "\n" + header + "\nYY\tMM\tDD\tHH";
        for (const PointOutputEntity& entity : entities)
            for (int i = 0; i < entity.PointCount(); ++i) head += "\t" + entity.CoordinateLabel(i);
        head += "\n";
        OutputFile file;
        file.Open(path, "w");
        // The chain stops at the first failure, so nothing is written through a null file; after a
        // failed fputs the destructor closes the file.
        written = file.get() && std::fputs(head.c_str(), file.get()) >= 0 && file.Close();
    }
    // The result is shared so that all processes enter Fatal together, not process 0 alone.
    if (!AgreedOnRankZero(written, context))
        context.reporter->Fatal("FATAL: error opening file for special output of file\n" + path +
                                    "\n-> check file name, disk space or user rights",
                                HeadOpenError);
}

// A step's line carries the date of the first call of that step. Values not set in a call
// stay nodata; a flux point sums the valid values of the sub-steps.
void PointOutputFile::Collect(long hour, long day, long month, long year, int inSubSteps, int subStep)
{
    if (newLine && lines < capacity) {
        dates[static_cast<std::size_t>(lines)] = {year, month, day, hour};
        std::fill_n(LineValues(lines), points + 1, NoValue);
        ++lines;
        newLine = false;
    }
    double* line = LineValues(lines - 1);
    int k = 1;
    for (const PointOutputEntity& entity : entities) {
        // The skipped entity's slots still have to be counted, otherwise the values of the
        // following entities would land in the wrong columns.
        if (!entity.IsFlux() && inSubSteps) {
            k += entity.PointCount();
            continue;
        }
        for (int i = 0; i < entity.PointCount(); ++i, ++k) {
            if (!entity.IsFlux()) {
                line[k] = entity.Value(i);
            } else if (inSubSteps) {
                // The first sub-step overwrites and later ones add: 0.2, nodata and 0.3 give 0.5.
                // A sum that is still nodata is replaced, so -9999 is never added to a valid
                // value.
                const double value = entity.Value(i);
                if (subStep <= 1 || line[k] == NoValue)
                    line[k] = value;
                else if (value != NoValue)
                    line[k] += value;
            }
        }
    }
    // Calls with a sub-step number leave the line open; the call with subStep 0 completes it, and
    // only then may a full buffer be written.
    if (subStep != 0) return;
    if (lines >= capacity && lines > 0) Flush();
    newLine = true;
}

// Every process reduces its lines at once: a cell's value comes from its owner, all others
// hold nodata, which lies below every value written.
void PointOutputFile::Flush()
{
    IgnoreCtrlC();
    const bool onRankZero = context.rank == 0;
    if (onRankZero && context.log) context.log->FileOnly() << "write " << path << "[end-entry]";
    OutputFile file;
    if (onRankZero) file.Open(path, "a+");
    if (!AgreedOnRankZero(!onRankZero || file.get(), context))
        context.reporter->Fatal("FATAL: \nerror opening file " + path, AppendError);

    const int count = static_cast<int>(lines * (points + 1));
    std::vector<double> reduced;
    const double* combined = values.data();
    if (context.processCount > 1 && count > 0) {
        reduced.resize(onRankZero ? static_cast<std::size_t>(count) : 0);
        // Collective, with the same count needed on every process. For an owner's 3.2 against
        // -9999 elsewhere the maximum is 3.2. Only process 0 receives a result; the others never
        // read combined.
        MPI_Reduce(values.data(), onRankZero ? reduced.data() : nullptr, count, MPI_DOUBLE, MPI_MAX, 0,
                   MPI_COMM_WORLD);
        combined = reduced.data();
    }
    if (onRankZero) {
        for (long l = 0; l < lines; ++l) {
            const LineDate& date = dates[static_cast<std::size_t>(l)];
            std::fprintf(file.get(), "%ld\t%ld\t%ld\t%ld", date.year, date.month, date.day, date.hour);
            const double* line = combined + l * (points + 1);
            // Starts at 1 to pass over the unused slot 0; %g writes six significant digits.
            for (int k = 1; k <= points; ++k) std::fprintf(file.get(), "\t%g", line[k]);
            std::fputc('\n', file.get());
        }
        if (!file.Close()) context.reporter->Fatal("FATAL: \nerror writing file " + path, AppendError);
        if (context.log)
            context.log->FileOnly() << "(" << (ValueBytes * points + DateBytes) * lines << " of " << BufferBytes
                         << " buffer-bytes)" << "[end-entry]";
    }
    // The buffer is reused without clearing, because Collect fills each new line with nodata
    // first.
    lines = 0;
    InstallCtrlCHandler();
}
