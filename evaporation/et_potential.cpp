// Potential evapotranspiration of a step: sun geometry, radiation and cloudiness of every
// computed cell, then Penman-Monteith over the vegetation layers, HAMON, WENDLING or HAUDE.
#include <algorithm>
#include <cmath>

#include <omp.h>

#include "evaporation/et_cell.h"
#include "evaporation/evapotranspiration_module.h"
#include "framework/calendar.h"
#include "framework/kelvo_error.h"
#include "framework/parallel_rows.h"
#include "framework/statistic_rows.h"
#include "setup/tables/multilayer_landuse.h"

namespace {
constexpr double Pi = 3.14159265359;
constexpr double MinimumPartFraction = 0.01;
}  // namespace

// Works in stages that build on each other: sun geometry, the mean sunshine for dark steps and the
// day's coefficients are set once, CellPass fills the grids, and statistics and outputs are taken
// from the filled grids. The order has to stay, because PotentialCell reads nightFlag, the cosines
// and SSDTemp as the earlier stages have left them.
void EvapotranspirationModule::PotentialETStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active) return;
    // The sun is placed by local time, so hour holds the shifted value until the cells are done;
    // the given hour is put back before the statistics are completed.
    hour = static_cast<long>(static_cast<double>(stepHour) + dataToLocalHours);
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    LogStep("pot. evaptranspir.", stepHour, stepDay, stepMonth, stepYear);
    dayOfYear = et::DayOfYear365(stepDay, stepMonth);

    const int L = layerCount;
    for (int k = 0; k <= L; ++k) {
        etpStatistics[k].stat->Reset();
        eipStatistics[k].stat->Reset();
    }
    potentialEvaporationStatistic.stat->Reset();
    radiationStatistic.stat->Reset();
    cloudinessStatistic.stat->Reset();

    DaylightFraction();
    PrepareSunGeometry();
    if (timeInterval < 720.0) PrepareSunshineState();
    // The day's place between the middles of the months, for the monthly tables below.
    const int m = static_cast<int>(std::clamp(month, 1L, 12L));
    const double days = calendar::MonthLength(m, year);
    const double d = static_cast<double>(day);
    if (timeInterval > 720.0 && parameters.method == 1) {
        const double* A = parameters.amplitude;
        // Early January reads A[0] and late December A[13], so the table needs an entry on each
        // side of the year.
        monthlyAmplitude = day > 15 ? Interpolate(16.0, A[m], days + 15.0, A[m + 1], d)
                                    : Interpolate(-15.5, A[m - 1], 15.0, A[m], d);
        annualTerm = parameters.a * std::cos(2.0 * Pi * dayOfYear / 365.0);
    }
    if (parameters.method == 2) {
        // The HAMON coefficient of the day, between those of the months: the same for every cell.
        const double* PEC = parameters.PEC;
        // In a month of 30 days the points are day 16 and day 46, or day -15 and day 15 in the
        // first half, so days 15 and 16 both give PEC[m] itself.
        hamonPEC = day > 15 ? Interpolate(16.0, PEC[m], days + 16.0, PEC[m + 1], d)
                            : Interpolate(-15.0, PEC[m - 1], 15.0, PEC[m], d);
    }

    CellPass();

    // With HRUs the results are copied from the master cells, which has to happen before the
    // statistics below read the grids.
    if (useHRUs) {
        std::vector<double**> grids;
        for (int k = 0; k <= L; ++k) {
            grids.push_back(potentialTranspiration[k].grid);
            grids.push_back(potentialInterception[k].grid);
        }
        grids.push_back(potentialEvaporation.grid);
        grids.push_back(correctedRadiation.grid);
        grids.push_back(cloudiness.grid);
        CopyFromMasters(grids);
    }
    std::vector<ZonalStatistic*> statistics{potentialEvaporationStatistic.stat.get(),
                                            radiationStatistic.stat.get(), cloudinessStatistic.stat.get()};
    for (int k = 0; k <= L; ++k) {
        statistics.push_back(etpStatistics[k].stat.get());
        statistics.push_back(eipStatistics[k].stat.get());
    }
    statistic_rows::ForEachRow(firstRow, lastRow, true, statistics, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!Own(r, c)) continue;
            const int z = ZoneIndex(r, c);
            if (parameters.method == 1)
                for (int k = 1; k <= L; ++k) {
                    const bool valid = LanduseValid(k, r, c);
                    etpStatistics[k].stat->AddValue(r, c, z, valid ? potentialTranspiration[k].grid[r][c] : 0.0, 1.0);
                    eipStatistics[k].stat->AddValue(r, c, z, valid ? potentialInterception[k].grid[r][c] : 0.0, 1.0);
                }
            etpStatistics[0].stat->AddValue(r, c, z, potentialTranspiration[0].grid[r][c], 1.0);
            eipStatistics[0].stat->AddValue(r, c, z, potentialInterception[0].grid[r][c], 1.0);
            potentialEvaporationStatistic.stat->AddValue(r, c, z, potentialEvaporation.grid[r][c], 1.0);
            radiationStatistic.stat->AddValue(r, c, z, correctedRadiation.grid[r][c], 1.0);
            cloudinessStatistic.stat->AddValue(r, c, z, cloudiness.grid[r][c], 1.0);
        }
    });

    hour = stepHour;
    for (int k = 0; k <= L; ++k) {
        etpStatistics[k].stat->CompleteStep(year, month, day, hour, 1);
        eipStatistics[k].stat->CompleteStep(year, month, day, hour, 1);
        OutputGrid(potentialTranspiration[k].index, 1, 0);
        OutputGrid(potentialInterception[k].index, 1, 0);
    }
    potentialEvaporationStatistic.stat->CompleteStep(year, month, day, hour, 1);
    OutputGrid(potentialEvaporation.index, 1, 0);
    radiationStatistic.stat->CompleteStep(year, month, day, hour, 1);
    cloudinessStatistic.stat->CompleteStep(year, month, day, hour, 1);
}

void EvapotranspirationModule::PrepareSunGeometry()
{
    const int method = parameters.method;
    // HAMON and HAUDE use no radiation, so they run as if at night: PotentialCell then skips the
    // radiation and reports G = 0 and a cloudiness of 0.5.
    if (method == 2 || method == 4) nightFlag = 1;
    // Has to be 0 before the returns below: PotentialCell computes clear-sky radiation only when
    // it is above 0, so cosines of an earlier step are not used.
    subIntervals = 0;
    if (method != 1 && method != 3) return;
    if (nightFlag || ((availability & 4) && (availability & 8))) return;
    const double dt = timeInterval;
    // At least one sub-interval in a lit step, however short the step.
    subIntervals = std::max(1, static_cast<int>(std::ceil(dt / 60.0 * litFraction - 0.001)));
    // The lit hours are split into parts of about one hour at most. A daily step with a lit
    // fraction of 0.5 gives ceil(12 - 0.001) = 12 parts of 1 h; the 0.001 keeps rounding noise
    // above 12 from adding a thirteenth.
    subIntervalHours = dt / 60.0 * litFraction / subIntervals;
    cosZenith.assign(static_cast<std::size_t>(subIntervals) + 1, 0.0);
    for (int i = 1; i <= subIntervals; ++i) {
        // The hour marks the end of the step, so its length is taken off first, and t is the
        // middle of the part: hour 12, a step of 60 minutes, full light and no shift give 12 - 1 +
        // 0.5 = 11.5.
        const double t = static_cast<double>(hour) + timeShift - dt / 60.0 + darkHoursBeforeSunrise +
                         (i - 0.5) * subIntervalHours;
        double azimuth = 0.0, elevationAngle = 0.0;
        SunPosition(day, static_cast<int>(month), azimuth, elevationAngle, latitude, longitude, t);
        cosZenith[i] = std::cos(pi / 2.0 - elevationAngle);
    }
    // Months count as 30.5 days, and the 10 days added put the peak of the cosine near 20
    // December, so a positive tau1 gives the highest transmissivity then.
    transmissivity = parameters.tau0 + parameters.tau1 * std::cos(2.0 * Pi * ((month - 1) * 30.5 + 10 + day) / 365.0);
}

// Keeps first a sum and then a mean in SSDTemp. The first lit step clears the sum, PotentialCell
// adds s in steps with daylight, and the first dark step divides by the number of lit steps and
// goes back to state 0, so later dark steps do not divide again. With 0.2, 0.6 and 0.7 over three
// steps the night gets 1.5 / 3 = 0.5.
void EvapotranspirationModule::PrepareSunshineState()
{
    const bool lit = litFraction > 0.05;
    auto eachComputed = [this](auto action) {
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
                if (Computed(r, c)) action(SSDTemp.grid[r][c]);
    };
    if (lit && daylightState == 0) {
        eachComputed([](double& v) { v = 0.0; });
        daylightState = 1;
        daylightSteps = 1;
    } else if (lit) {
        ++daylightSteps;
    } else if (daylightState == 1) {
        const int steps = daylightSteps;
        eachComputed([steps](double& v) { v = steps < 1 ? 0.5 : v / steps; });
        daylightState = 0;
    }
}

void EvapotranspirationModule::CellPass()
{
    // The rows can run in parallel since PotentialCell writes just its own cell and reads the
    // values of the step as fixed.
    parallel_rows::ForEachRow(firstRow, lastRow, true, [this](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) PotentialCell(r, c);
    });
}

void EvapotranspirationModule::PotentialCell(int r, int c)
{
    const int L = layerCount;
    if (!Computed(r, c)) {
        for (int k = 0; k <= L; ++k) {
            potentialTranspiration[k].grid[r][c] = nodata;
            potentialInterception[k].grid[r][c] = nodata;
        }
        return;
    }
    const EvapotranspirationSection& p = parameters;
    const double dt = timeInterval;
    const double T = temperature[r][c];
    double s = 0.0, B = 0.0, G = 0.0, Rns = 0.0, cloud = 0.5;
    if (nightFlag) {
        s = SSDTemp.grid[r][c];
    } else {
        et::RadiationInput in;
        in.haveRadiation = radiation != nullptr;
        in.radiation = radiation ? radiation[r][c] : 0.0;
        in.haveSunshine = sunshine != nullptr;
        in.sunshine = sunshine ? sunshine[r][c] : 0.0;
        in.haveCorrection = radiationCorrection != nullptr;
        in.correction = radiationCorrection ? radiationCorrection[r][c] : 1.0;
        in.limit = 1260.0 * dt / 60.0 * litFraction;
        in.x0 = p.x0;
        in.r = p.r;
        in.CS = p.CS;
        // A middle cosine of 0.017 is a sun about 1 degree above the horizon; at or below it R0
        // stays 0, and so do B and s unless sunshine is given.
        if (!(radiation && sunshine) && subIntervals > 0 && cosZenith[subIntervals / 2 + 1] > 0.017) {
            const double pressure = airPressure ? airPressure[r][c] : et::BarometricPressure(elevation[r][c], T);
            in.R0 = et::ClearSkyRadiation(cosZenith.data(), subIntervals, subIntervalHours, transmissivity, pressure);
        }
        const et::RadiationResult out = et::CellRadiation(in);
        s = out.s;
        B = out.B;
        G = out.G;
        cloud = out.cloudiness;
        // The corrected value replaces the input, so PenmanMonteithCell takes corrected net
        // radiation from the grid; a second call in the same step would apply the factor twice.
        if (radiation && radiationCorrection) radiation[r][c] = out.correctedInput;
        // The daily mean of relative sunshine serves the dark steps of sub-daily runs.
        if (dt < 720.0) SSDTemp.grid[r][c] += s;
        const double a = LakeCell(r, c) ? lake.Albedo_OpenWater : (albedo ? albedo[r][c] : 0.0);
        Rns = (1.0 - a) * G;
    }
    correctedRadiation.grid[r][c] = G;
    cloudiness.grid[r][c] = cloud;
    // Has to be cleared here because PenmanMonteithCell adds the soil evaporation of its layers to
    // it.
    potentialEvaporation.grid[r][c] = 0.0;
    realEvaporation.grid[r][c] = 0.0;
    snowEvaporation.grid[r][c] = 0.0;

    double ET = 0.0;
    switch (p.method) {
    case 1:
        PenmanMonteithCell(r, c, s, Rns, B);
        return;
    case 2:
        ET = et::HamonEvaporation(hamonPEC, litFraction, T, dt);
        break;
    case 3: {
        const double a = LakeCell(r, c) ? lake.Albedo_OpenWater : albedo[r][c];
        ET = et::WendlingEvaporation(G, a, p.fk, T, dt);
        break;
    }
    case 4: {
        const double es = et::HaudeSaturationVapourPressure(T);
        const double deficit = humidity ? 1.0 - humidity[r][c] : et::HaudeDeficitFromVapour(vapourPressure[r][c], es);
        ET = et::HaudeEvaporation(p.fh[std::clamp(static_cast<int>(month), 1, 12)], T, deficit, dt);
        break;
    }
    default:
        ET = potentialTranspiration[0].grid[r][c];
    }
    // WENDLING can turn negative below -22 degC, where the factor 22 + T changes sign.
    const double value = std::max(0.0, ET);
    potentialTranspiration[0].grid[r][c] = value;
    potentialInterception[0].grid[r][c] = value;
    realTranspiration[0].grid[r][c] = 0.0;
    realTranspiration[1].grid[r][c] = 0.0;
    potentialTranspiration[1].grid[r][c] = value;
    potentialInterception[1].grid[r][c] = value;
}

void EvapotranspirationModule::PenmanMonteithCell(int r, int c, double s, double Rns, double B)
{
    const EvapotranspirationSection& p = parameters;
    const int L = layerCount;
    const double z = elevation[r][c];
    if (timeInterval > 720.0) {
        const double scale = B * monthlyAmplitude * std::exp(-z / p.H);
        // Day and night values are moved apart by scale: with B = 0.5, an amplitude of 10 and z =
        // 0 it is 5, and fDay = 0.6 with annualTerm = 0.1 gives +3.5 by day and -1.5 by night. The
        // grids change in place, so a cell may be run just once per step.
        temperature[r][c] += (p.fDay + annualTerm) * scale;
        temperatureNight[r][c] -= (1.0 - p.fDay - annualTerm) * scale;
    }
    const double Tday = temperature[r][c];
    const double Tnight = temperatureNight[r][c];

    et::PenmanMonteithForcing forcing;
    forcing.u = windSpeed[r][c];
    forcing.dt = timeInterval;
    forcing.s = s;
    forcing.Rns = Rns;
    forcing.haveNetRadiation = netRadiation;
    forcing.Rn = netRadiation && radiation ? radiation[r][c] : 0.0;
    forcing.r0 = p.r[0];
    // Has to be called before each kernel call, as both parts share forcing. Relative humidity
    // becomes vapour pressure at the part's own temperature, while a given vapour pressure holds
    // for both parts.
    auto setPart = [&](int part, double T, double f) {
        forcing.part = part;
        forcing.T = T;
        forcing.f = f;
        forcing.p = airPressure ? airPressure[r][c] : et::BarometricPressure(z, T);
        forcing.e = vapourPressure ? vapourPressure[r][c] : humidity[r][c] * et::SaturationVapourPressure(T);
    };

    double kx = 0.3, cl = 10.0;
    if (L > 1 && landuse[0]) {
        // A cell without a multilayer entry keeps the single-layer canopy values.
        const double position = landuse[0][r][c];
        if (position >= 1.0 && position <= multilayerLanduseTable[0].code) {
            const MultilayerLanduseEntry& entry = multilayerLanduseTable[static_cast<int>(position)];
            kx = entry.k_extinct;
            cl = entry.LAI_scale;
        }
    }
    const bool lakeCell = LakeCell(r, c);

    double& pt0 = potentialTranspiration[0].grid[r][c];
    double& pi0 = potentialInterception[0].grid[r][c];
    double& pe = potentialEvaporation.grid[r][c];
    pt0 = pi0 = 0.0;
    realTranspiration[0].grid[r][c] = 0.0;
    // One carry serves the whole cell: layer 1 sets ra1 and the radiation left in each part, and
    // the deeper layers draw on them, so k has to rise from 1.
    et::PenmanMonteithCarry carry;
    double leafAreaAbove = 0.0;
    for (int k = 1; k <= L; ++k) {
        double& pt = potentialTranspiration[k].grid[r][c];
        double& pi = potentialInterception[k].grid[r][c];
        if (!LanduseValid(k, r, c)) {
            pt = pi = 0.0;
            continue;
        }
        if (k > 1) leafAreaAbove += leafAreaIndex[k - 1][r][c];
        et::PenmanMonteithLayer layer;
        layer.k = k;
        // k == L is tested first, so leafAreaIndex[k + 1] is not read beyond the last layer.
        layer.lowest = L == 1 || k == L || leafAreaIndex[k + 1][r][c] == nodata;
        layer.openWater = layer.lowest && lakeCell;
        layer.V = coverage[k][r][c];
        layer.LAI = leafAreaIndex[k][r][c];
        layer.rsc = canopyResistance[k][r][c];
        layer.rsi = interceptionResistance[k][r][c];
        layer.rss = soilResistance[r][c];
        layer.z0 = layer.openWater ? lake.z0_OpenWater : roughness[k][r][c];
        layer.kx = kx;
        layer.cl = cl;
        layer.leafAreaAbove = leafAreaAbove;
        et::PenmanMonteithResult dark, lit;
        if (darkFraction >= MinimumPartFraction) {
            setPart(0, Tnight, darkFraction);
            dark = et::CellLayerEvaporation(forcing, layer, carry);
        }
        if (litFraction >= MinimumPartFraction) {
            setPart(1, Tday, litFraction);
            lit = et::CellLayerEvaporation(forcing, layer, carry);
        }
        // The parts are added before the cut at 0, so a night value of -0.05 mm lowers a day value
        // of 0.30 mm to 0.25 mm.
        pt = std::max(0.0, dark.transpiration + lit.transpiration);
        pi = std::max(0.0, dark.interception + lit.interception);
        // No cut is needed here: the kernel keeps both the carried radiation and the vapour
        // deficit at 0 or more.
        pe += dark.soil + lit.soil;
        realTranspiration[k].grid[r][c] = 0.0;
        pt0 += pt;
        pi0 += pi;
    }
    // Layer 0: the layers' transpiration and the soil evaporation, counted once.
    pt0 += pe;
}
