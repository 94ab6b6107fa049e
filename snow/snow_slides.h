#pragma once
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <vector>

// The grids of one slide pass over rows 1..nrows (process 0 holds them all). The glacier
// part (glacierFraction and the three storages on glacier) is null without dynamic glaciers.
struct SlideGrids {
    double** zone = nullptr;             // zone grid of the run; nodata outside the catchment
    double** total = nullptr;            // snow_storage_total, mm
    double** liquid = nullptr;           // snowstorage_liquid, mm
    double** solid = nullptr;            // snowstorage_solid, mm
    double** glacierFraction = nullptr;  // glacier share, used clamped to 0..1
    double** glacierTotal = nullptr;     // TotalSnowStorage_onGlacier, mm
    double** glacierLiquid = nullptr;    // LiquidSnowStorage_onGlacier, mm
    double** glacierSolid = nullptr;     // SolidSnowStorage_onGlacier, mm
    double** fraction[4] = {};           // shares to the north, west, east and south neighbour
    double** slope = nullptr;            // slope_angle, degrees
    double** maxDeposition = nullptr;    // mm per step
    double** orderRow = nullptr;         // elev_order_row: row of the n-th cell to process
    double** orderColumn = nullptr;      // elev_order_col
    double** inputMass = nullptr;        // out: snow set in motion, mm
    double** mobileMass = nullptr;       // out: moving snow that ended in the cell, mm
    double** deposition = nullptr;       // out: snow deposited, mm
};

struct SlideParameters {
    int nrows = 0, ncols = 0;
    double nodata = -9999.0;
    double minSlideSlope = 30.0;  // degrees: flatter cells set no snow in motion
    double slideMassFrac = 0.01;  // share of a cell's snow set in motion per step
};

// Allocator of large arrays on huge pages where the system grants them: the slides reach their
// cells all over such arrays, and small pages would cost a page-table walk at nearly every cell.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr std::size_t Huge = std::size_t{2} << 20;  // bytes of a huge page
    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        const std::size_t bytes = (n * sizeof(T) + Huge - 1) / Huge * Huge + (n == 0 ? Huge : 0);
        void* p = std::aligned_alloc(Huge, bytes);
        if (!p) throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);  // a refusal leaves small pages, which work as well
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const
    {
        return true;
    }
    template <typename U>
    bool operator!=(const HugePageAllocator<U>&) const
    {
        return false;
    }
};

// What the slides of a raster keep from step to step: all that depends on the terrain alone
// (the zones, the neighbour shares, the capacities and the order of the cells), laid out in
// the order of processing, so that a step walks through memory in that order instead of
// jumping over the raster. Built once from the zone, share, capacity and order grids; the
// snow storages, glacier shares and slopes are read at every step.
class SlidePlan {
public:
    // The order grids must name every catchment cell exactly once (std::invalid_argument
    // otherwise), as the elevation order of the set-up does.
    SlidePlan(const SlideGrids& grids, const SlideParameters& parameters);

    // One step of gravitational slides: resets the three slide grids, moves snow from the
    // highest cell down to the neighbours of the same zone, deposits it up to each cell's
    // capacity, and settles deposited and remaining moving snow into the storages, keeping
    // each storage's liquid share. Over the catchment, (1 - w) * total + w * glacierTotal is
    // conserved. The grids must be those of the plan's terrain.
    void Run(const SlideGrids& grids, const SlideParameters& parameters);

private:
    // Where the moving snow of a cell goes: the positions of its four neighbours (north,
    // west, east, south) and their normalised shares. A neighbour that gets nothing has its
    // own cell's position and share 0; a cell whose shares sum to 0 or less keeps its snow
    // and has neighbour[0] = -1.
    struct Spread {
        std::int32_t neighbour[4];
        double share[4];
    };
    // The moving snow of a cell during a step [mm] and its capacity [mm per step], kept
    // together so that serving a neighbour touches one cache line.
    struct alignas(32) Moving {
        double input, mobile, deposition, capacity;
    };
    int nrows, ncols;
    std::vector<Spread, HugePageAllocator<Spread>> spreads;  // by position in the order of processing
    std::vector<Moving, HugePageAllocator<Moving>> moving;   // by position
    std::vector<std::int32_t> positions;  // by cell (r - 1) * ncols + c - 1; -1 outside the catchment
};
