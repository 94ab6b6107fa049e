// Melt on the glacierized part of a cell.
#include "snow/glacier/glacier_cell.h"

namespace {

// Turns the temperature excess over the threshold of one cell and step into melt depths: first
// snow, then ice or firn reduced by that snow melt, and last the firn layers' loss. Methods 1 and
// 11 take a separate day-degree factor for each material, the others one melt factor plus a
// radiation term. No state is kept between calls; results leave through return values, references
// and the column passed in.
bool DegreeDayMethod(int method) { return method == 1 || method == 11; }

}  // namespace

double GlacierSnowMelt(const GlacierMeltParameters& p, double T, double R, double packBefore)
{
    if (T <= p.T0 || packBefore <= 0.0) return 0.0;
    if (DegreeDayMethod(p.method)) return p.DDFsnow * (T - p.T0) / p.stepsPerDay;
    return (p.MF / p.stepsPerDay + p.currentAsnow * R) * (T - p.T0);
}

void IceAndFirnMelt(const GlacierMeltParameters& p, double T, double R, double cellValue, bool firnLeft,
                    double debris, double snowMelt, double& ice, double& firn)
{
    ice = firn = 0.0;
    const double excess = T - p.T0;
    const double n = p.stepsPerDay;
    const double iceFactor = DegreeDayMethod(p.method) ? p.DDFice / n : p.MF / n + p.currentAice * R;
    const double firnFactor = DegreeDayMethod(p.method) ? p.DDFfirn / n : p.MF / n + p.currentAsnow * R;
    bool iceMelts, firnMelts;
    if (p.method == 1 || p.method == 2) {
        iceMelts = cellValue == 1.0;
        firnMelts = cellValue == 2.0;
    } else {
        iceMelts = !firnLeft;
        firnMelts = firnLeft;
    }
    if (iceMelts) ice = debris * p.debrisScaling * iceFactor * excess - snowMelt;
    if (firnMelts) firn = firnFactor * excess - snowMelt;
}

double MeltFirnColumn(double* column, int levels, double melt, double nodata)
{
    double left = melt > 0.0 ? melt : 0.0;
    double sum = 0.0;
    for (int k = 1; k <= levels; ++k) {
        if (column[k] == nodata) column[k] = 0.0;
        if (left > 0.0) {
            // With levels of 3 and 5 mm and 4 mm of melt, level 1 empties, 1 mm goes on and level
            // 2 keeps 4; level 0 becomes 4 and 0 is returned.
            if (column[k] >= left) {
                column[k] -= left;
                left = 0.0;
            } else {
                left -= column[k];
                column[k] = 0.0;
            }
        }
        sum += column[k];
    }
    column[0] = sum;
    return left;
}
