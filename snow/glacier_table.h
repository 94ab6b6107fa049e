#pragma once
#include <vector>

// The glacier share of one subbasin: whether a cell of it is glacierized and the sums of the
// glacier fractions and of the non-glacier fractions of its cells. hasGlacier is a byte (not
// a C++ bool) so that the record travels between processes as it stands.
struct GlacierSubbasinRecord {
    char hasGlacier = 0;
    double glacierFractionSum = 0.0;
    double otherFractionSum = 0.0;
};

// One cell of a subbasin with glacier fraction f: a fraction above 1 counts 1 and marks the
// subbasin without adding to the other sum, a fraction below 0 (nodata included) counts 0 and
// 1 into the other sum, any other adds f and 1 - f and marks the subbasin when above 0.
void AddGlacierCell(GlacierSubbasinRecord& record, double f);

// Sends rank 0's records to every process (records of the same count on all; collective).
void BroadcastGlacierSubbasins(std::vector<GlacierSubbasinRecord>& records);
