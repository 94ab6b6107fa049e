#pragma once
// The glacier runoff of one subbasin: ice, firn and snow melt of its glacier part through
// three single linear storages. Plain functions; water in mm per step.

// Outflow of a linear storage of constant k [steps] after a step with the input [mm]:
// previous * exp(-1/k) + (1 - exp(-1/k)) * input.
double GlacierStorageOutflow(double previousOutflow, double k, double input);

struct GlacierOutflows {
    double ice = 0.0, firn = 0.0, snow = 0.0;  // outflows, mm per step over the glacier part
};

// One step of a subbasin: the mean melts over the whole subbasin (non-glacier area counting 0)
// become depths over the glacier part by dividing by its share a; with a not above 0 every
// storage becomes 0. Returns the subbasin's glacier outflow as a depth over the whole subbasin
// before the area weighting of the statistic: (ice + firn + snow) * a.
double GlacierRunoffStep(GlacierOutflows& storages, double kIce, double kFirn, double kSnow,
                         double iceMelt, double firnMelt, double snowMelt, double a);

// The stored outflows of a subbasin whose glacier share changes from a to aNew: depths over the
// glacier part, they are scaled by a / aNew so that the water held stays. With no glacier share
// before they held no water and become 0; with none after they are left as they are.
void KeepGlacierStorageWater(GlacierOutflows& storages, double a, double aNew);

// The water the storages of a glacier part of share a hold, mm over the subbasin (what they would
// give off draining without input: a · outflow · q / (1 - q) each, q = exp(-1/k)); the storages
// become 0. For a subbasin whose glacier part is gone.
double ReleaseGlacierStorageWater(GlacierOutflows& storages, double a, double kIce, double kFirn, double kSnow);
