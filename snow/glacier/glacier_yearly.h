#pragma once
// The yearly change of a glacier cell's snow: the snow above the largest pack a cell keeps
// moves to the glacier part, and the glacier part's snow becomes the youngest firn layer.
// Plain functions; water in mm.

// Whether the step stamped with the hour is the last of its day: steps of a day or longer
// always are; shorter ones when hour + (interval [min] + time shift [h]) / 60 > 24.001.
bool LastStepOfDay(double hour, double intervalMinutes, double shiftHours);

// The snow pack of a cell: its plain part and its glacier part (each total, liquid, solid).
struct CellSnowPacks {
    double& T;
    double& L;
    double& S;
    double* TG;  // null when the glacier part keeps no pack
    double* LG;
    double* SG;
};

// Moves the snow above maxPack of the plain part (share 1 - K) onto the glacier part (share
// K, 0 < K), liquid and solid in their proportion, keeping (1 - K) T + K TG. Returns the
// depth e taken from the plain part (0 when T is not above maxPack or the glacier part keeps
// no pack).
double MoveExcessSnowToGlacier(CellSnowPacks packs, double K, double maxPack);

// Ages a firn column of levels 1..levels (level 0 the sum): every layer moves one level down,
// the oldest is dropped, fresh becomes level 1. Returns the new sum, also in level 0. With no
// level the column is level 0 alone and takes fresh.
double AgeFirnColumn(double* column, int levels, double fresh);

// A firn column that starts with fresh in level 1 and nothing below; returns fresh.
double NewFirnColumn(double* column, int levels, double fresh);

// Carries the snow and firn water of a cell over the change of its glacier share from K to
// Knew at the yearly update (both taken clamped to 0..1), each piece of the cell keeping its
// water: area that becomes glacier brings its snow into the youngest firn layer, area that stops
// being glacier brings the snow and firn of its glacier part into the snow of the rest of the
// cell as solid snow. (1 - K) T + K (TG + firn) stays as it was. The firn column holds levels
// 1..levels with their sum in level 0 (with no level, level 0 alone); a negative level (nodata)
// holds no firn. Returns false, changing nothing, when the clamped shares are equal.
bool CarryWaterOverShareChange(CellSnowPacks packs, double* firn, int levels, double K, double Knew);
