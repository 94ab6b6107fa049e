#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>

// What a zonal statistic shows of itself to the external coupling and to the routing model.
// The arrays are borrowed from the statistic and stay valid until its Finish, which clears
// the entry again.
struct StatisticRegistryEntry {
    long year = 0, month = 0, day = 0, hour = 0;  // date of the last line at registration
    long valueCount = 0;                         // columns, arrays hold valueCount + 1
    double* lastValues = nullptr;                // values of the last completed line
    double* accumulator = nullptr;               // sums of the external coupling
    double* columnWeights = nullptr;             // area fraction per column
    char* caption = nullptr;                     // "<name>_submodel:<module>"
    std::uint64_t* columnCodes = nullptr;        // zone code per column, 0 for the total

    bool IsFree() const { return lastValues == nullptr; }
};

// The run's table of registered statistics: 201 zeroed entries of which the first 200 can
// be taken. An entry is free while it refers to no values.
class StatisticRegistry {
public:
    static constexpr int Capacity = 200;

    StatisticRegistryEntry& operator[](int index) { return entries[index]; }
    const StatisticRegistryEntry& operator[](int index) const { return entries[index]; }

    // Index of the first free entry among 0 .. capacity-1 (never beyond Capacity), or -1.
    int FirstFree(int capacity) const
    {
        const int limit = UsableCapacity(capacity);
        for (int i = 0; i < limit; ++i)
            if (entries[i].IsFree()) return i;
        return -1;
    }

    // The given capacity bounded to the entries that exist.
    static int UsableCapacity(int capacity)
    {
        if (capacity < 0) return 0;
        return capacity < Capacity ? capacity : Capacity;
    }

    void Clear(int index) { entries[index] = StatisticRegistryEntry{}; }

    // Claims file for the statistic captioned caption: returns the caption of the statistic
    // that holds it, "" when none does (every statistic of a run writes a file of its own).
    std::string ClaimFile(const std::string& file, const std::string& caption)
    {
        const auto [earlier, isNew] = files.emplace(file, caption);
        return isNew ? std::string() : earlier->second;
    }
    // The caption of the statistic that holds file, "" when none does.
    std::string FileHolder(const std::string& file) const
    {
        const auto holder = files.find(file);
        return holder == files.end() ? std::string() : holder->second;
    }
    // The statistic that claimed file is finished: another may write it.
    void ReleaseFile(const std::string& file) { files.erase(file); }

private:
    std::array<StatisticRegistryEntry, Capacity + 1> entries{};
    std::map<std::string, std::string> files;  // file name -> caption of its statistic
};
