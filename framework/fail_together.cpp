/*
 * Settles a failure found in one process's cells among the processes, so that they stop with one
 * message or carry on together. The two state checks for grids and stacks differ only in the
 * lambda they hand to RefuseImpossibleState, which scans the own rows and passes its first bad
 * cell to FailTogether. Processes without a bad cell must make that call too, because the
 * reductions wait for all of them.
 */
#include "framework/fail_together.h"

#include <mpi.h>

#include <cstring>

#include "framework/model_object.h"
#include "framework/value_range.h"

namespace {
constexpr int StateValueError = 22;  // a state grid of a warm start holding a value no store can
}  // namespace

void FailTogether(const ModelObject& object, long key, const std::string& entry, int code)
{
    // Lies above any real key, since the last cell has key nrows * ncols - 1, so MPI_MIN picks it
    // only when no process failed.
    const long none = static_cast<long>(object.nrows + 1) * (object.ncols + 1L);
    long mine = key < 0 ? none : key, first = mine;
    MPI_Allreduce(&mine, &first, 1, MPI_LONG, MPI_MIN, MPI_COMM_WORLD);
    if (first == none) return;
    // Two processes can report the same key; the lowest rank among them then becomes the one
    // broadcast root.
    int ownerCandidate = first == mine ? object.mpiRank : object.mpiSize, owner = ownerCandidate;
    MPI_Allreduce(&ownerCandidate, &owner, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    // The zero fill and the copy of at most 1023 bytes keep the text terminated; a longer entry is
    // cut.
    char text[1024] = {};
    if (owner == object.mpiRank) std::strncpy(text, entry.c_str(), sizeof text - 1);
    MPI_Bcast(text, sizeof text, MPI_CHAR, owner, MPI_COMM_WORLD);
    object.Fatal(text, code);
}

void RefuseImpossibleState(const ModelObject& object, double** zoneGrid, const std::string& fileName,
                           const std::function<std::string(long row, int column)>& refusal)
{
    long key = -1;
    std::string entry;
    for (long r = object.firstRow; r <= object.lastRow && key < 0; ++r)
        for (int c = 1; c <= object.ncols; ++c) {
            if (!(zoneGrid[r][c] > object.nodata)) continue;
            const std::string text = refusal(r, c);
            if (text.empty()) continue;
            // With 10 columns, row 3 and column 4 give 2 * 10 + 3 = 23.
            key = (r - 1) * object.ncols + (c - 1);
            entry = "FATAL: " + FilePlace(fileName, 0) + ": " + text;
            break;
        }
    FailTogether(object, key, entry, StateValueError);
}

namespace {
std::string CellText(long r, int c) { return " at row " + std::to_string(r) + ", column " + std::to_string(c); }
}  // namespace

void RefuseStateOutside(const ModelObject& object, double** zoneGrid, const std::string& fileName,
                        const std::string& identifier, double** grid, const ValueRange& range)
{
    RefuseImpossibleState(object, zoneGrid, fileName, [&](long r, int c) -> std::string {
        const double value = grid[r][c];
        if (value == object.nodata || range.Admits(value)) return {};
        return OutOfRangeText("the state grid " + identifier + CellText(r, c), ValueText(value), range.Text());
    });
}

void RefuseStackStateOutside(const ModelObject& object, double** zoneGrid, const std::string& fileName,
                             const std::string& identifier, double*** stack, int first, int last,
                             const ValueRange& range)
{
    RefuseImpossibleState(object, zoneGrid, fileName, [&](long r, int c) -> std::string {
        // The lowest refused level of a cell is the one reported, and the cell's later levels are
        // not looked at.
        for (int l = first; l <= last; ++l) {
            const double value = stack[r][c][l];
            if (value == object.nodata || range.Admits(value)) continue;
            return OutOfRangeText("level " + std::to_string(l) + " of the state stack " + identifier + CellText(r, c),
                                  ValueText(value), range.Text());
        }
        return {};
    });
}
