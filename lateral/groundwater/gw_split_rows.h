#pragma once
// Rows that the process shares with other processes. Cells are dealt to the processes in
// row-major order, so a row may begin on one process and end on others; only the first and
// the last own row of a process can be shared. The solvers treat such a row as one row: the
// over-relaxation sweeps the parts from west to east, each part after the updated head west
// of it has arrived, and the line method solves the whole row on the owner of its first part
// (the others send their coefficients and receive their heads). Heads therefore do not depend
// on the split.
#include <mpi.h>

#include <vector>

#include "lateral/groundwater/gw_solvers.h"

// The split rows' own message space: a duplicate of MPI_COMM_WORLD made by every process
// together (before anything that may fail on one process alone) and freed with its owner,
// unless MPI has already been finalized.
class SplitRowsComm {
public:
    SplitRowsComm() = default;
    ~SplitRowsComm()
    {
        int finalized = 0;
        MPI_Finalized(&finalized);
        if (comm_ != MPI_COMM_NULL && !finalized) MPI_Comm_free(&comm_);
    }
    SplitRowsComm(const SplitRowsComm&) = delete;
    SplitRowsComm& operator=(const SplitRowsComm&) = delete;
    void Duplicate() { MPI_Comm_dup(MPI_COMM_WORLD, &comm_); }  // collective
    bool Made() const { return comm_ != MPI_COMM_NULL; }
    MPI_Comm Get() const { return comm_; }

private:
    MPI_Comm comm_ = MPI_COMM_NULL;
};

class GwSplitRows {
public:
    // A process without shared rows (one process, or every row whole).
    GwSplitRows() = default;
    // The shared rows among the own rows first..last, found from the owners of the cells.
    // comm carries the messages; every process of it must build its own object.
    GwSplitRows(const GwCellSelection& cells, int firstRow, int lastRow, MPI_Comm comm);

    // Shared rows in the order in which a sweep handles them: the last own row first (the
    // processes east of it wait for it), then the first.
    const std::vector<int>& Rows() const { return order_; }
    bool IsSplit(int r) const;

    // Over-relaxation: before sweeping row r, the updated head of the cell west of the first
    // own cell arrives from its owner; after, the last own cell's head goes east.
    void ReceiveWestHead(int r, double** heads) const;
    void SendEastHead(int r, double** heads) const;

    // Line method. A part that is not the first of its row sends its cells and later takes
    // its heads back; the owner of the first part receives the others' cells into row (indexed
    // by column), solves, and sends their heads back.
    bool SolvesRow(int r) const;  // this process owns the first part of row r
    void SendPart(int r, const LineCell* row) const;
    void ReceiveParts(int r, LineCell* row) const;
    void SendHeads(int r, const LineCell* row) const;
    // Posts the receive of the heads of the own part of row r into row; WaitHeads completes it.
    void PostHeads(int r, LineCell* row);
    void WaitHeads();

private:
    struct Part {
        int rank = -1;
        int first = 0, last = 0;  // columns of the part's cells
    };
    struct SplitRow {
        int row = 0;
        int westRank = -1, westColumn = 0;  // over-relaxation: the head to receive
        int eastRank = -1, eastColumn = 0;  // over-relaxation: the own head to send
        std::vector<Part> parts;            // the row's parts from west to east
        int own = 0;                        // index of the own part
    };
    const SplitRow* Find(int r) const;

    std::vector<SplitRow> rows_;
    std::vector<int> order_;
    MPI_Comm comm_ = MPI_COMM_NULL;
    std::vector<MPI_Request> pending_;
    std::vector<std::vector<double>> received_;  // heads of posted receives
    std::vector<std::pair<LineCell*, const SplitRow*>> targets_;
};
