// The glacier runoff of one subbasin through its three linear storages.
#include "snow/glacier/glacier_runoff.h"

#include <cmath>

double GlacierStorageOutflow(double previousOutflow, double k, double input)
{
    const double recession = std::exp(-1.0 / k);
    return previousOutflow * recession + (1.0 - recession) * input;
}

double GlacierRunoffStep(GlacierOutflows& s, double kIce, double kFirn, double kSnow, double iceMelt,
                         double firnMelt, double snowMelt, double a)
{
    if (!(a > 0.0)) {
        s = GlacierOutflows{};
        return 0.0;
    }
    s.ice = GlacierStorageOutflow(s.ice, kIce, iceMelt / a);
    s.firn = GlacierStorageOutflow(s.firn, kFirn, firnMelt / a);
    s.snow = GlacierStorageOutflow(s.snow, kSnow, snowMelt / a);
    return (s.ice + s.firn + s.snow) * a;
}

double ReleaseGlacierStorageWater(GlacierOutflows& s, double a, double kIce, double kFirn, double kSnow)
{
    const auto held = [](double outflow, double k) {
        const double q = std::exp(-1.0 / k);
        return outflow * q / (1.0 - q);
    };
    const double water = a > 0.0 ? a * (held(s.ice, kIce) + held(s.firn, kFirn) + held(s.snow, kSnow)) : 0.0;
    s = GlacierOutflows{};
    return water;
}

void KeepGlacierStorageWater(GlacierOutflows& s, double a, double aNew)
{
    // Without a glacier part the stored outflows (the initial ones of the control file) held no
    // water: a first glacier part starts empty.
    if (!(a > 0.0) && aNew > 0.0) {
        s = GlacierOutflows{};
        return;
    }
    if (!(a > 0.0) || !(aNew > 0.0) || a == aNew) return;
    const double scale = a / aNew;
    s.ice *= scale;
    s.firn *= scale;
    s.snow *= scale;
}
