#pragma once
// The sun in one sub-interval of a step: how much of it is dark, when the sun is placed, and
// the clear-sky direct radiation on a horizontal-equivalent beam. Times in hours of local
// standard time; angles in radians.

// Sub-interval j (0..count-1) of a step of stepHours that ends at stepEnd: its start, centre
// and end.
struct SubInterval {
    double start, centre, end;
};
SubInterval NthSubInterval(double stepEnd, double stepHours, int count, int j);

// Dark parts of a sub-interval [start, end] of length hours = end - start.
struct Darkness {
    double beforeSunrise = 0.0;  // hours
    double afterSunset = 0.0;    // hours
    double fraction = 0.0;       // dark part of the sub-interval, 0..1
    bool night = false;          // the sub-interval counts as night
};
// sunrise and sunset in hours, reduced to [0, 24).
Darkness DarkPart(const SubInterval& interval, double sunrise, double sunset);

// The time at which the sun is placed: the middle of the sub-interval's lit part.
double SunTime(const SubInterval& interval, const Darkness& dark);

// Lowest sun elevation that gives direct radiation, radians.
constexpr double LowestSunElevation = 0.017;

// Clear-sky direct radiation [Wh/m2] of a beam perpendicular to the sun over hours with a
// lit fraction, from the solar constant 1367 W/m2 and the transmittance 0.86 over the
// air mass 0.9 / cz (cz the cosine of the zenith angle); 0 while the sun's elevation is
// at or below LowestSunElevation.
double ClearSkyDirectRadiation(double hours, double litFraction, double elevation, double cz);
