#pragma once
// Infiltration into the top of a soil column with a saturation flag after Green and Ampt
// (ponding time and infiltration capacity), as a plain function of explicit inputs. Every
// amount is in mm per water step; the column arrays as in soil_column.h.

struct SoilEntry;

struct InfiltrationResult {
    double infiltration;  // mm entering the soil
    double excess;        // mm not infiltrating
    double depth;         // m, depth of the wetting zone
};

// Infiltration of the inflow p [mm] in a water step of dt seconds. The wetting zone reaches
// the table (groundwaterDistance [m], negative below the surface) or, with clayLayer >= 1,
// the top of the clay layer, at most 1 m; its fillable pore volume bounds the infiltration.
// conductivityFactor scales the saturated conductivity of layer 1. saturated is the cell's
// flag (0 or 1): it becomes 1 once the surface saturates. d, z and theta indexed by layer.
InfiltrationResult Infiltration(const SoilEntry& soil, int clayLayer, double groundwaterDistance,
                                double conductivityFactor, const double* d, const double* z,
                                const double* theta, double p, double dt, double& saturated);
