/*
 * Keeps a 1-based array of amounts as text under a label line in a file shared with other data.
 * The search for the label only moves forward, so several labels in one section have to be read in
 * the order they were written.
 */
#include "framework/owed_water.h"

#include <algorithm>

#include "framework/memory_handling.h"
#include "framework/value_range.h"

namespace {
constexpr int StorageMismatch = 71;
}  // namespace

void WriteOwedWater(std::FILE* file, const std::string& label, const double* owed, int n, bool always)
{
    if (!always && std::none_of(owed + 1, owed + n + 1, [](double value) { return value > 0.0; })) return;
    std::fprintf(file, "%s%d)\n", label.c_str(), n);
    for (int k = 1; k <= n; ++k) {
        // Seventeen significant digits bring a double back unchanged when it is read.
        std::fprintf(file, "%.17g ", owed[k]);
        if (k % 10 == 0) std::fputc('\n', file);
    }
    std::fputs("\n\n", file);
}

bool ReadOwedWater(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                   const std::string& label, const char* what, double* owed, int n, const ValueRange& range)
{
    // Cleared before the search, so an early return leaves zeros and no earlier values.
    std::fill(owed + 1, owed + n + 1, 0.0);
    for (bool found = false; !found;) {
        const int first = std::fgetc(file);
        if (first == EOF || first == '[') return false;  // the end of the file or the next section
        std::string line;
        for (int c = first; c != EOF && c != '\n'; c = std::fgetc(file)) line += static_cast<char>(c);
        found = line.find(label) != std::string::npos;
    }
    for (int i = 1; i <= n; ++i)
        owed[i] = ReadRangedValue(reporter.log, file, FilePlace(name, 0) + ", position " + std::to_string(i),
                                  what, range, StorageMismatch);
    return true;
}
