// River links: the cells of one "river_links" id stay together on one process, their owner,
// so that the unsaturated zone can treat a link as a whole; the processes whose rows hold
// link cells exchange them with the owner along the two tables built here.
#include "setup/river_links.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/text_helpers.h"
#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "setup/model_settings.h"

void RiverLink::SetCells(std::vector<LinkCell> newCells)
{
    cells = std::move(newCells);
    // Assign, Broadcast and the size order in Collect read this count, so it has to change
    // together with the vector.
    cellCount = static_cast<int>(cells.size());
}

// Assign and Complete fill fields of the cells in place through this reference; growing or
// shrinking the vector through it would leave cellCount behind.
std::vector<LinkCell>& RiverLink::GetCells() { return cells; }

LinkCell* RiverLink::LastCell() { return cells.empty() ? nullptr : &cells.back(); }

void RiverLink::AddCell(const LinkCell& cell)
{
    cells.push_back(cell);
    ++cellCount;
}

namespace {

constexpr double LinkIdLimit = 2147483648.0;  // first value beyond the int link ids

// The transfer record of a cell: six int32 fields and the elevation, native byte order.
void PackCell(const LinkCell& cell, unsigned char* record)
{
    // UnpackCell reads the fields back in this order; 6 * 4 bytes plus 8 for the elevation make
    // the 32 of TransferRecordBytes, so a new field changes all three.
    const std::int32_t fields[6] = {cell.row, cell.col, cell.linkId, cell.regionRank, cell.ownerRank, cell.index};
    std::memcpy(record, fields, sizeof fields);
    std::memcpy(record + sizeof fields, &cell.elevation, sizeof cell.elevation);
}

LinkCell UnpackCell(const unsigned char* record)
{
    std::int32_t fields[6];
    std::memcpy(fields, record, sizeof fields);
    LinkCell cell;
    cell.row = fields[0];
    cell.col = fields[1];
    cell.linkId = fields[2];
    cell.regionRank = fields[3];
    cell.ownerRank = fields[4];
    cell.index = fields[5];
    std::memcpy(&cell.elevation, record + sizeof fields, sizeof cell.elevation);
    return cell;
}


}  // namespace

void RiverLinks::Collect(const MemoryHandling& object, double** zone, double** linkValues,
                         double** elevation, int nrows, int ncols, double nodata)
{
    linkGrid = linkValues;
    regularCells = linkCells = 0;
    std::vector<LinkCell> work;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!(zone[r][c] > nodata)) continue;
            if (!IsLinkCell(r, c)) {
                ++regularCells;
                continue;
            }
            const double id = linkValues[r][c];
            // Checked before the cast, because converting a double beyond int is undefined;
            // 2147483647.5 still passes and truncates to 2147483647.
            if (!(id < LinkIdLimit))
                object.Fatal("FATAL: river link id " + std::to_string(id) + " in row " + std::to_string(r) +
                                 ", column " + std::to_string(c) + " of \"river_links\" is too large",
                             LinkIdError);
            LinkCell cell;
            cell.row = r;
            cell.col = c;
            cell.linkId = static_cast<int>(id);
            cell.elevation = elevation ? elevation[r][c] : nodata;
            work.push_back(cell);
            ++linkCells;
        }

    // Group by id (cells of a link stay in row-major order), then order the links by size.
    std::stable_sort(work.begin(), work.end(),
                     [](const LinkCell& a, const LinkCell& b) { return a.linkId < b.linkId; });
    links.clear();
    for (const LinkCell& cell : work) {
        // After the sort equal ids are neighbours, so comparing with the last link is enough. Ids
        // 7, 3, 7 become link 3 with one cell and link 7 with two, and the sort by size then puts
        // 7 first.
        if (links.empty() || links.back().id != cell.linkId) links.emplace_back(cell.linkId, 0);
        links.back().AddCell(cell);
    }
    std::stable_sort(links.begin(), links.end(),
                     [](const RiverLink& a, const RiverLink& b) { return a.cellCount > b.cellCount; });
    cursor = lastAssignedBegin = 0;
}

// Each call goes on at cursor, which take advances. With quota 10 and links of 6, 3 and 2 cells,
// the first two are taken and 1 is returned; the third would push the quota below 1 and waits for
// the next call.
long RiverLinks::Assign(int process, long quota, long& assignedCells)
{
    lastAssignedBegin = cursor;
    auto take = [&](RiverLink& link) {
        quota -= link.cellCount;
        assignedCells += link.cellCount;
        link.owner = process;
        for (LinkCell& cell : link.GetCells()) cell.ownerRank = process;
        ++cursor;
    };
    // The first link is taken even when it exceeds the quota, so a link larger than every quota
    // still finds an owner: 12 cells against 10 give -2, raised to 1, and the loop below then
    // takes nothing more.
    if (cursor < links.size()) {
        take(links[cursor]);
        if (quota <= 0) quota = 1;
    }
    while (cursor < links.size() && quota - links[cursor].cellCount >= 1) take(links[cursor]);
    return quota;
}

void RiverLinks::Complete(double** regions)
{
    for (RiverLink& link : links) {
        int index = 0;
        for (LinkCell& cell : link.GetCells()) {
            // Has to be set before Broadcast, whose records carry regionRank and index to the
            // other processes.
            cell.regionRank = static_cast<int>(regions[cell.row][cell.col]);
            cell.index = index++;
        }
    }
}

void RiverLinks::Broadcast(const MemoryHandling& object, int rank)
{
    int count = rank == 0 ? static_cast<int>(links.size()) : 0;
    MPI_Bcast(&count, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (object.log) *object.log << "After broadcasting numLinks: " << count << " for instance: " << rank << "[end-entry]";

    std::vector<unsigned char> records;
    for (int k = 0; k < count; ++k) {
        int cells = rank == 0 ? links[k].cellCount : 0;
        // The size goes first because the receivers have to size the record buffer before the
        // cells arrive; 3 cells make 96 bytes.
        MPI_Bcast(&cells, 1, MPI_INT, 0, MPI_COMM_WORLD);
        records.assign(static_cast<std::size_t>(cells) * TransferRecordBytes, 0);
        if (rank == 0) {
            std::size_t offset = 0;
            for (const LinkCell& cell : links[k].GetCells()) {
                PackCell(cell, records.data() + offset);
                offset += TransferRecordBytes;
            }
        }
        MPI_Bcast(records.data(), static_cast<int>(records.size()), MPI_BYTE, 0, MPI_COMM_WORLD);
        if (rank == 0) continue;
        // AddCell counts the cells, so the count ends equal to the broadcast one.
        RiverLink& link = links.emplace_back(0, 0);
        for (int i = 0; i < cells; ++i) {
            const LinkCell cell = UnpackCell(records.data() + static_cast<std::size_t>(i) * TransferRecordBytes);
            link.AddCell(cell);
            // No link header is sent: id and owner come from the first cell, which works because
            // Assign writes the owner into every cell of a link.
            if (i == 0) {
                link.id = cell.linkId;
                link.owner = cell.ownerRank;
            }
        }
    }
    MPI_Barrier(MPI_COMM_WORLD);
}

void RiverLinks::BuildTables(int rank, int processCount)
{
    // Both tables are filled in one walk over links, whose order is the same everywhere, so the
    // cells rank 0 lists under owner 2 match, one by one, those rank 2 lists under region 0.
    LinkCellsByLinkOwner.clear();
    LinkCellsByRegionRank.assign(static_cast<std::size_t>(processCount), {});
    for (RiverLink& link : links)
        for (const LinkCell& cell : link.GetCells()) {
            if (cell.regionRank == rank) {
                // Grows only up to the highest owner met, so the table can have fewer lists than
                // there are processes, even none.
                if (LinkCellsByLinkOwner.size() <= static_cast<std::size_t>(link.owner))
                    LinkCellsByLinkOwner.resize(static_cast<std::size_t>(link.owner) + 1);
                LinkCellsByLinkOwner[link.owner].push_back(cell);
            }
            if (cell.ownerRank == rank && cell.regionRank >= 0 && cell.regionRank < processCount)
                LinkCellsByRegionRank[cell.regionRank].push_back(cell);
        }
    MPI_Barrier(MPI_COMM_WORLD);
}

double** ModelSettings::RiverLinkGridKeptWhole()
{
    // Standard grids listed before it are not read yet at this point: search past them.
    double** links = OptionalGrid("river_links", true);
    if (!links) return nullptr;

    // A second handle gives the search its own read position, so the outer ControlFile stays where
    // it was and is put back afterwards.
    FILE* file = std::fopen(ControlFileName.c_str(), "r");
    if (!file) Fatal("FATAL: Error opening " + ControlFileName, 28);
    FILE* const outer = ControlFile;
    ControlFile = file;
    long parameter = 0;
    bool found = false;
    try {
        found = FindSection("[unsatzon_model]", false);
        // Each pass overwrites parameter, so the fourth integer remains; the three before it are
        // read only to move on.
        for (int i = 0; found && i < 4; ++i) {
            if (!ScanInteger(file, parameter, "re-infiltration parameter in [unsatzon_model]"))
                ControlFileError("looking for re-infiltration parameter in [unsatzon_model]", "");
            if (i < 3) SkipRestOfLine(file);
        }
    } catch (...) {
        // Put back before the rethrow, or ControlFile would keep pointing at the closed file.
        ControlFile = outer;
        std::fclose(file);
        throw;
    }
    ControlFile = outer;
    if (std::fclose(file) != 0) Fatal("FATAL: error closing " + ControlFileName, 11);
    // Given to Collect, null makes every valid cell a regular one.
    return found && parameter >= 2 ? links : nullptr;
}
