/*
 * Finds the border rows whose cells belong to several processes and moves heads and line cells
 * between the owners over MPI, with the row number as message tag. The constructor builds the list
 * of parts once, and the transfer methods look their row up in it. The single-head transfers do
 * nothing for a row that is not listed, while the methods that move whole parts use the lookup
 * unchecked and need a row for which IsSplit holds. Receives opened by PostHeads stay pending
 * until WaitHeads finishes them together.
 */
#include "lateral/groundwater/gw_split_rows.h"

#include <algorithm>

GwSplitRows::GwSplitRows(const GwCellSelection& cells, int firstRow, int lastRow, MPI_Comm comm) : comm_(comm)
{
    if (!cells.regions) return;
    for (int r = firstRow; r <= lastRow; ++r) {
        SplitRow split;
        split.row = r;
        // The row's parts: runs of cells of one owner, nodata cells between them ignored.
        for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
            if (!cells.ValidZone(r, c)) continue;
            const int owner = static_cast<int>(cells.regions[r][c]);
            // Owners 0, 0, nodata, 0, 1, 1 in columns 1..6 give the parts 1..4 and 5..6: the gap
            // lies inside the first part, so whole-part messages carry its cell too.
            if (split.parts.empty() || split.parts.back().rank != owner)
                split.parts.push_back(Part{owner, c, c});
            split.parts.back().last = c;
        }
        if (split.parts.size() < 2) continue;
        const auto own = std::find_if(split.parts.begin(), split.parts.end(),
                                      [&](const Part& p) { return p.rank == cells.rank; });
        if (own == split.parts.end()) continue;
        split.own = static_cast<int>(own - split.parts.begin());
        // The over-relaxation passes heads between touching parts only: across a gap of
        // cells outside the catchment no water flows.
        if (own != split.parts.begin() && cells.ValidZone(r, own->first - 1)) {
            // A valid cell just west of the own part must belong to the previous part, or it would
            // have joined this one. With parts 1..4 and 5..6, the eastern process receives into
            // column 4 and the western one sends its column 4.
            split.westRank = (own - 1)->rank;
            split.westColumn = own->first - 1;
        }
        if (own + 1 != split.parts.end() && cells.ValidZone(r, own->last + 1)) {
            split.eastRank = (own + 1)->rank;
            split.eastColumn = own->last;
        }
        rows_.push_back(split);
    }
    // With a single own row both entries are the same, and the search keeps it from being listed
    // twice.
    for (const int r : {lastRow, firstRow})
        if (IsSplit(r) && std::find(order_.begin(), order_.end(), r) == order_.end()) order_.push_back(r);
}

const GwSplitRows::SplitRow* GwSplitRows::Find(int r) const
{
    for (const SplitRow& split : rows_)
        if (split.row == r) return &split;
    return nullptr;
}

bool GwSplitRows::IsSplit(int r) const
{
    return Find(r) != nullptr;
}

void GwSplitRows::ReceiveWestHead(int r, double** heads) const
{
    const SplitRow* split = Find(r);
    // The rank stays -1 at the row's start and beside a gap. The sender tests the same gap, so no
    // blocking receive waits for a message that is not sent.
    if (split && split->westRank >= 0)
        MPI_Recv(&heads[r][split->westColumn], 1, MPI_DOUBLE, split->westRank, r, comm_, MPI_STATUS_IGNORE);
}

void GwSplitRows::SendEastHead(int r, double** heads) const
{
    const SplitRow* split = Find(r);
    if (split && split->eastRank >= 0)
        MPI_Send(&heads[r][split->eastColumn], 1, MPI_DOUBLE, split->eastRank, r, comm_);
}

bool GwSplitRows::SolvesRow(int r) const
{
    const SplitRow* split = Find(r);
    // Also false for a row that is not shared, so a caller needs IsSplit to tell the two cases
    // apart.
    return split && split->own == 0;
}

namespace {

int Bytes(int first, int last)
{
    return (last - first + 1) * static_cast<int>(sizeof(LineCell));
}

}  // namespace

void GwSplitRows::SendPart(int r, const LineCell* row) const
{
    const SplitRow* split = Find(r);
    const Part& own = split->parts[split->own];
    MPI_Send(row + own.first, Bytes(own.first, own.last), MPI_BYTE, split->parts[0].rank, r, comm_);
}

void GwSplitRows::ReceiveParts(int r, LineCell* row) const
{
    const SplitRow* split = Find(r);
    // Part 0 is the caller's own and already in row.
    for (std::size_t k = 1; k < split->parts.size(); ++k) {
        const Part& part = split->parts[k];
        MPI_Recv(row + part.first, Bytes(part.first, part.last), MPI_BYTE, part.rank, r, comm_,
                 MPI_STATUS_IGNORE);
    }
}

void GwSplitRows::SendHeads(int r, const LineCell* row) const
{
    const SplitRow* split = Find(r);
    std::vector<double> heads;
    for (std::size_t k = 1; k < split->parts.size(); ++k) {
        const Part& part = split->parts[k];
        // MPI_Send returns only once the buffer may be reused, so one vector serves the parts in
        // turn.
        heads.clear();
        for (int c = part.first; c <= part.last; ++c) heads.push_back(row[c].head);
        MPI_Send(heads.data(), static_cast<int>(heads.size()), MPI_DOUBLE, part.rank, r, comm_);
    }
}

void GwSplitRows::PostHeads(int r, LineCell* row)
{
    const SplitRow* split = Find(r);
    const Part& own = split->parts[split->own];
    // Growing received_ moves the inner vectors but not their data, so buffers given to earlier
    // MPI_Irecv calls keep their addresses. The row pointer stored next must stay valid until
    // WaitHeads.
    received_.emplace_back(static_cast<std::size_t>(own.last - own.first + 1));
    targets_.emplace_back(row, split);
    pending_.emplace_back();
    MPI_Irecv(received_.back().data(), static_cast<int>(received_.back().size()), MPI_DOUBLE,
              split->parts[0].rank, r, comm_, &pending_.back());
}

void GwSplitRows::WaitHeads()
{
    if (pending_.empty()) return;
    MPI_Waitall(static_cast<int>(pending_.size()), pending_.data(), MPI_STATUSES_IGNORE);
    for (std::size_t k = 0; k < targets_.size(); ++k) {
        LineCell* row = targets_[k].first;
        const Part& own = targets_[k].second->parts[targets_[k].second->own];
        for (int c = own.first; c <= own.last; ++c) row[c].head = received_[k][c - own.first];
    }
    // Without clearing, the next WaitHeads would copy these heads again.
    pending_.clear();
    received_.clear();
    targets_.clear();
}
