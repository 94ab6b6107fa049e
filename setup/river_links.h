#pragma once
#include <cstddef>
#include <vector>

class MemoryHandling;

// One raster cell of a river link.
struct LinkCell {
    int row = 0;             // grid row
    int col = 0;             // grid column
    int linkId = 0;          // "river_links" value, truncated
    int regionRank = 0;      // process whose run of cells holds the cell ("MPIRegions")
    int ownerRank = 0;       // process that owns the cell's link
    double elevation = 0.0;  // m, elevation model at the cell
    int index = 0;           // 0-based position of the cell in its link
};

// The cells that carry one link id of "river_links", in the order they were added.
class RiverLink {
public:
    RiverLink(int id, int owner) : id(id), owner(owner) {}

    // Takes the given cells in place of the current ones; cellCount follows them.
    virtual void SetCells(std::vector<LinkCell> newCells);
    virtual std::vector<LinkCell>& GetCells();
    // The last cell, or null for a link without cells.
    virtual LinkCell* LastCell();
    virtual void AddCell(const LinkCell& cell);

    int id;
    int owner;
    int cellCount = 0;

private:
    std::vector<LinkCell> cells;
};

using LinkCellTable = std::vector<std::vector<LinkCell>>;

// The river links of a run, kept whole on one process each: collected, ordered and assigned
// to processes on rank 0 during the domain decomposition, then sent to every process with
// the tables of the link cells each process exchanges with the owners.
class RiverLinks {
public:
    // Error thrown for a "river_links" value beyond the range of link ids.
    static constexpr int LinkIdError = 124;
    // Bytes of one cell in the broadcast of a link.
    static constexpr std::size_t TransferRecordBytes = 32;

    // Rank 0. linkValues: "river_links" rows 1..nrows when links are kept whole, else null (every
    // valid cell is then regular). zone, elevation: rows 1..nrows; elevation may be null.
    // Counts the regular and the link cells and builds the ordered links list: by cell count
    // descending, equal counts by ascending id. Fails through object with 124 on a link id
    // beyond int.
    void Collect(const MemoryHandling& object, double** zone, double** linkValues, double** elevation,
                 int nrows, int ncols, double nodata);
    // Rank 0, for processes 0, 1, ... in turn: gives process the largest remaining link and
    // further links while they fit its quota; returns the quota lowered by their cells (at
    // least 1 once a link was taken) and adds the cells to assignedCells.
    long Assign(int process, long quota, long& assignedCells);
    // The links given by the last Assign call.
    std::size_t LastAssignedBegin() const { return lastAssignedBegin; }
    std::size_t LastAssignedEnd() const { return cursor; }
    // Rank 0: whether the valid cell is a link cell.
    bool IsLinkCell(int row, int col) const { return linkGrid && linkGrid[row][col] > 0.0; }
    // Rank 0, after the row scan: regionRank from "MPIRegions" and the position in the link.
    void Complete(double** regions);
    // Collective: rank 0's links to every process (appended to links on the others); logs
    // through object.
    void Broadcast(const MemoryHandling& object, int rank);
    // Every process: LinkCellsByLinkOwner and LinkCellsByRegionRank (processCount lists).
    void BuildTables(int rank, int processCount);

    std::vector<RiverLink> links;        // ordered, the same on every process
    LinkCellTable LinkCellsByLinkOwner;  // by owner: own-row cells of the owner's links
    LinkCellTable LinkCellsByRegionRank; // by process: cells of own links in its rows
    long regularCells = 0;               // valid cells outside links (rank 0)
    long linkCells = 0;                  // valid cells of links (rank 0)

private:
    double** linkGrid = nullptr;  // borrowed, rank 0 only
    std::size_t cursor = 0;       // next link to assign
    std::size_t lastAssignedBegin = 0;
};
