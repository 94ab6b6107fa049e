// The evapotranspiration module: construction from its section, its input grids, the grids
// and statistics it owns, the hand-overs of start-up and the end of the run.
#include "evaporation/evapotranspiration_module.h"

#include <cmath>
#include <exception>
#include <iomanip>

#include <mpi.h>

#include "evaporation/et_cell.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/output_names.h"
#include "framework/rank_zero.h"
#include "setup/hru_entry.h"
#include "setup/tables/multilayer_landuse.h"

namespace {
// The highest entry that RegisterOwnGrid may hand out; its search runs from 1 up to and including
// it.
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999

// Gives the part of the title that tells the method in the potential transpiration statistics.
const char* MethodPrefix(int method)
{
    switch (method) {
    case 1: return "(Penman/Monteith)_";
    case 2: return "(HAMON)_";
    case 3: return "(WENDLING)_";
    case 4: return "(HAUDE)_";
    default: return "(unknown_method)_";
    }
}
}  // namespace

// The base reads the interval of the section first. The rest is built only if that succeeded and
// the module is active; a failure on the way ends up in errorCode.
EvapotranspirationModule::EvapotranspirationModule(int& errorCode, DiagnosticsLog* diagnostics,
                                                   StatisticRegistry* registry, int registryCapacity,
                                                   const std::string& sectionName,
                                                   const SubModelSettings& settings)
    : SubModel(errorCode, diagnostics, sectionName, settings, 0, true),
      dataToLocalHours(settings.dataToLocalHours)
{
    if (ModuleName.empty()) ModuleName = sectionName;
    if (errorCode != 0 || active == 0) return;
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity); });
    // Releases what was built before the failure. DeleteModule also clears active, so the
    // destructor does not do it a second time.
    if (errorCode != 0) DeleteModule();
}

EvapotranspirationModule::~EvapotranspirationModule()
{
    // Grids and statistics are released once, by DeleteModule or here.
    if (active != 0) DeleteModule();
}

// The order matters: the section gives the method and the names, LinkInputs needs the method and
// the layer count, and the own grids and statistics need the names. Missing inputs are thus
// reported before any own grid is created.
void EvapotranspirationModule::Construct(StatisticRegistry* registry, int registryCapacity)
{
    if (log) *log << "DEBUG: evapotranspiration module (etpetr): reading its section" << "[end-entry]";
    // The number of layers is taken from the first entry of the land use table; without a table,
    // or with a first code of 0 or less, there is one layer.
    layerCount = multilayerLanduseTable && multilayerLanduseTable[0].code > 0
                     ? multilayerLanduseTable[1].LanduseLayerCount
                     : 1;
    ReadEvapotranspirationSection(*this, layerCount, timeInterval, parameters);
    CloseControlFile();
    LinkInputs();
    RegisterOwnGrids();
    MakeStatistics(registry, registryCapacity);
    glacier = OptionalGrid("GlacierizedCells");
    // The second name is tried only when the first grid does not exist; glacier may stay null.
    if (!glacier) glacier = OptionalGrid("ice_firn");
    useHRUs = SpinUpSwitch != 0 && HRUList;
    if (useHRUs) {
        if (!HydrologicResponseUnits) HydrologicResponseUnits = OptionalGrid("HydrologicResponseUnits");
        if (!MasterHydrologicResponseUnits)
            MasterHydrologicResponseUnits = OptionalGrid("MasterHydrologicResponseUnits");
        // Response units need the list and both grids; if one is missing the module goes on
        // without them.
        useHRUs = HydrologicResponseUnits && MasterHydrologicResponseUnits;
        if (useHRUs) {
            // The check comes first, so that no unit index outside the list reaches
            // ResponseUnitsOf.
            CheckResponseUnits();
            responseUnits = ResponseUnitsOf(*HRUList, HydrologicResponseUnits, MasterHydrologicResponseUnits);
        }
    }
}

// Works in two passes: first it notes in availability which inputs exist and stops if a needed
// group is missing, then it links the grids that the method uses. Pointers the method does not
// need stay null.
void EvapotranspirationModule::LinkInputs()
{
    const int method = parameters.method;
    auto found = [this](const char* id) { return FindGrid(id, false) != 0; };
    // One bit per input: 1 air pressure, 2 landuse0, 4 net or global radiation, 8 sunshine
    // duration, 16 wind speed, 32 humidity, 64 vapour pressure, 128 temperature. A mask tests a
    // group, so 12 = 4 + 8 stands for radiation or sunshine and 96 = 32 + 64 for either humidity
    // input.
    availability = 0;
    if (method == 1) {
        if (found("air_pressure")) availability |= 1;
        if (found("landuse0")) availability |= 2;
        if (found("wind_speed")) availability |= 16;
        if (found("air_humidity")) availability |= 32;
        if (found("vapor_pressure")) availability |= 64;
    }
    if (method == 4) {
        if (found("air_humidity_14")) availability |= 32;
        if (found("vapor_pressure_14")) availability |= 64;
    }
    if (method == 1 || method == 3) {
        // Net radiation goes before global radiation; the flag decides further down which of the
        // two grids is linked, as both share bit 4.
        netRadiation = found("net_radiation");
        if (netRadiation || found("global_radiation")) availability |= 4;
        if (found("sunshine_duration")) availability |= 8;
    }
    // One input of the group is enough: with sunshine alone availability & 12 gives 8, and the
    // check passes. Methods 2 and 4 use neither.
    if (!(availability & 12) && method != 2 && method != 4)
        Fatal("FATAL: --------------------------- ERROR ----------------------------------------\n"
              "Evapotranspiration requires at least one of the following entities\n"
              "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
              "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n"
              "-------------------------------------------------------------------\n",
              46);
    if (!(availability & 96) && (method == 1 || method == 4))
        Fatal("FATAL: ---------------------------- ERROR ---------------------------------------\n"
              "Evapotranspiration requires at least one of the following entities\n"
              "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n"
              "-------------------------------------------------------------------\n",
              46);
    // Method 4 works with the values of 14 h, so it has its own temperature grid, just as it has
    // its own humidity grids.
    if (method == 4) {
        temperature = RequiredGrid("temperature_14");
    } else {
        temperature = gridMemory[RequireOneOf3Grids("corr_temperature", "temperature", "temperature")].grid;
    }
    // Can be set without a test, because the temperature was required just above.
    availability |= 128;
    elevation = RequiredGrid("[elevation_model]");

    const int L = layerCount;
    // Index 0 holds the grid without a number, and the layers start at 1, so the vectors have L +
    // 1 entries.
    landuse.assign(L + 1, nullptr);
    landuse[0] = OptionalGrid("landuse");
    for (int k = 1; k <= L; ++k) {
        landuse[k] = OptionalGrid(("landuse" + std::to_string(k)).c_str());
        // With a single layer the unnumbered grid stands in for a missing "landuse1". With several
        // layers a missing one stays null.
        if (!landuse[k] && L == 1) landuse[k] = landuse[0];
    }
    // Has one entry more than the other layer vectors; entries 0 and L + 1 are not linked here and
    // stay null.
    leafAreaIndex.assign(L + 2, nullptr);
    rootDepth.assign(L + 1, nullptr);
    coverage.assign(L + 1, nullptr);
    canopyResistance.assign(L + 1, nullptr);
    interceptionResistance.assign(L + 1, nullptr);
    roughness.assign(L + 1, nullptr);
    if (method == 1) {
        windSpeed = RequiredGrid("wind_speed");
        for (int k = 1; k <= L; ++k) {
            const std::string n = std::to_string(k);
            leafAreaIndex[k] = RequiredGrid(("leaf_area_index" + n).c_str());
            rootDepth[k] = RequiredGrid(("root_depth" + n).c_str());
            coverage[k] = RequiredGrid(("vegetation_coverage_degree" + n).c_str());
            canopyResistance[k] = RequiredGrid(("SurfaceCanopyResistance" + n).c_str());
            interceptionResistance[k] = RequiredGrid(("SurfaceIntercepResistance" + n).c_str());
            roughness[k] = RequiredGrid(("RoughnessLength" + n).c_str());
        }
        soilResistance = RequiredGrid("SurfaceEvaporationResistance");
    }
    if (method == 1 || method == 3) albedo = RequiredGrid("albedo");
    // Only daily Penman-Monteith steps tell day from night. Otherwise both pointers lead to the
    // same grid, so code that reads the night temperature needs no special case.
    temperatureNight = method == 1 && timeInterval > 720.0 ? RequiredGrid("temperature_night") : temperature;
    // From here on the bits decide: a grid is required only if the first pass has found it, so
    // these calls link and do not add new demands.
    if (availability & 4) radiation = RequiredGrid(netRadiation ? "net_radiation" : "global_radiation");
    if (availability & 8) sunshine = RequiredGrid("sunshine_duration");
    if (availability & 64) vapourPressure = RequiredGrid(method == 4 ? "vapor_pressure_14" : "vapor_pressure");
    if (availability & 32) humidity = RequiredGrid(method == 4 ? "air_humidity_14" : "air_humidity");
    if (availability & 1) airPressure = RequiredGrid("air_pressure");
}

// Allocates a grid, fills it and enters it in the first free place of the grid table. The caller
// keeps the returned record, because FreeOwnGrid needs its index and row range.
EvapotranspirationModule::OwnedGrid EvapotranspirationModule::RegisterOwnGrid(
    const std::string& identifier, const std::string& fileName, int writeCode, double initial,
    bool fullOnRankZero, const char* fullMessage)
{
    int index = 1;
    while (index <= LastGridEntry && gridMemory[index].identifier) ++index;
    if (index > LastGridEntry)
        Fatal(fullMessage ? fullMessage : "FATAL: no free grid in memory,(max. 1000)!", 12);
    OwnedGrid owned;
    // A full grid has all rows on rank 0, while the other processes hold only their own rows. The
    // row range is stored because the memory must be freed with the same bounds.
    const bool full = fullOnRankZero && mpiRank == 0;
    owned.first = full ? 1 : firstRow;
    owned.last = full ? nrows : lastRow;
    owned.grid = matrix(owned.first, owned.last, 1, ncols, nrows);
    // All cells start as nodata, and only the cells this process owns then get the initial value,
    // so cells outside the area stay marked.
    for (long r = owned.first; r <= owned.last; ++r)
        for (int c = 1; c <= ncols; ++c) owned.grid[r][c] = nodata;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            if (Own(r, c)) owned.grid[r][c] = initial;
    RegisterGrid(index, fileName.c_str(), owned.grid, nullptr, 1, identifier.c_str(), writeCode,
                 owned.first, owned.last);
    owned.index = index;
    return owned;
}

// Creates one grid per layer for each of the three layered quantities, with index 0 for the whole
// cell, and then the single grids. Layer 0 uses the file name of the section as it is; the names
// of the other layers are derived from it.
void EvapotranspirationModule::RegisterOwnGrids()
{
    const EvapotranspirationSection& p = parameters;
    const int L = layerCount;
    potentialTranspiration.resize(L + 1);
    realTranspiration.resize(L + 1);
    potentialInterception.resize(L + 1);
    for (int k = 0; k <= L; ++k) {
        const std::string n = std::to_string(k);
        auto name = [k](const std::string& layer0) { return k == 0 ? layer0 : output_names::LayerFileName(layer0, k); };
        potentialTranspiration[k] = RegisterOwnGrid("pot_transpiration" + n, name(p.etpGrid), p.etpWriteCode,
                                                    0.0, false, "FATAL: no free grid left1000");
        // The only grid that is kept in full on rank 0.
        realTranspiration[k] = RegisterOwnGrid("real_transpiration" + n, name(p.etrGrid), p.etrWriteCode, 0.0,
                                               true, "FATAL: no free grid left of 1000!\n");
        potentialInterception[k] = RegisterOwnGrid("potential_InterceptionEvap" + n, name(p.eipGrid),
                                                   p.eipWriteCode, 0.0, false,
                                                   "FATAL: no free ghrid left of 1000!\n");
    }
    potentialEvaporation = RegisterOwnGrid("potential_evaporation", p.evapGrid, p.evapWriteCode, 0.0, false, nullptr);
    realEvaporation = RegisterOwnGrid("real_evaporation", p.evaporationRealGrid, p.evaporationRealWriteCode, 0.0,
                                      false, nullptr);
    snowEvaporation = RegisterOwnGrid("snow_evaporation", p.snowGrid, p.snowWriteCode, 0.0, false, nullptr);
    correctedRadiation = RegisterOwnGrid("AspectCorrectedGlobalRadiation", "correctedradiation", 0, 0.0, false, nullptr);
    cloudiness = RegisterOwnGrid("cloudiness", "cloudiness", 0, 0.0, false, nullptr);
    // Starts at 0.5, unlike the other own grids, which start at 0.
    SSDTemp = RegisterOwnGrid("SSDTemp", "SSDTemp", 0, 0.5, false, nullptr);
}

void EvapotranspirationModule::MakeStatistic(Statistic& statistic, const std::string& fileName, int code,
                                             int precision, const std::string& title,
                                             const std::string& moduleName, StatisticRegistry* registry,
                                             int registryCapacity)
{
    // The zone records are stored beside the statistic that was made with them; DeleteModule
    // releases the statistic before its zones.
    statistic.stat = MakeZoneStatistic(statistic.zones, zoneTable, zoneCount, fileName, code, precision, title.c_str(),
                                       moduleName.c_str(), registry, registryCapacity);
}

void EvapotranspirationModule::MakeStatistics(StatisticRegistry* registry, int capacity)
{
    const EvapotranspirationSection& p = parameters;
    const int L = layerCount;
    // The lists get their full size before the loop, so that a statistic is not moved once it has
    // been made.
    etpStatistics.resize(L + 1);
    etrStatistics.resize(L + 1);
    eipStatistics.resize(L + 1);
    for (int k = 0; k <= L; ++k) {
        const std::string n = std::to_string(k);
        auto name = [k](const std::string& layer0) { return k == 0 ? layer0 : output_names::LayerFileName(layer0, k); };
        MakeStatistic(etpStatistics[k], name(p.etpStat), p.etpStatCode, 5,
                      "pot_transpiration" + n + MethodPrefix(p.method), ModuleName, registry, capacity);
        // Layer 0 is the sum of all parts, not a transpiration, and gets its own title;
        // TotalRealET fills it with the total.
        MakeStatistic(etrStatistics[k], name(p.etrStat), p.etrStatCode, 5,
                      k == 0 ? "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_"
                             : "real_transpiration" + n,
                      ModuleName, registry, capacity);
        MakeStatistic(eipStatistics[k], name(p.eipStat), p.eipStatCode, 5, "potential_InterceptionEvap" + n,
                      ModuleName, registry, capacity);
    }
    MakeStatistic(potentialEvaporationStatistic, p.evapStat, p.evapStatCode, 5, "potential_evaporation", "",
                  registry, capacity);
    MakeStatistic(realEvaporationStatistic, p.evaporationRealStat, p.evaporationRealStatCode, 5,
                  "real_evaporation", "", registry, capacity);
    MakeStatistic(snowEvaporationStatistic, p.snowStat, p.snowStatCode, 5, "snow_evaporation", "", registry,
                  capacity);
    MakeStatistic(radiationStatistic, p.rgexStat, p.rgexStatCode, 2, "Global_Radiation_corrected_by_Exposition_",
                  ModuleName, registry, capacity);
    MakeStatistic(cloudinessStatistic, p.cloudinessStat, p.cloudinessStatCode, 2, "cloudiness", ModuleName,
                  registry, capacity);
}

// Finds the first bad cell of each process, then agrees on the first of all. All processes have to
// call it, because the reductions are collective.
void EvapotranspirationModule::CheckResponseUnits()
{
    // The first cell (in row-major order over all processes) whose unit index lies outside
    // the list; every process reports it, so that all stop together.
    const double units = static_cast<double>(HRUList->size()) - 1.0;
    // A row behind the last one means that nothing was found; the outer loop stops as soon as a
    // real row is entered.
    long bad[2] = {nrows + 1L, 0};
    double badValue = 0.0;
    for (int r = firstRow; r <= lastRow && bad[0] > nrows; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            // Only own cells without a value in the master grid are checked.
            if (!Own(r, c) || MasterHydrologicResponseUnits[r][c] != nodata) continue;
            const double index = HydrologicResponseUnits[r][c];
            // Written as a negated range test so that an index that is not a number is caught too.
            if (!(index >= 1.0 && index <= units)) {
                bad[0] = r, bad[1] = c, badValue = index;
                break;
            }
        }
    // Packs row and column into one number that keeps row-major order, as a column is always below
    // ncols + 1. With 10 columns, row 3 and column 5 give 3 * 11 + 5 = 38; 38 / 11 and 38 % 11
    // give them back.
    long key = bad[0] * (ncols + 1L) + bad[1], first = key;
    MPI_Allreduce(&key, &first, 1, MPI_LONG, MPI_MIN, MPI_COMM_WORLD);
    // The largest key of a real cell is the limit: with 4 rows and 10 columns it is 54, while
    // "nothing found" gives 55. As first is the same everywhere, all processes return here or none
    // does, and none is left waiting in the next reduction.
    if (first > static_cast<long>(nrows) * (ncols + 1L) + ncols) return;
    // Only the process that owns the reported cell offers its index; the others offer the smallest
    // value, so the maximum carries the index to all of them.
    double value = first == key ? badValue : -HUGE_VAL, shared = value;
    MPI_Allreduce(&value, &shared, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    Fatal("FATAL: response unit index " + LogNumber(shared) + " of the cell in row " +
              std::to_string(first / (ncols + 1L)) + ", column " + std::to_string(first % (ncols + 1L)) +
              " lies outside the list of " + std::to_string(HRUList->size() - 1) + " response units",
          OtherFailure);
}

// False as long as one of the two grids is not linked, so callers need no null check of their own.
bool EvapotranspirationModule::LakeCell(int r, int c) const
{
    return lakeCodes && ponding && lakeCodes[r][c] > 0.0 && ponding[r][c] > 0.0;
}

bool EvapotranspirationModule::LogThisStep(long stepHour) const
{
    // Thins out the log: with a divisor of 24 and a time shift of 1 only hour 23 is logged, since
    // 24 % 24 = 0. A divisor of 1 logs each step.
    return stepDivisor == 1 || (stepHour + static_cast<long>(timeShift)) % stepDivisor == 0;
}

void EvapotranspirationModule::LogStep(const char* phase, long stepHour, long stepDay, long stepMonth,
                                       long stepYear)
{
    if (log && LogThisStep(stepHour))
        log->FileOnly() << std::setw(20) << phase << " " << stepDay << "." << stepMonth << "." << stepYear << " " << stepHour
             << ". h " << "(time of meteo data)" << "[end-entry]";
}

int EvapotranspirationModule::SolveQuadratic(double& x1, double& x2, double p, double q)
{
    return et::SolveQuadratic(x1, x2, p, q);
}

double EvapotranspirationModule::SaturationVapourPressure(double T) { return et::SaturationVapourPressure(T); }

void EvapotranspirationModule::SetSnowStorageGrid(double** grid)
{
    // Keeps the pointer to the grid of the snow model, which SnowEvaporationStep both reads and
    // reduces. With null that step does nothing.
    if (active) snowStorage = grid;
}

void EvapotranspirationModule::SetRadiationCorrectionGrid(double** grid)
{
    if (active) radiationCorrection = grid;
}

// Decides in SnowEvaporationStep whether this module takes the snow or only clears the potentials.
void EvapotranspirationModule::SetSnowMethod(int method) { snowMethod = method; }

// Nothing is done within sub-steps; the totals are formed once, in EndTimeStep.
void EvapotranspirationModule::RunSubStep(long, long, long, long) {}

void EvapotranspirationModule::FlushStatistics()
{
    if (!active) return;
    auto flush = [](Statistic& s) {
        if (s.stat) s.stat->WriteBuffer();
    };
    // The second bound covers lists that are shorter than layerCount asks for; the three lists get
    // the same size, so testing one is enough.
    for (int k = 0; k <= layerCount && k < static_cast<int>(etpStatistics.size()); ++k) {
        flush(etpStatistics[k]);
        flush(eipStatistics[k]);
        flush(etrStatistics[k]);
    }
    flush(radiationStatistic);
    flush(cloudinessStatistic);
    flush(realEvaporationStatistic);
    flush(potentialEvaporationStatistic);
    flush(snowEvaporationStatistic);
}

// Takes the grid out of the table before its memory is freed, so that no entry points to freed
// rows. The record is then emptied, which makes a second call harmless.
void EvapotranspirationModule::FreeOwnGrid(OwnedGrid& owned)
{
    if (!owned.grid) return;
    if (owned.index > 0) ReleaseGrid(owned.index);
    free_matrix(owned.grid, owned.first, owned.last, 1, ncols, nrows);
    owned = OwnedGrid{};
}

void EvapotranspirationModule::DeleteModule()
{
    if (active) {
        auto finish = [](Statistic& s) {
            // Finish has to come before the reset, which destroys the statistic; the zones go
            // last.
            if (s.stat) s.stat->Finish();
            s.stat.reset();
            // Swapping with an empty vector gives the memory back, which clear alone would not
            // promise.
            std::vector<ZoneRecord>().swap(s.zones);
        };
        for (auto* list : {&etpStatistics, &etrStatistics, &eipStatistics}) {
            for (Statistic& s : *list) finish(s);
            list->clear();
        }
        for (Statistic* s : {&potentialEvaporationStatistic, &realEvaporationStatistic, &snowEvaporationStatistic,
                             &radiationStatistic, &cloudinessStatistic})
            finish(*s);
        for (auto* list : {&potentialTranspiration, &realTranspiration, &potentialInterception}) {
            for (OwnedGrid& g : *list) FreeOwnGrid(g);
            list->clear();
        }
        for (OwnedGrid* g : {&potentialEvaporation, &realEvaporation, &snowEvaporation, &correctedRadiation,
                             &cloudiness, &SSDTemp})
            FreeOwnGrid(*g);
        std::vector<double>().swap(cosZenith);
        // Marks the module as taken down: a later call skips this block, and the destructor does
        // not call again.
        active = 0;
    }
    ModelObject::DeleteModule();
}
