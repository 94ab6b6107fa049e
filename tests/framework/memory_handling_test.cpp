/*
 * Checks how matrices and 3-D stacks are laid out in memory, that their cells start at zero, and
 * which error codes and log texts failed allocations give. The layout is read back from the row
 * pointers alone, by comparing addresses. Matrices and stacks go back to the object that made
 * them, with the row bounds they were made with.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "support/test_log.h"

namespace {
namespace memory_handling_test {

namespace {

// Rows per block, found from the row pointers: inside a block each row starts right after
// the ncols+1 values of the row before.
std::vector<long> BlockSizes(double** m, long first, long last, long ncols)
{
    // The first row opens a block by itself. With rows 1 to 3 and 10 columns, row 2 starts 11
    // doubles after row 1 but row 3 does not follow row 2, which gives {2, 1}.
    std::vector<long> sizes{1};
    for (long r = first + 1; r <= last; ++r) {
        if (m[r] == m[r - 1] + (ncols + 1))
            ++sizes.back();
        else
            sizes.push_back(1);
    }
    return sizes;
}

}  // namespace

TEST(MemoryHandling, MatrixRowsArePackedIntoPowerOfTwoBlocks)
{
    struct Case {
        long first, last, ncols;
        std::vector<long> blocks;
    };
    // Blocks take whole rows: 1001 doubles are 8008 bytes, so 4, 2 and 1 MiB hold 523, 261 and 130
    // rows, and 86 of the 1000 remain for the last block.
    const Case cases[] = {
        {1, 3, 10, {2, 1}},                  // 232 bytes hold two rows of 88
        {1, 1000, 1000, {523, 261, 130, 86}},
        {0, 0, 5, {1}},
    };
    MemoryHandling memory;
    for (const Case& c : cases) {
        double** m = memory.matrix(c.first, c.last, 1, c.ncols, 0);
        EXPECT_EQ(BlockSizes(m, c.first, c.last, c.ncols), c.blocks) << c.last << " rows, ncols " << c.ncols;
        bool allZero = true;
        for (long r = c.first; r <= c.last; ++r)
            for (long col = 0; col <= c.ncols; ++col) allZero = allZero && m[r][col] == 0.0;
        EXPECT_TRUE(allZero);
        memory.free_matrix(m, c.first, c.last, 1, c.ncols, 0);
    }
}

TEST(MemoryHandling, RowTableCoversTheRowCapacityWithNullEntries)
{
    MemoryHandling memory;
    double** m = memory.matrix(2, 3, 1, 4, 6);
    // The last argument sets the row capacity, so entries 0 to 6 can be read although only rows 2
    // and 3 have cells.
    for (long r : {0L, 1L, 4L, 5L, 6L}) EXPECT_EQ(m[r], nullptr) << "row " << r;
    EXPECT_EQ(m[3], m[2] + 5);
    memory.free_matrix(m, 2, 3, 1, 4, 6);

    double*** s = memory.alloc_3_d_matrix(1, 2, 1, 3, 1, 5);
    for (long r : {0L, 3L, 4L, 5L}) EXPECT_EQ(s[r], nullptr) << "row " << r;
    memory.free_3_d_matrix(s, 1, 2);
}

TEST(MemoryHandling, TooLongMatrixRowsFailBeforeAnyAllocation)
{
    kelvotest::LogCapture capture;
    MemoryHandling memory;
    memory.log = &capture.log;
    try {
        memory.matrix(1, 1, 1, 268435000, 0);
        FAIL() << "no error";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 1);
    }
    EXPECT_NE(capture.Console().find("too long matrix rows"), std::string::npos);
}

TEST(MemoryHandling, StackCellsHoldTheirLevelsContiguously)
{
    MemoryHandling memory;
    double*** s = memory.alloc_3_d_matrix(1, 2, 1, 4, 2, 0);
    for (long r = 1; r <= 2; ++r) {
        EXPECT_EQ(&s[r][3][1], s[r][0] + 10);  // 15 doubles per row; cell 3, level 1
        EXPECT_EQ(s[r][4] + 3, s[r][0] + 15);
        for (long i = 0; i < 15; ++i) EXPECT_EQ(s[r][0][i], 0.0);
    }
    memory.free_3_d_matrix(s, 1, 2);
}

TEST(MemoryHandling, CountHalvingsIsTheSmallestPowerNotBelowX)
{
    MemoryHandling memory;
    // 3 needs 2 halvings because 2^1 < 3 <= 2^2, and 1025 just misses 2^10; values up to 1 need
    // none.
    const double cases[][2] = {{0.5, 0}, {1, 0}, {2, 1}, {3, 2}, {1024, 10}, {1025, 11}};
    for (const auto& c : cases) EXPECT_EQ(memory.count_halvings(c[0]), c[1]) << c[0];
}

TEST(MemoryHandling, FailedBufferAllocationNamesTheModuleAndThrows81)
{
    kelvotest::LogCapture capture;
    MemoryHandling memory;
    memory.log = &capture.log;
    memory.ModuleName = "[snow_model]";
    try {
        memory.alloc_memory(-1, 7);
        FAIL() << "no error";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 81);
    }
    EXPECT_NE(capture.Console().find("memory allocation error in [snow_model] (7)"), std::string::npos);
    // The buffer comes zeroed and is released with std::free, so it must stem from the C
    // allocator.
    void* buffer = memory.alloc_memory(16, 1);
    EXPECT_EQ(static_cast<char*>(buffer)[15], 0);
    std::free(buffer);
}

}  // namespace memory_handling_test
}  // namespace
