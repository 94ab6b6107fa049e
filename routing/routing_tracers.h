#pragma once
// Decay of the radioactive tracers carried by discharge routing.

// Factors by which a radioactive tracer of half-life halfLife [days] keeps its concentration
// over a routing step of dtMinutes and over one of its subIntervals; both 0 for a half-life
// not above 0.
struct RoutingTracerDecay {
    double perStep = 0.0;
    double perSubInterval = 0.0;
};
RoutingTracerDecay DecayOfRoutedTracer(double halfLife, double dtMinutes, int subIntervals);
