#pragma once
// The block of one routing subbasin in the section "[routing_model]" of the storage content
// file: its layout (what is stored where) and its writing and reading.
#include <cstdio>
#include <string>
#include <vector>

class MemoryHandling;
struct RiverflowTableEntry;

// The states of the sub-channels of one channel: per sub-channel o and sub-interval k the
// outflows of its main-channel and flood-plain storages at o * (S + 2) + k, their tracer
// values t = 1..m at (t * (K + 2) + o) * (S + 2) + k, the flood-plain share of its last
// inflow and the end position of its register.
struct StoredSubChannels {
    int channel = 0;                     // number of the channel in its routing subbasin (label)
    int count = 0;                       // K
    int blockLength = 0;                 // register positions of one sub-channel
    double* mainOutflows = nullptr;
    double* floodOutflows = nullptr;
    double* mainConcentrations = nullptr;
    double* floodConcentrations = nullptr;
    double* floodPlainShares = nullptr;  // [1..K]
    int* endIndex = nullptr;             // [1..K]
};

// One group: the channel contents of every tracer at one subbasin (or inflow) slot, the
// sub-channels of the channel and the slot's river-table entry.
struct StoredGroup {
    int slot = 0;                        // g: subbasin index, or n + inflow number
    bool inflow = false;                 // an inflow: no line feed after each tracer's values
    std::vector<double*> contents;       // [t = 0..m], entries 1..valueCount
    int valueCount = 0;                  // S + E
    StoredSubChannels subChannels;
    RiverflowTableEntry* riverflow = nullptr;  // entry g, or none
};

// One stored reservoir: its volume and tracer concentrations.
struct StoredReservoir {
    double* volume = nullptr;          // m3
    double* concentrations = nullptr;  // [1..m]
};

struct StoredBlock {
    int code = 0;                  // c, the routing subbasin's code
    std::vector<int> tributaryCodes;  // codes of the "OL" channels
    int tracers = 0;               // m
    int subIntervals = 1;          // S
    std::vector<StoredGroup> groups;
    std::vector<StoredReservoir> reservoirs;
};

// Writes the block, values with 17 significant digits.
void WriteStoredBlock(std::FILE* file, const StoredBlock& block);

// Reads a block into the places of its layout. A block of another code, tracer, slot,
// channel or reservoir count, or with more or fewer values than the layout, or with a
// sub-channel's end position outside its register, ends through reporter with "FATAL: error
// reading ... in file <name> (position p)" and 71, p counting the labelled lines of the block
// up to the one where the mismatch shows. A sub-channel stored in the older layout (its total
// outflow and flood-plain share only) gets the total split by that share; its end position
// and tracer values stay as they are.
void ReadStoredBlock(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                     const StoredBlock& block);

// Reads lines until one holds "routing_model": false at the end of the file (a last line
// without line feed counts as the end).
bool FindRoutingSection(std::FILE* file);

// The irrigation water owed to the rivers, owed[1..n] [mm over the subbasin], after the blocks
// of the section: a labelled line, then the n values; nothing while nothing is owed.
void WriteOwedIrrigation(std::FILE* file, const double* owed, int n);

// Reads what WriteOwedIrrigation wrote, from the position after the last block. A file without
// that line (written before the water owed was kept, by a run without irrigation or while
// nothing was owed) leaves owed at 0. A missing or unreadable value ends through reporter with "FATAL: error reading
// irrigation water owed in file <name> (position p)" and 71, p the subbasin; a negative or
// infinite one with the range entry of the value readers and 71.
void ReadOwedIrrigation(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                        double* owed, int n);

// The irrigation water available from the rivers (rivers[t][1..n]) and the outlet reservoirs
// (reservoirs[t][1..n]) for the next step, t = 0 the water (mm over the subbasin), 1..m
// the tracers' concentrations: a labelled line each after the water owed, so that the first
// step after a warm start irrigates as the stored run's next step would. Every line is written,
// also when it holds nothing.
void WriteIrrigationAllowance(std::FILE* file, double* const* rivers, double* const* reservoirs, int m,
                              int n);

// Reads what WriteIrrigationAllowance wrote, each line searched from the position start (after
// the last block). A missing value ends as for the water owed; whether the water's lines were
// found (a file written before the water available was kept has none: everything stays 0).
bool ReadIrrigationAllowance(const MemoryHandling& reporter, std::FILE* file, const std::string& name,
                             long start, double** rivers, double** reservoirs, int m, int n);
