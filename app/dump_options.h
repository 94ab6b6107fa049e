#pragma once

class MemoryHandling;

// The dump options of the command line, handed to the unsaturated zone, snow and surface
// routing: a dump file of the internal state is written when a state leaves its range.
struct DumpOptions {
    bool dumpMode = false;         // "-dumpmode[:n]"
    bool closeAfterDump = false;   // "-closeAfterDump": stop after the first dump
    bool repairAfterDump = false;  // "-repairAfterDump": repair the state and go on
    long maxDumpFiles = 0;         // n of "-dumpmode:n"; 0 for no limit
};

// Reads arguments 1..argc-1, each by substring, a later "-dumpmode:n" replacing the maximum.
// A "-dumpmode:" whose text after the first ":" begins with no decimal number, or with one out
// of range, fails with 1061 naming the argument. Logs through reporter.
DumpOptions ReadDumpOptions(const MemoryHandling& reporter, int argc, char** argv);
