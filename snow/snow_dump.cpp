// Dump files of single cells whose layered snow has become inconsistent: the cell's layer
// stacks and the snow module's values at the cell, written in the command-line dump mode.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "snow/snow_module.h"

namespace {

// Writes a binary snapshot of a cell when its snow layers fail the consistency check.
// DumpInconsistentCell runs the check, counts the dump, and lets DumpFileName and WriteDumpFile
// produce the file while the limit allows. Depending on the options it then ends the run with an
// exception or only logs. Several threads may come through here at once, so the count and the
// abort flag are atomic and log output goes through one named critical section.
std::string TwoDigits(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", value);
    return text;
}

}  // namespace

// A layer number of 0 means that kind of fault was not found and its part is left out. Rank 0,
// liquid layer 2, row 5, column 7 on 1 March 2020 at hour 6 gives
// MPI_0_swel(2)_dump_row_5_col_7_2020030106.dmp; the padding keeps the date digits unambiguous.
std::string SnowModule::DumpFileName(int rank, int gapLayer, int liquidLayer, int row, int column, long year,
                                     long month, long day, long hour)
{
    std::string name = "MPI_" + std::to_string(rank) + "_";
    if (gapLayer > 0) name += "swes(" + std::to_string(gapLayer) + ")_";
    if (liquidLayer > 0) name += "swel(" + std::to_string(liquidLayer) + ")_";
    return name + "dump_row_" + std::to_string(row) + "_col_" + std::to_string(column) + "_" +
           std::to_string(year) + TwoDigits(month) + TwoDigits(day) + TwoDigits(hour) + ".dmp";
}

void SnowModule::DumpInconsistentCell(int row, int column)
{
    const int N = snowLayers.layers;
    if (!dumpmode || !layeredSnow || N < 2) return;
    int gap = 0, liquid = 0;
    if (!FindSnowLayerInconsistency(Column(row, column), N, gap, liquid)) return;
    // Test and increment as one step: the threads of the process share the count.
    const long count = dumpCount.fetch_add(1) + 1;
    // A limit of 0 means no limit. The count goes on rising after the limit is reached, but no
    // more files are written.
    if (maxDumpFiles == 0 || count <= maxDumpFiles)
        WriteDumpFile(DumpFileName(mpiRank, gap, liquid, row, column, year, month, day, hour), row, column);
    if (closeAfterDump) {
        // The exchange lets one thread write the message, while each thread that arrives still
        // throws. The throw stands outside the critical section because an exception must not
        // leave such a block.
        if (!abortLogged.exchange(true) && log) {
#pragma omp critical(kelvo_diagnostics_log)
            *log << "FATAL: \n\n -------- Snowm odel: command line option -closeAfterDump active! "
                    "---------------------------------------------\n\n"
                 << " a dumpfile has been written and Kelvo aborts now.\n"
                 << "-------------------------------------------------------------\n\n" << "[end-entry]";
        }
        throw KelvoError(DumpAbortCode);
    }
    // Each increment returns a different count, so the equality test below picks out a single
    // thread for the notice that the limit is reached.
    if (!log) return;
    if (count < maxDumpFiles && repairAfterDump) {
#pragma omp critical(kelvo_diagnostics_log)
        *log << "DEBUG: \n ---- Snow model: command line option -repairAfterDump active! --------\n"
             << "nothing to here" << "[end-entry]";
    } else if (count == maxDumpFiles) {
#pragma omp critical(kelvo_diagnostics_log)
        *log << "DEBUG: \n ---- Snow model: command line option -dumpmode:<maxDumpFiles> with maxDumpFiles="
             << count << " active! --------\n" << "\n " << count
             << " has now be written. Continuing from now on without writing dump files for this instance and "
                "MPI-rank..."
             << "[end-entry]";
    }
}

// The file is a bare row of doubles without names or counts, so the order of the pushes is its
// format. A reader must know the layer count, the snow method and the optional grids of the run to
// find a value; new values shift those after them.
void SnowModule::WriteDumpFile(const std::string& name, int row, int column) const
{
    const int N = snowLayers.layers;
    std::vector<double> values;
    // A missing grid read through this still fills its place with nodata. The blocks under an if
    // below are left out altogether instead.
    auto at = [&](double** grid) { return grid ? grid[row][column] : nodata; };
    // Index 0 is written along with the layers, so N = 3 gives four stacks of 4 values, 16 doubles
    // in all.
    for (double*** stack : {layerSolid, layerLiquid, layerThickness, layerDensity})
        for (int i = 0; i <= N; ++i) values.push_back(stack[row][column][i]);
    values.push_back(upperIndexSnow[row][column]);
    for (double** grid : {snowEvaporation, snowstorage_solid.grid, snowstorage_liquid.grid, snow_storage_total.grid,
                          temperatureInput, albedo})
        values.push_back(at(grid));
    for (double** grid : landuseGrids) values.push_back(at(grid));
    values.push_back(at(elevation));
    values.push_back(at(precipitationInput));
    if (glacierFraction) values.push_back(at(glacierFraction));
    if (glacier.solid && glacier.liquid && glacier.total) {
        for (double** grid : {glacier.solid, glacier.liquid, glacier.sublimation}) values.push_back(at(grid));
        if (EnergyBalanceMethod())
            for (double** grid : {glacier.snowTemperature, glacier.surfaceTemperature, glacier.energyBalance})
                values.push_back(at(grid));
    }
    if (EnergyBalanceMethod())
        for (double** grid : {snowtemp.grid, surftemp.grid, EnergyBalance.grid, humidityInput, cloudiness,
                              radiationInput})
            values.push_back(at(grid));
    if (glacierFraction && glacierMethod > 10 && firnStack)
        for (int i = 0; i <= firn_levels; ++i) values.push_back(firnStack[row][column][i]);
    if (lakeModelling) {
        values.push_back(at(lakeCodes));
        values.push_back(at(pondingGrid));
    }
    if (WindMethod()) values.push_back(at(windInput));
    if (radiationCorrection) values.push_back(at(radiationCorrection));
    // Fixed 32-bit integers make the date 16 bytes at the end of the file, whatever the size of
    // long.
    const std::int32_t date[4] = {static_cast<std::int32_t>(hour), static_cast<std::int32_t>(day),
                                  static_cast<std::int32_t>(month), static_cast<std::int32_t>(year)};

    // A file that cannot be created is left unwritten, with one WARNING naming it.
    std::FILE* file = std::fopen(name.c_str(), "wb");
    bool written = file && std::fwrite(values.data(), sizeof(double), values.size(), file) == values.size() &&
                   std::fwrite(date, sizeof date[0], 4, file) == 4;
    // Buffered data may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (file && std::fclose(file) != 0) written = false;
    if (!written && log) {
#pragma omp critical(kelvo_diagnostics_log)
        *log << "WARNING: " << ModuleName << ": cannot write the dump file " << name << "[end-entry]";
    }
}
