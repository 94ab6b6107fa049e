/*
 * Keeps a copy of one soil column and its step values, tests the column for implausible water
 * contents, temperatures and baseflow, and writes dump files when a test fails.
 * DumpBeforeWaterStep fills the copy through Snapshot; DumpAfterWaterStep then calls
 * AfterWaterStep, which runs Check, writes the files and may call Repair. BeginSubStep and
 * BeginCell must have set the date and cell first, since file names and grid lookups use them. The
 * binary file holds the kept copy, while the text file sets current and kept values side by side.
 * The control block with the event count and the stopping flag is shared through atomic
 * operations, and the column is reached through pointers, so repairs act on the caller's arrays.
 */
#include "soil/column/soil_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "framework/diagnostics_log.h"
#include "soil/column/soil_column.h"
#include "soil/heat/soil_heat_step.h"
#include "soil/column/soil_substep.h"

const char* const CloseAfterDumpText =
    "FATAL: \n\n -------- command line option -closeAfterDump active! "
    "---------------------------------------------\n\n"
    " a dumpfile has been written and Kelvo aborts now.\n"
    "-------------------------------------------------------------\n\n";

namespace {

constexpr double Missing = -9998.9;        // at or below: no value (an empty snow layer)
// Applies to both directions: rates below -10 or above 10 are flagged.
constexpr double BaseflowLimit = 10.0;     // m/s
constexpr double TemperatureLimit = 70.0;  // degC
// Slack shared by the saturation test (m3/m3) and the neighbour temperature test (degC), so that
// rounding does not raise an event.
constexpr double Tolerance = 0.001;

// Pads to at least two digits, 5 giving "05"; a longer number is printed in full. 24 characters
// hold any 64-bit value with its sign.
std::string TwoDigits(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", value);
    return text;
}

// Appends raw native values to a byte buffer sized beforehand.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<char>& bytes) : p_(bytes.data()) {}
    // Goes through a 32-bit integer so that the field takes the 4 bytes SoilDumpFileSize counts
    // for it.
    void Int(int value)
    {
        const std::int32_t v = value;
        Raw(&v, sizeof v);
    }
    void Double(double value) { Raw(&value, sizeof value); }
    void Doubles(const double* values, int n) { Raw(values, sizeof(double) * static_cast<std::size_t>(n)); }

private:
    void Raw(const void* data, std::size_t size)
    {
        // Copied bytewise because the 4-byte integers leave later doubles at unaligned addresses.
        // The end of the buffer is not tested here, so the size must be right beforehand.
        std::memcpy(p_, data, size);
        p_ += size;
    }
    char* p_;
};

}  // namespace

// Copies no values: each pointer stands at index 0 of its array and stays valid only while the
// arrays keep their storage. Writing through the result changes the column itself, which Repair
// relies on. Without heat the heat pointers keep their defaults.
DumpColumn DumpColumnOf(SoilColumnArrays& c, HeatColumn* heat)
{
    DumpColumn d;
    d.S = c.S;
    d.L = c.L;
    d.theta = c.theta.data();
    d.theta0 = c.theta0.data();
    d.thetaI = c.thetaI.data();
    d.thetaW = c.thetaW.data();
    d.thetaSat = c.thetaSat.data();
    d.thetaRes = c.thetaRes.data();
    d.d = c.d.data();
    d.psi0 = c.psi0.data();
    d.H = c.H.data();
    d.z = c.z.data();
    d.q = c.q.data();
    d.qi = c.qi.data();
    d.rin = c.rin.data();
    d.rex = c.rex.data();
    if (heat) {
        d.T = heat->T;
        d.Tnew = heat->Tnew;
        d.liquid = heat->liquid;
        d.latent = heat->latent;
        d.lambda = heat->lambda;
        d.C = heat->C;
        d.G = heat->G;
    }
    return d;
}

// Each raised flag adds its own part, so one name can carry several. Rank 0 with water content
// flagged in layer 2, row 3, column 4, water step 1, 5 January 2020, hour 6 gives
// MPI_0_theta(2)_dump_row_3_col_4_substep_1_2020010506.dmp.
std::string SoilDumpFileName(int rank, const DumpFlags& flags, int row, int column, int waterStep, long year,
                             long month, long day, long hour)
{
    std::string name = "MPI_" + std::to_string(rank) + "_";
    if (flags.heat) name += "heat(" + std::to_string(flags.heatIndex) + ")_";
    if (flags.theta) name += "theta(" + std::to_string(flags.thetaIndex) + ")_";
    if (flags.dgw) name += "dgw_";
    if (flags.thetaSnow) name += "thetasnow(" + std::to_string(flags.thetaSnowIndex) + ")_";
    return name + "dump_row_" + std::to_string(row) + "_col_" + std::to_string(column) + "_substep_" +
           std::to_string(waterStep) + "_" + std::to_string(year) + TwoDigits(month) + TwoDigits(day) +
           TwoDigits(hour) + ".dmp";
}

// Must add up to exactly the bytes FillBinary writes, because the buffer is allocated from it;
// change both together. With S = 0, L = 1, V = 1 and neither heat nor snow, n is 2 and the sum is
// 4 + 24 + 16 + 224 + 4 + 8 + 16 + 16 + 4 = 316 bytes.
std::size_t SoilDumpFileSize(int S, int L, int V, bool heat, bool snow)
{
    const std::size_t i = 4, f = 8, n = static_cast<std::size_t>(S + L + 1);
    // In file order: root layers, three rates and suctions, uptake with its total, 14 layer
    // arrays, soil index, land use per vegetation layer, four date integers, water step count and
    // length, top index.
    std::size_t size = i + 3 * f + f * (V + 1) + 14 * n * f + i + f * V + 4 * i + 2 * f + i;
    if (heat) size += 7 * n * f + f + f + i + f + f;
    if (snow) size += 4 * f * (S + 1) + 4 * f;
    return size;
}

// Sizes the buffers once for the largest pack, so that taking a snapshot in each water step
// allocates nothing. Each column keeps S + L + 1 values, for indexes -S to L.
SoilColumnDump::SoilColumnDump(int S, int L, int V, bool heat, bool snow, const SoilDumpGrids& grids,
                               SoilDumpControl& control)
    : S_(S),
      L_(L),
      V_(V),
      heat_(heat),
      snow_(snow),
      grids_(grids),
      control_(control),
      uptake_(static_cast<std::size_t>(V) + 1),
      columns_(static_cast<std::size_t>(ArrayCount) * (S + L + 1)),
      snowStacks_(snow ? 4 * static_cast<std::size_t>(S + 1) : 0),
      bytes_(SoilDumpFileSize(S, L, V, heat, snow))
{
}

// Also clears the stop request, so that a stop cell found later belongs to this sub-step.
void SoilColumnDump::BeginSubStep(long hour, long day, long month, long year)
{
    hour_ = hour;
    day_ = day;
    month_ = month;
    year_ = year;
    stopRequested = false;
}

void SoilColumnDump::BeginCell(int row, int column, int soilIndex)
{
    row_ = row;
    column_ = column;
    soilIndex_ = soilIndex;
}

// Copies everything by value, so the column may change afterwards. The temperatures kept here are
// also what HeatNeighbours compares with, so a snapshot must precede Check and Repair.
void SoilColumnDump::Snapshot(const DumpColumn& c, const DumpStepValues& v, int waterStep)
{
    waterStep_ = waterStep;
    values_ = v;
    // Element 0 takes the total and the layers follow from 1, matching the caller's indexing;
    // without an uptake array the layers are written as zero.
    uptake_[0] = v.uptakeAll;
    for (int l = 1; l <= V_; ++l) uptake_[static_cast<std::size_t>(l)] = v.uptake ? v.uptake[l] : 0.0;
    // The values are copied by now; dropping the pointer keeps the snapshot from referring to the
    // caller's memory later.
    values_.uptake = nullptr;
    // The position in this list is used as the Array enumerator, so its order must follow that
    // enumeration.
    const double* sources[ArrayCount] = {
        c.rin, c.rex,    c.psi0,     c.theta0, c.thetaI, c.H,      c.z,      c.liquid, c.q, c.qi,  c.thetaSat,
        c.d,   c.thetaW, c.thetaRes, c.T,      c.theta,  c.lambda, c.latent, c.C,      c.G, c.Tnew};
    for (int a = 0; a < ArrayCount; ++a) {
        if (!sources[a]) continue;  // heat arrays without heat transfer
        // Both pointers stand at index 0, so the copy starts S before it and ends after layer L;
        // the spare element L + 1 is left out.
        std::copy(sources[a] - S_, sources[a] + L_ + 1, Column(static_cast<Array>(a)) - S_);
    }
    if (!snow_) return;
    // Order of the kept stacks: solid, liquid, density, thickness. Readable maps its own order
    // onto this one.
    double*** stacks[4] = {grids_.snowSolid, grids_.snowLiquid, grids_.snowDensity, grids_.snowThickness};
    for (int i = 0; i < 4; ++i) {
        const double* level = stacks[i][row_][column_];
        std::copy(level, level + S_ + 1, snowStacks_.begin() + static_cast<std::ptrdiff_t>(i) * (S_ + 1));
    }
    double** cells[4] = {grids_.upperIndexSnow, grids_.snowstorageSolid, grids_.snowstorageLiquid,
                         grids_.snowStorageTotal};
    for (int i = 0; i < 4; ++i) snowCell_[i] = cells[i] ? cells[i][row_][column_] : grids_.nodata;
}

// Collects up to five temperatures that bracket layer k: its own kept one, and the kept and
// current ones of the layers above and below. At the column's top or bottom the boundary
// temperature takes the place of the absent layer. Missing values are dropped, so the count
// returned can be smaller, even 0; values needs room for five.
int SoilColumnDump::HeatNeighbours(const DumpColumn& c, int k, const DumpHeatBounds& bounds,
                                   double* values) const
{
    const double* Tsnap = Column(T);
    // The snapshot stores the top index less one, so this gives back the column's top layer.
    const int top = values_.top + 1;
    double candidates[5] = {Tsnap[k], bounds.above, bounds.above, bounds.below, bounds.below};
    if (k != top) {
        candidates[1] = Tsnap[k - 1];
        candidates[2] = c.T[k - 1];
    }
    if (k != L_) {
        candidates[3] = Tsnap[k + 1];
        candidates[4] = c.T[k + 1];
    }
    int n = 0;
    for (double v : candidates)
        if (v > Missing) values[n++] = v;
    return n;
}

// Changes nothing. Each layer test stops at the first hit from the top, so an index in the flags
// names the uppermost failing layer and others may fail below it.
DumpFlags SoilColumnDump::Check(const DumpColumn& c, double baseflowRate, const DumpHeatBounds& bounds) const
{
    DumpFlags f;
    f.dgw = baseflowRate < -BaseflowLimit || baseflowRate > BaseflowLimit;
    for (int k = 1 - S_; k <= L_; ++k) {
        const double theta = c.theta[k];
        // Empty snow layers hold a value at or below Missing and must not count as negative water
        // content. With a saturated content of 0.45, 0.4505 passes and 0.452 is flagged.
        if ((theta < 0.0 && theta > Missing) || theta > c.thetaSat[k] + Tolerance) {
            f.theta = true;
            f.thetaIndex = k;
            break;
        }
    }
    // Looks for a gap in the pack: a layer holding water directly above an empty one. With S = 3
    // the pairs are (-2, -1) and (-1, 0); 0.3 at -1 over a missing value at 0 flags index 0.
    for (int k = 2 - S_; k <= 0; ++k)
        if (c.theta[k - 1] > 0.0 && c.theta[k] <= Missing) {
            f.thetaSnow = true;
            f.thetaSnowIndex = k;
            break;
        }
    if (!heat_) return f;
    for (int k = 1 - S_; k <= L_; ++k) {
        const double Tk = c.T[k];
        if (Tk <= Missing) continue;
        bool flagged = Tk < -TemperatureLimit || Tk > TemperatureLimit;
        if (!flagged) {
            double around[5];
            const int n = HeatNeighbours(c, k, bounds, around);
            // A temperature may not leave the range of its surroundings. With surroundings from
            // 1.0 to 3.2, a value of 3.3 is flagged and 3.2005 is not. With no valid neighbour the
            // test is skipped.
            flagged = n > 0 && (Tk > *std::max_element(around, around + n) + Tolerance ||
                                Tk < *std::min_element(around, around + n) - Tolerance);
        }
        if (flagged) {
            f.heat = true;
            f.heatIndex = k;
            break;
        }
    }
    return f;
}

// Works on the soil layers 1 to L alone; snow layers stay as they are even when they raised the
// flag. All soil layers are gone through, not just the flagged index, since Check records one
// layer per kind.
void SoilColumnDump::Repair(const DumpFlags& flags, const DumpColumn& c, double& baseflowRate,
                            const DumpHeatBounds& bounds) const
{
    if (flags.dgw) baseflowRate = baseflowRate < -BaseflowLimit ? -BaseflowLimit : BaseflowLimit;
    for (int k = 1; k <= L_; ++k) {
        if (flags.theta) {
            if (c.theta[k] < 0.0)
                c.theta[k] = 0.0;
            else if (c.theta[k] > c.thetaSat[k] + Tolerance)
                c.theta[k] = c.thetaSat[k];
        }
        if (!flags.heat) continue;
        double& Tk = c.T[k];
        if (Tk < -TemperatureLimit) {
            Tk = -TemperatureLimit;
        } else if (Tk > TemperatureLimit) {
            Tk = TemperatureLimit;
        } else {
            double around[5];
            // Uses the current temperatures of the neighbours, so going down, a layer is compared
            // with the already repaired one above it.
            const int n = HeatNeighbours(c, k, bounds, around);
            if (n == 0) continue;
            const double high = *std::max_element(around, around + n),
                         low = *std::min_element(around, around + n);
            if (Tk > high + Tolerance)
                Tk = high;
            else if (Tk < low - Tolerance)
                Tk = low;
        }
    }
}

// The flags returned describe the state before any repair. Both the column and baseflowRate can be
// changed, but only with repairAfterDump set and closeAfterDump not set.
DumpFlags SoilColumnDump::AfterWaterStep(const DumpColumn& c, double& baseflowRate,
                                         const DumpHeatBounds& bounds, double surfaceTemperature)
{
    const DumpFlags flags = Check(c, baseflowRate, bounds);
    if (!flags.Any()) return flags;
    // Test and increment are one step: exactly the first n events of the process write files.
    const std::int64_t event = control_.count.fetch_add(1) + 1;
    const long maximum = control_.maxDumpFiles;
    // The exchange lets just the first event through when closing is active; later ones find the
    // flag set and write nothing. Without closeAfterDump the flag is not touched.
    const bool stopped = control_.closeAfterDump && control_.stopping.exchange(true);
    // A maximum of 0 means no limit on the number of events that write files.
    if ((maximum == 0 || event <= maximum) && !stopped)
        WriteFiles(
            SoilDumpFileName(control_.rank, flags, row_, column_, waterStep_, year_, month_, day_, hour_), c,
            surfaceTemperature);
    if (control_.closeAfterDump) {
        // Keeps the lowest cell by row, then column, whatever the order of events: after (5, 2),
        // an event at (4, 9) moves the stop to (4, 9).
        if (!stopRequested || row_ < stopRow || (row_ == stopRow && column_ < stopColumn)) {
            stopRequested = true;
            stopRow = row_;
            stopColumn = column_;
        }
        return flags;
    }
    if (!control_.repairAfterDump) return flags;
    Repair(flags, c, baseflowRate, bounds);
    // The named critical section is the same as in WriteBytes, so entries written to the log by
    // several threads do not mix.
    if (control_.log && event <= maximum) {
#pragma omp critical(kelvo_diagnostics_log)
        *control_.log << "DEBUG: \n ---- command line option -repairAfterDump active! --------\n"
                      << "setting the misbehaving parameter back to what is expected of it :-)"
                      << (event == maximum ? "\n continuing from now on without that message..." : "")
                      << "[end-entry]";
    }
    return flags;
}

bool SoilColumnDump::WriteBytes(const std::string& name, const char* data, std::size_t size) const
{
    // A file that cannot be written is left as it is, with one WARNING naming it.
    std::FILE* file = std::fopen(name.c_str(), "wb");
    bool written = file && std::fwrite(data, 1, size, file) == size;
    // Buffered data may reach the disk only on closing, so a failed close also counts as not
    // written.
    if (file && std::fclose(file) != 0) written = false;
    if (!written && control_.log) {
#pragma omp critical(kelvo_diagnostics_log)
        *control_.log << "WARNING: " << control_.moduleName << ": cannot write the dump file " << name
                      << "[end-entry]";
    }
    return written;
}

bool SoilColumnDump::WriteFiles(const std::string& name, const DumpColumn& c, double surfaceTemperature)
{
    FillBinary(surfaceTemperature);
    bool written = WriteBytes(name, bytes_.data(), bytes_.size());
    if (heat_ || snow_) {
        const std::string text = Readable(c, surfaceTemperature);
        // The call stands before the && so that the text file is attempted even if the binary one
        // failed.
        written = WriteBytes(name + "_asc", text.data(), text.size()) && written;
    }
    return written;
}

// Writes the snapshot, with the surface temperature passed in as the one later value. Field order
// and types are the file format and must agree with SoilDumpFileSize, the step counts going out as
// doubles but heatPerWaterStep as an integer.
void SoilColumnDump::FillBinary(double surfaceTemperature)
{
    const int n = S_ + L_ + 1;
    ByteWriter out(bytes_);
    const auto column = [&](Array a) { out.Doubles(Column(a) - S_, n); };
    out.Int(values_.rootLayers);
    out.Double(values_.meanSuction);
    out.Double(values_.inputRate);
    out.Double(values_.baseflow);
    out.Doubles(uptake_.data(), V_ + 1);
    for (Array a : {Rin, Rex, Psi0, Theta0, ThetaI, H, Z, Q, Qi, ThetaSat, D, ThetaW, ThetaRes, Theta})
        column(a);
    if (heat_) {
        for (Array a : {Liquid, T, Lambda, Latent, C, G, Tnew}) column(a);
        out.Double(values_.heatStep);
    }
    if (snow_) {
        out.Doubles(snowStacks_.data(), 4 * (S_ + 1));
        out.Doubles(snowCell_, 4);
    }
    out.Int(soilIndex_);
    for (int l = 1; l <= V_; ++l) {
        // Land use grids are indexed by vegetation layer from 1; an absent grid is written as
        // nodata so that the record keeps its length.
        double** landuse = static_cast<std::size_t>(l) < grids_.landuse.size() ? grids_.landuse[l] : nullptr;
        out.Double(landuse ? landuse[row_][column_] : grids_.nodata);
    }
    for (long v : {hour_, day_, month_, year_}) out.Int(static_cast<int>(v));
    out.Double(values_.waterSteps);
    out.Double(values_.waterStep);
    out.Int(values_.top);
    if (heat_) {
        out.Double(values_.heatSteps);
        out.Int(values_.heatPerWaterStep);
        out.Double(values_.airTemperature);
        out.Double(surfaceTemperature);
    }
}

// Prints pairs of lines, the current values first and the kept ones under a "dump." label. The
// stream's default precision rounds to six significant digits, so exact values are in the binary
// file alone.
std::string SoilColumnDump::Readable(const DumpColumn& c, double surfaceTemperature) const
{
    std::ostringstream o;
    o << "this file contains some values in human readabel format for layered snow model and heat transfer "
         "model\n";
    const auto line = [&o](const char* label, const double* values, int first, int last) {
        o << label;
        for (int k = first; k <= last; ++k) o << values[k] << '\t';
        o << '\n';
    };
    if (snow_) {
        double*** stacks[4] = {grids_.snowSolid, grids_.snowLiquid, grids_.snowThickness, grids_.snowDensity};
        // Thickness and density are printed in the opposite order to the snapshot's, hence 3
        // before 2; without this mapping the kept lines would carry the wrong labels.
        const int kept[4] = {0, 1, 3, 2};  // the snapshot's order: solid, liquid, density, thickness
        const char* labels[4][2] = {{"     swes ", "dump.swes "},
                                    {"     swel ", "dump.swel "},
                                    {"     thickSnow ", "dump.thickSnow "},
                                    {"     densSnow ", "dump.densSnow "}};
        for (int i = 0; i < 4; ++i) {
            line(labels[i][0], stacks[i][row_][column_], 1, S_);
            line(labels[i][1], SnowStack(kept[i]), 1, S_);
        }
    }
    if (heat_) {
        const struct {
            const char* current;
            const char* kept;
            const double* now;
            Array a;
        } rows[] = {{"     theta_sl ", "dump.theta_sl ", c.theta, Theta},
                    {"     SE_sl ", "dump.SE_sl ", c.liquid, Liquid},
                    {"     temper_sl ", "dump.temper_sl ", c.T, T},
                    {"     lambda_sl ", "dump.lambda_sl ", c.lambda, Lambda},
                    {"     dEOverdT_sl ", "dump.dEOverdT_sl ", c.latent, Latent},
                    {"     heatcap_sl ", "dump.heatcap_sl ", c.C, C}};
        for (const auto& r : rows) {
            line(r.current, r.now, 1 - S_, L_);
            line(r.kept, Column(r.a), 1 - S_, L_);
        }
        line("    Tsurf ", &surfaceTemperature, 0, 0);
        line("dump.Tsurf ", &values_.surfaceTemperature, 0, 0);
    }
    return o.str();
}

void DumpBeforeWaterStep(SoilColumnDump& dump, SoilColumnArrays& c, const SubStepHeat* heat,
                         const DumpedWaterStep& previous, double baseflowRate, const double* uptake,
                         double uptakeAll, const StepCounts& steps, double dt, const UpperBoundary& boundary,
                         int waterStep, int top)
{
    // Root layers, mean suction and input rate are taken from the previous water step, while
    // baseflow, step lengths and column values are those handed in now.
    DumpStepValues v;
    v.rootLayers = previous.rootLayers;
    v.meanSuction = previous.meanSuction;
    v.inputRate = previous.inputRate;
    v.baseflow = baseflowRate;
    v.waterSteps = steps.waterSteps;
    v.waterStep = dt;
    v.top = top - 1;
    if (heat) {
        v.heatSteps = steps.heatSteps;
        v.heatPerWaterStep = steps.heatPerWaterStep;
        // Length of one heat step: a water step of 1800 s with 3 heat steps gives 600 s.
        v.heatStep = dt / steps.heatPerWaterStep;
        v.airTemperature = heat->inputs->surface.airTemperature;
        // Falls back to the air temperature when the boundary has no surface temperature of its
        // own.
        v.surfaceTemperature =
            boundary.surfaceTemperature > NoHeatValue ? boundary.surfaceTemperature : v.airTemperature;
    }
    v.uptake = uptake;
    v.uptakeAll = uptakeAll;
    dump.Snapshot(DumpColumnOf(c, heat ? heat->column : nullptr), v, waterStep);
}

void DumpAfterWaterStep(SoilColumnDump& dump, SoilColumnArrays& c, const SubStepHeat* heat, WaterStepTerms& t,
                        double dt, const UpperBoundary& boundary)
{
    // Turns mm per water step into m/s: with dt = 3600 s the factor is 3.6e6, so 3.6 mm of
    // baseflow become 1e-6 m/s. dt must not be zero.
    const double F = 1000.0 * dt;
    double B = t.baseflow / F;  // m/s
    const double before = B;
    // Stays at its defaults without heat; Check then returns before reading it and no heat flag
    // leads Repair to it.
    DumpHeatBounds bounds;
    double Ts = 0.0;
    if (heat) {
        const double air = heat->inputs->surface.airTemperature;
        bounds.above = BoundaryTemperature(air, boundary.nFactor, boundary.surfaceTemperature);
        bounds.below = LowerBoundaryTemperature(*heat->column, *heat->inputs, heat->column->T);
        Ts = boundary.surfaceTemperature > NoHeatValue ? boundary.surfaceTemperature : air;
    }
    dump.AfterWaterStep(DumpColumnOf(c, heat ? heat->column : nullptr), B, bounds, Ts);
    // Written back only after a repair, so that an unflagged baseflow is not altered by the
    // rounding of dividing and multiplying again.
    if (B != before) t.baseflow = B * F;
}
