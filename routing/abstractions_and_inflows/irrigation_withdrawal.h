#pragma once
// The river side of irrigation from surface water: what the cells received in a step is taken
// from the river's flow of the same step; what the flow cannot give is owed to the river and
// taken from the next steps' flow first, so that no water is made when the river carries less
// than the step before, when irrigation fixed its allowance.

// One withdrawal from the sub-interval flows S[1..nsub][slot] of a slot [in the slot's flow
// unit per step]. `want` is the water to take in that unit (this step's irrigation plus what is owed);
// each sub-interval gives at most what it holds, so no flow turns negative. Returns the water
// taken, the mean over the sub-intervals in the same unit; the rest (want - taken) stays owed.
double WithdrawFromSubIntervals(double** S, int slot, int nsub, double want);
