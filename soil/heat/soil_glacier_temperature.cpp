/*
 * Adds one offset to the whole profile: 100 m above the donor means 0.7 K colder.
 */
#include "soil/heat/soil_glacier_temperature.h"

void GlacierTemperatureProfile(int L, const double* donorT, double donorZ1, double cellZ1, double* T)
{
    const double shift = (donorZ1 - cellZ1) * GlacierProfileLapseRate;
    for (int k = 0; k <= L; ++k) T[k] = donorT[k] + shift;
}
