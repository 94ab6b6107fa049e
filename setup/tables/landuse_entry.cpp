// Construction and plain accessors of a land-use table entry.
#include "setup/tables/landuse_entry.h"

#include <algorithm>

#include "framework/memory_handling.h"

namespace {

// Elements 1..3 of a coefficient list; zeros for an entry that has none (a table header).
void RoughnessCoefficients(const std::vector<double>& list, double& a, double& b, double& c)
{
    // Four elements are needed because element 0 is skipped, so a list of three also yields zeros.
    const bool present = list.size() >= 4;
    a = present ? list[1] : 0.0;
    b = present ? list[2] : 0.0;
    c = present ? list[3] : 0.0;
}

}  // namespace

FixPointDays::FixPointDays(int fixPointCount)
{
    // One more than the count, for element 0: 32 fix points need 33 elements and still fit the
    // local array, 33 need 34 and go to the heap. A negative count still leaves element 0.
    const int size = std::max(fixPointCount, 0) + 1;
    if (size <= LocalCapacity) {
        days = local;
    } else {
        heap.resize(static_cast<std::size_t>(size));
        days = heap.data();
    }
}

CellDay::CellDay(const LanduseEntry& entry, DiagnosticsLog* log, int dayOfYear, int layer, int row, int col,
                 double altitude)
    : log(log), dayOfYear(dayOfYear), layer(layer), row(row), col(col), altitude(altitude),
      corrected(entry.FixPointCount)
{
}

void LanduseEntry::Fail(DiagnosticsLog* log, const std::string& message, int code)
{
    MemoryHandling reporter;
    reporter.log = log;
    reporter.Fatal(message, code);
}

// Assigning a fresh entry also sets the borrowed cell grid pointers to null, so they must be
// attached again afterwards.
void LanduseEntry::InitWithCode(int newCode)
{
    *this = LanduseEntry();
    code = newCode;
}

int LanduseEntry::GetJulDay(int i) const
{
    // Element 0 can itself be negative (a last sample day of 350 gives -16), so a negative result
    // does not always mean a missing element.
    return i >= 0 && i <= FixPointCount && i < static_cast<int>(JulDays.size()) ? JulDays[i] : -1;
}

double LanduseEntry::GetAltitudeGradient(int i) const
{
    return i >= 0 && i <= FixPointCount && i < static_cast<int>(AltDep.size()) ? AltDep[i] : 0.0;
}

double LanduseEntry::GetForcingThreshold(int i) const
{
    const bool listed =
        i >= 0 && i <= FixPointCount && i < static_cast<int>(ForcingThreshold.size());
    return method == 5 && listed ? ForcingThreshold[i] : -1.0;
}

void LanduseEntry::GetSoilTillage(int& count, const int*& days) const
{
    count = SoilTillageCount;
    // The pointer refers to the entry's own list and holds only until that list is changed.
    // Elements 1..count are the days, after element 0.
    days = SoilTillage.empty() ? nullptr : SoilTillage.data();
}

void LanduseEntry::GetSR_rough_coeff1(double& a, double& b, double& c) const
{
    RoughnessCoefficients(SR_rough_coeff1, a, b, c);
}

void LanduseEntry::GetSR_rough_coeff2(double& a, double& b, double& c) const
{
    RoughnessCoefficients(SR_rough_coeff2, a, b, c);
}

void LanduseEntry::SetCellFixPointDays(double**** stacks, int levels)
{
    CellFixPointDays = stacks;
    CellFixPointLevels = levels;
}

void LanduseEntry::SetRoutingDefaults()
{
    // FixPointCount must be set before this call: 4 gives lists of 5 elements.
    const std::size_t perFixPoint = static_cast<std::size_t>(FixPointCount) + 1;
    SoilTillageCount = 0;
    // With a count of 0, this lone element 0 keeps the list non-empty, so GetSoilTillage still
    // gives a non-null pointer.
    SoilTillage.assign(1, -9999);
    SR_cultivation = 3;
    SR_CropDistX = 0.3;
    SR_CropDistY = 0.3;
    SR_K_ST = 10.0;
    SR_C_WR = 1.5;
    SR_rough_coeff1 = {0.0, 0.0198, 0.712, 0.142};
    SR_rough_coeff2 = SR_rough_coeff1;
    SR_StemDiameter.assign(perFixPoint, 0.01);
    SR_ResidCovrg.assign(perFixPoint, 0.01);
    NFactor.assign(perFixPoint, NotGiven);
}
