// The velocities from which the velocity iteration of flow-path methods 1 to 4 starts: those of
// the last sub-step before, which the velocity stack holds. A warm start reads them from the
// stack that the run before wrote at its end, so that it continues that run bit for bit.
#include <mpi.h>

#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/text_helpers.h"
#include "lateral/surface_routing/surface_routing_module.h"

namespace {

constexpr int WrongLevelCount = 13;
constexpr int HighestVelocityLevel = 8;  // levels 1..8: the velocities towards the neighbours

}  // namespace

void SurfaceRoutingModule::ReadStartVelocities()
{
    // Method 5 computes its velocities without iterating, method 6 from the heads.
    if (flowPathMethod > 4) return;
    const std::string name = WithDefaultPath(this, InitialStateDirectory, velocityFile);
    int found = 0;
    if (mpiRank == 0) found = FilePointer(std::fopen(name.c_str(), "rb")) != nullptr;
    MPI_Bcast(&found, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (!found) {
        if (log)
            *log << "WARNING: " << ModuleName << ": no velocity stack " << name
                 << " to read at the warm start (the run before did not write it at its end): the velocity "
                    "iteration of method "
                 << flowPathMethod
                 << " starts from 0.1 m/s as at a cold start, and the warm start may differ from the run through "
                    "by rounding. The velocity stack written at the end of the run before (write code 3, binary "
                    "doubles) continues it exactly"
                 << "[end-entry]";
        return;
    }
    double*** stored = nullptr;
    const int levels = ReadStack(velocityFile.c_str(), stored, false, NonFiniteValues::Refused);
    if (levels != StackLevels) {
        free_3_d_matrix(stored, firstRow, lastRow);
        Fatal("FATAL: the velocity stack " + name + " read at the warm start of " + ModuleName + " has " +
                  std::to_string(levels) + " levels, it must have " + std::to_string(StackLevels),
              WrongLevelCount);
    }
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            if (OwnCatchmentCell(r, c))
                for (int j = 1; j <= HighestVelocityLevel; ++j) velocityStack[r][c][j] = stored[r][c][j];
    free_3_d_matrix(stored, firstRow, lastRow);
}
