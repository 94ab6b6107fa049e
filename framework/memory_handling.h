#pragma once
#include <string>

class DiagnosticsLog;

// Root of the model's class tree: checked allocation of grids (matrices addressed
// [row][column]) and stacks ([row][column][level]), and the one error path that writes a
// "FATAL: " entry and throws the error code.
class MemoryHandling {
public:
    virtual ~MemoryHandling() = default;

    // Stack layout: per row a column table and one zeroed block of (ncols+1)*(levels+1)
    // doubles; cell (r, c) begins at offset c*(levels+1) of row r's block.
    virtual double*** alloc_3_d_matrix(long firstRow, long lastRow, long firstColumn, long ncols,
                                       long levels, long rowCapacity);
    virtual void free_3_d_matrix(double*** array, long firstRow, long lastRow);

    // Grid layout: row pointers into a few zeroed blocks of whole rows of ncols+1 doubles.
    virtual double** matrix(long firstRow, long lastRow, long firstColumn, long ncols,
                            long rowCapacity);
    virtual void free_matrix(double** m, long firstRow, long lastRow, long firstColumn, long ncols,
                             long rowCapacity);

    static constexpr int MemoryErrorCode = 81;  // the code of an allocation that failed

    // One zeroed allocation; failure ends in memory_error(errorNumber).
    virtual void* alloc_memory(long size, int errorNumber);
    [[noreturn]] virtual void memory_error(int errorNumber);
    virtual double count_halvings(double x);

    // Writes message + "[end-entry]" to the log as one entry and throws the code.
    [[noreturn]] void Fatal(const std::string& message, int code) const;

    int ready = 0;                    // set through ModelObject::SetMode
    DiagnosticsLog* log = nullptr;    // borrowed
    std::string ModuleName;           // name that messages give for the object
};
