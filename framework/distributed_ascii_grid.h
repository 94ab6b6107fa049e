#pragma once
// The text of an ASCII grid file printed by every process of the run: rank 0, which holds
// the full-size grid, hands each process a block of rows and joins the lines they print, so
// that printing, most of the cost of a text grid, does not fall on rank 0 alone.
#include <string>

class ModelObject;

// Collective. grid is the full-size grid on rank 0 (not read elsewhere); with ownCellsOnly
// its cells outside each row's column range are first set to nodata. Returns the bytes of
// the file on rank 0 and an empty text on the other processes. The text equals the one rank
// 0 prints alone, which it does for a grid too large for the counts of one message.
std::string DistributedAsciiGridBytes(ModelObject& object, double** grid, bool ownCellsOnly);
