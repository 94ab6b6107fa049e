// The domain decomposition on 1 to 4 processes: the worked examples of the quota and link
// steps, its failures, and a property test over many catchment shapes and speed figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mpi.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/mpi_world.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace mpi_regions_mpi_test {

namespace {

constexpr double Nodata = -9999.0;

using kelvotest::WorldRank;
using kelvotest::WorldSize;

// A directory shared by all processes, in which every process works in a subdirectory of
// its own, so that each may have its own "MpiSpeedFactor.dat"; the control file lies in
// the shared directory.
class SharedWorkDir {
public:
    SharedWorkDir()
    {
        std::filesystem::create_directories(own);
        std::filesystem::current_path(own);
    }
    ~SharedWorkDir() { std::filesystem::current_path(previous); }
    SharedWorkDir(const SharedWorkDir&) = delete;
    SharedWorkDir& operator=(const SharedWorkDir&) = delete;

    // This process's speed figure file.
    void SpeedFactor(const std::string& text) const { kelvotest::WriteFile(own + "/MpiSpeedFactor.dat", text); }
    // Rank 0 writes the control file; every process gets its path.
    std::string ControlFile(const std::string& text) const
    {
        shared.Write("control.txt", text);
        return shared.file("control.txt");
    }

private:
    kelvotest::SharedTempDir shared;
    std::string own = shared.file(std::to_string(WorldRank()));
    std::filesystem::path previous = std::filesystem::current_path();
};

const char* const KeepLinksWhole = "[unsatzon_model]\n1 active\n60 minutes\n1 method\n2 re-infiltration\n";

// A catchment: zone values (nodata outside), river_links values (null: no grid).
struct Catchment {
    int nrows = 0, ncols = 0;
    std::function<double(int, int)> zone;
    std::function<double(int, int)> links;
    bool unreadGridBeforeLinks = false;  // a standard grid listed, not yet read, before the links
};

// A settings object of this process that has split the catchment.
class Decomposition {
public:
    Decomposition(const Catchment& catchment, const std::string& controlFile)
        : settings(code, &capture.log, controlFile, &registry, StatisticRegistry::Capacity, 1, table.entries())
    {
        settings.ncols = catchment.ncols;
        settings.nrows = catchment.nrows;
        settings.nodata = Nodata;
        if (settings.mpiRank != 0) return;
        Register(1, "[zone_grid]", catchment.zone);
        Register(2, "[elevation_model]", [](int r, int c) { return 2000.0 - r - 0.5 * c; });
        int linksEntry = 3;
        if (catchment.unreadGridBeforeLinks)
            settings.RegisterGrid(linksEntry++, "soil.asc", nullptr, nullptr, 0, "soil_types", 0, 1, settings.nrows);
        if (catchment.links) Register(linksEntry, "river_links", catchment.links);
    }
    ~Decomposition()
    {
        for (const char* id : {"MPIRegions", "MPIHelper", "MPIHalo"})
            if (const int index = settings.FindGrid(id, true)) {
                const GridEntry& entry = table.entries()[index];
                const long columns = entry.grid == settings.MPIHelper ? mpi_distribution::HelperColumns(settings.ncols)
                                                                       : settings.ncols;
                settings.free_matrix(entry.grid, entry.firstRow, entry.lastRow, 1, columns, settings.nrows);
            }
        for (double** grid : inputs) settings.free_matrix(grid, 1, settings.nrows, 1, settings.ncols, settings.nrows);
    }
    Decomposition(const Decomposition&) = delete;
    Decomposition& operator=(const Decomposition&) = delete;

    void Run()
    {
        settings.MakeMPIRegions(settings.CellsPerProcess, settings.HaloSendList, settings.HaloReceiveList,
                                settings.firstRow, settings.lastRow);
    }
    // Runs and returns the error code (0 without error).
    int RunCode()
    {
        try {
            Run();
        } catch (const KelvoError& error) {
            return error.code();
        }
        return 0;
    }
    // The owner of every cell as rank 0 sees it, on every process ([r][c], -1 invalid).
    std::vector<std::vector<int>> Owners()
    {
        std::vector<double> values(static_cast<std::size_t>(settings.nrows) * settings.ncols);
        for (int r = 1; settings.mpiRank == 0 && r <= settings.nrows; ++r)
            std::copy(settings.MPIRegions[r] + 1, settings.MPIRegions[r] + settings.ncols + 1,
                      values.begin() + static_cast<long>(r - 1) * settings.ncols);
        MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        std::vector<std::vector<int>> owners(settings.nrows + 1, std::vector<int>(settings.ncols + 1, -1));
        for (int r = 1; r <= settings.nrows; ++r)
            for (int c = 1; c <= settings.ncols; ++c) {
                const double v = values[static_cast<std::size_t>(r - 1) * settings.ncols + c - 1];
                owners[r][c] = v == Nodata ? -1 : static_cast<int>(v);
            }
        return owners;
    }
    std::string Console() const { return capture.Console(); }

    kelvotest::LogCapture capture;
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    ModelSettings settings;

private:
    void Register(int index, const char* identifier, const std::function<double(int, int)>& value)
    {
        double** grid = settings.matrix(1, settings.nrows, 1, settings.ncols, settings.nrows);
        for (int r = 1; r <= settings.nrows; ++r)
            for (int c = 1; c <= settings.ncols; ++c) grid[r][c] = value(r, c);
        inputs.push_back(grid);
        settings.RegisterGrid(index, "input.asc", grid, nullptr, 0, identifier, 0, 1, settings.nrows);
    }
    std::vector<double**> inputs;
};

// Rank 0 alone writes the log: there the console must show the text.
void ExpectLogged(const Decomposition& d, const std::string& text)
{
    if (WorldRank() != 0) return;
    EXPECT_NE(d.Console().find(text), std::string::npos) << "missing: " << text << "\n" << d.Console();
}

// Concatenated texts of all processes on rank 0 (empty elsewhere).
std::vector<std::string> GatherTexts(const std::string& text)
{
    const int size = WorldSize();
    int length = static_cast<int>(text.size());
    std::vector<int> lengths(size), offsets(size, 0);
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    for (int p = 1; p < size; ++p) offsets[p] = offsets[p - 1] + lengths[p - 1];
    std::string all(WorldRank() == 0 ? offsets[size - 1] + lengths[size - 1] : 0, '\0');
    MPI_Gatherv(text.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(), MPI_CHAR, 0,
                MPI_COMM_WORLD);
    std::vector<std::string> texts;
    for (int p = 0; WorldRank() == 0 && p < size; ++p) texts.push_back(all.substr(offsets[p], lengths[p]));
    return texts;
}

std::string Segments(const std::vector<HaloSegment>& list)
{
    std::ostringstream text;
    for (const HaloSegment& s : list) text << s.row << ' ' << s.firstColumn << ' ' << s.count << ' ' << s.peer << ';';
    return text.str();
}

// Owner map as text, one line per row: the rank or '.' for an invalid cell.
std::string Map(const std::vector<std::vector<int>>& owners)
{
    std::string text;
    for (std::size_t r = 1; r < owners.size(); ++r) {
        for (std::size_t c = 1; c < owners[r].size(); ++c) text += owners[r][c] < 0 ? '.' : char('0' + owners[r][c]);
        text += '\n';
    }
    return text;
}

// ---- The worked examples --------------------------------------------------------------

TEST(DomainDecomposition, SevenCellsGoToTheProcessesByQuotaInRowMajorOrderFromTheHighestRank)
{
    SharedWorkDir work;
    work.SpeedFactor("0.5");
    // Row 1: columns 1..4 valid, row 2: columns 2..4 valid.
    const Catchment catchment{2, 12, [](int r, int c) { return (r == 1 ? c <= 4 : c >= 2 && c <= 4) ? 7.0 : Nodata; }, {}};
    Decomposition d(catchment, work.ControlFile(""));
    d.Run();
    // Equal weights: quotas floor(7/P + 0.4999) for all processes but the last, which takes the rest.
    const std::map<int, std::pair<std::string, std::vector<long>>> expected = {
        {1, {"0000........\n.000........\n", {7}}},
        {2, {"1111........\n.000........\n", {3, 4}}},
        {3, {"2221........\n.100........\n", {2, 2, 3}}},
        {4, {"3221........\n.100........\n", {2, 2, 2, 1}}},
    };
    const auto& [map, cells] = expected.at(WorldSize());
    const std::string owners = Map(d.Owners());
    EXPECT_EQ(owners, map);
    for (int p = 0; p < WorldSize(); ++p) EXPECT_EQ(d.settings.CellsPerProcess[p], cells[p]) << p;
    ExpectLogged(d, "MPI regular cells: 7\nMPI river cells: 0");
    for (int p = 0; p < WorldSize(); ++p)
        ExpectLogged(d, "MPI num cells: " + std::to_string(cells[p]) + " for instance: " + std::to_string(p));
}

// 20 x 50 cells, all valid: link 3 fills rows 1-8, link 5 rows 9-16, link 9 (10 cells) lies
// in row 18 (columns 38-42) and row 19 (columns 1-5); 190 regular cells.
double ExampleLinks(int r, int c)
{
    if (r <= 8) return 3.0;
    if (r <= 16) return 5.9;
    if ((r == 18 && c >= 38 && c <= 42) || (r == 19 && c <= 5)) return 9.5;
    return r == 20 ? -1.0 : 0.0;
}

TEST(DomainDecomposition, RiverLinksStayWholeWithTheLargestLinksOnTheLowestRanks)
{
    SharedWorkDir work;
    work.SpeedFactor("2");
    Decomposition d({20, 50, [](int, int) { return 1.0; }, ExampleLinks}, work.ControlFile(KeepLinksWhole));
    const int size = WorldSize();
    d.Run();
    if (size == 4) {
        // Quotas 250 less the links: 1, 1, 240; the last process is left 1000 - 242 - 810 < 0
        // and owns no cell.
        EXPECT_EQ(d.settings.CellsPerProcess[3], 0);
        ExpectLogged(d, "MPI-Regions: process 3 gets no cell of the catchment (1000 cells for 4 processes)");
        return;
    }
    // Links ordered by size, equal sizes by id ("river_links" 5.9 is link 5).
    RiverLinks& links = d.settings.riverLinks;
    ASSERT_EQ(links.links.size(), 3u);
    const std::map<int, std::vector<int>> owners = {{1, {0, 0, 0}}, {2, {0, 1, 1}}, {3, {0, 1, 2}}};
    const std::vector<int> ids = {3, 5, 9}, counts = {400, 400, 10};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(links.links[k].id, ids[k]);
        EXPECT_EQ(links.links[k].cellCount, counts[k]);
        EXPECT_EQ(links.links[k].owner, owners.at(size)[k]);
        EXPECT_EQ(links.links[k].GetCells().size(), static_cast<std::size_t>(counts[k]));
    }
    // Regular cells: P = 2 splits them 90 (process 1, first in row order) and 100; P = 3 gives
    // quotas 1, 1 and 188.
    const std::map<int, std::vector<long>> regular = {{1, {190}}, {2, {100, 90}}, {3, {1, 1, 188}}};
    const std::vector<std::vector<int>> map = d.Owners();
    std::vector<long> regularOf(size, 0);
    for (int r = 1; r <= 20; ++r)
        for (int c = 1; c <= 50; ++c)
            if (ExampleLinks(r, c) <= 0.0) ++regularOf[map[r][c]];
    EXPECT_EQ(regularOf, regular.at(size));

    // Link 9 (owned by the highest rank) lies in the rows of process size - 1 (row 18) and
    // of process 0 for P = 2 (row 19); the owner receives the cells from both.
    const int owner9 = links.links[2].owner;
    const int rank = WorldRank();
    auto countIn = [](const LinkCellTable& table, std::size_t entry, int linkId) {
        if (entry >= table.size()) return 0L;
        return static_cast<long>(std::count_if(table[entry].begin(), table[entry].end(),
                                               [&](const LinkCell& cell) { return cell.linkId == linkId; }));
    };
    if (size == 2) {
        EXPECT_EQ(countIn(links.LinkCellsByLinkOwner, owner9, 9), 5);
        EXPECT_EQ(countIn(links.LinkCellsByRegionRank, 0, 9), rank == owner9 ? 5 : 0);
        EXPECT_EQ(countIn(links.LinkCellsByRegionRank, 1, 9), rank == owner9 ? 5 : 0);
        EXPECT_EQ(countIn(links.LinkCellsByLinkOwner, 0, 3), rank == 1 ? 400 : 0);  // link 3 lies in rows of 1
        if (rank == 0) {
            const LinkCell& first = links.LinkCellsByLinkOwner[1].front();
            EXPECT_EQ(first.row, 19);
            EXPECT_EQ(first.col, 1);
            EXPECT_EQ(first.index, 5);  // the sixth cell of link 9
            EXPECT_EQ(first.regionRank, 0);
            EXPECT_EQ(first.ownerRank, 1);
            EXPECT_EQ(first.elevation, 2000.0 - 19 - 0.5);
        }
    }
    EXPECT_EQ(links.LinkCellsByRegionRank.size(), static_cast<std::size_t>(size));
    ExpectLogged(d, "MPI regular cells: 190\nMPI river cells: 810");
    ExpectLogged(d, "After broadcasting numLinks: 3 for instance: 0");
    if (size == 2) {
        // Consecutive entries, each console line led by the rank.
        std::string entries;
        for (const char* entry : {"MPI num cells: 100 for instance: 0", " + link cells: 400 for river link 3",
                                  "        total: 500 for instance 0", "MPI num cells: 90 for instance: 1",
                                  " + link cells: 400 for river link 5", " + link cells: 10 for river link 9",
                                  "        total: 500 for instance 1"})
            entries += std::string(entries.empty() ? "" : "\n(mpi-rank  0) ") + entry;
        ExpectLogged(d, entries);
    }
}

TEST(DomainDecomposition, LinksAreKeptWholeOnlyWhenTheReinfiltrationParameterIsTwoOrMore)
{
    SharedWorkDir work;
    work.SpeedFactor("1");
    {
        // One link of five cells in the first row.
        Decomposition d({20, 50, [](int, int) { return 1.0; }, [](int r, int c) { return r == 1 && c <= 5 ? 7.0 : 0.0; }},
                        work.ControlFile("[unsatzon_model]\n1\n60\n1\n3\n"));
        d.Run();
        EXPECT_EQ(d.settings.riverLinks.links.size(), 1u);
    }
    for (const char* control : {"[unsatzon_model]\n1\n60\n1\n1\n", "[other]\n2\n"}) {
        Decomposition d({20, 50, [](int, int) { return 1.0; }, ExampleLinks}, work.ControlFile(control));
        d.Run();
        EXPECT_TRUE(d.settings.riverLinks.links.empty());
        EXPECT_TRUE(d.settings.riverLinks.LinkCellsByLinkOwner.empty());
        EXPECT_EQ(d.settings.riverLinks.LinkCellsByRegionRank.size(), static_cast<std::size_t>(WorldSize()));
        long total = 0;
        for (int p = 0; p < WorldSize(); ++p) total += d.settings.CellsPerProcess[p];
        EXPECT_EQ(total, 1000);
        ExpectLogged(d, "MPI river cells: 0");
    }
}

TEST(DomainDecomposition, LinksListedAfterAStandardGridNotYetReadAreStillKeptWhole)
{
    SharedWorkDir work;
    work.SpeedFactor("1");
    // One link of five cells in the first row.
    Catchment catchment{20, 50, [](int, int) { return 1.0; }, [](int r, int c) { return r == 1 && c <= 5 ? 7.0 : 0.0; }};
    catchment.unreadGridBeforeLinks = true;
    Decomposition d(catchment, work.ControlFile(KeepLinksWhole));
    d.Run();
    ASSERT_EQ(d.settings.riverLinks.links.size(), 1u);
    ExpectLogged(d, "MPI river cells: 5");
}

// ---- Speed figures -----------------------------------------------------------------------

TEST(DomainDecomposition, ProcessesGetCellsInProportionToTheInverseOfTheirSpeedFigure)
{
    SharedWorkDir work;
    const int rank = WorldRank(), size = WorldSize();
    const Catchment catchment{30, 40, [](int, int) { return 1.0; }, {}};  // 1200 cells
    // Figures 1, 2, 3, 4 s give weights proportional to 1, 1/2, 1/3, 1/4.
    work.SpeedFactor(std::to_string(rank + 1) + " s, rest ignored");
    {
        Decomposition d(catchment, work.ControlFile(""));
        d.Run();
        const std::map<int, std::vector<long>> expected = {
            {1, {1200}}, {2, {800, 400}}, {3, {655, 327, 218}}, {4, {576, 288, 192, 144}}};
        for (int p = 0; p < size; ++p) EXPECT_EQ(d.settings.CellsPerProcess[p], expected.at(size)[p]) << p;
        if (size > 1) ExpectLogged(d, "received MPI wtime: 2 s for instance: 1");
    }
    // No number, zero or a negative number: weight 1, as if every process were equally fast.
    const std::vector<std::string> unusable = {"fast", "0", "-2.5", ""};
    work.SpeedFactor(unusable[rank % unusable.size()]);
    Decomposition d(catchment, work.ControlFile(""));
    d.Run();
    const std::map<int, std::vector<long>> equal = {{1, {1200}}, {2, {600, 600}}, {3, {400, 400, 400}}, {4, {300, 300, 300, 300}}};
    for (int p = 0; p < size; ++p) EXPECT_EQ(d.settings.CellsPerProcess[p], equal.at(size)[p]) << p;
    const std::map<int, std::string> weight = {{1, "1"}, {2, "0.5"}, {3, "0.333333"}, {4, "0.25"}};
    ExpectLogged(d, "MPI performance weight: " + weight.at(size) + " for instance: " + std::to_string(size - 1));
}

// ---- Failures ----------------------------------------------------------------------------

TEST(DomainDecomposition, AProcessWithoutAValidCellHoldsTheRowOfTheScanAndOwnsNoCell)
{
    SharedWorkDir work;
    work.SpeedFactor("1");
    // One valid cell: the highest rank takes it (the quotas of the others are
    // floor(1/size + 0.4999) = 0); every other process holds its row and owns nothing.
    Decomposition d({3, 4, [](int r, int c) { return r == 2 && c == 3 ? 1.0 : Nodata; }, {}}, work.ControlFile(""));
    d.Run();
    const int size = WorldSize();
    EXPECT_EQ(d.settings.firstRow, 2);
    EXPECT_EQ(d.settings.lastRow, 2);
    for (int p = 0; p < size; ++p) EXPECT_EQ(d.settings.CellsPerProcess[p], p == size - 1 ? 1 : 0) << p;
    const std::vector<std::vector<int>> owners = d.Owners();
    EXPECT_EQ(owners[2][3], size - 1);
    EXPECT_TRUE(d.settings.HaloSendList->empty());
    EXPECT_TRUE(d.settings.HaloReceiveList->empty());
    for (int p = 0; p < size - 1; ++p)
        ExpectLogged(d, "MPI-Regions: process " + std::to_string(p) +
                            " gets no cell of the catchment (1 cells for " + std::to_string(size) + " processes)");
}

TEST(DomainDecomposition, ControlFileFailuresOfTheLinkSwitchFailEveryProcess)
{
    SharedWorkDir work;
    work.SpeedFactor("1");
    const std::string broken = work.ControlFile("[unsatzon_model]\n1\n60\nRichards method\n2\n");
    {
        Decomposition d({20, 50, [](int, int) { return 1.0; }, ExampleLinks}, broken);
        EXPECT_EQ(d.RunCode(), 17);
        ExpectLogged(d, "error in control file, looking for re-infiltration parameter in [unsatzon_model]; not found!");
    }
    {
        // 4294967298 would wrap around to the value 2 that keeps the links whole.
        Decomposition d({20, 50, [](int, int) { return 1.0; }, ExampleLinks},
                        work.ControlFile("[unsatzon_model]\n1\n60\n1\n4294967298\n"));
        EXPECT_EQ(d.RunCode(), 17);
        ExpectLogged(d, "[unsatzon_model]: 4294967298 is out of range for re-infiltration parameter in [unsatzon_model]");
    }
    Decomposition d({20, 50, [](int, int) { return 1.0; }, ExampleLinks}, broken + ".missing");
    EXPECT_EQ(d.RunCode(), 28);
    ExpectLogged(d, "Error opening " + broken + ".missing");
}

// ---- Properties over many shapes -----------------------------------------------------------

// Every row: empty, or one or two runs of valid cells at random places.
Catchment RandomCatchment(std::mt19937& random)
{
    auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int nrows = draw(1, 16), ncols = draw(14, 30);
    auto valid = std::make_shared<std::vector<std::vector<bool>>>(nrows + 1, std::vector<bool>(ncols + 1, false));
    for (int r = 1; r <= nrows; ++r) {
        if (draw(0, 6) == 0) continue;
        for (int run = draw(1, 2); run > 0; --run) {
            const int first = draw(1, ncols), length = draw(1, ncols);
            for (int c = first; c <= std::min(ncols, first + length - 1); ++c) (*valid)[r][c] = true;
        }
    }
    return {nrows, ncols, [valid](int r, int c) { return (*valid)[r][c] ? 1.0 + r % 3 : Nodata; }, {}};
}

// What one process finds wrong with its part of the split, given the owner map.
std::string CheckOwnPart(Decomposition& d, const std::vector<std::vector<int>>& owner)
{
    ModelSettings& s = d.settings;
    const int p = s.mpiRank, size = s.mpiSize, nrows = s.nrows, ncols = s.ncols;
    std::ostringstream problems;
    auto isHalo = [&](int r, int c) {
        if (owner[r][c] < 0 || owner[r][c] == p) return false;
        for (int nr = std::max(r - 1, 1); nr <= std::min(r + 1, nrows); ++nr)
            for (int nc = std::max(c - 1, 1); nc <= std::min(c + 1, ncols); ++nc)
                if (owner[nr][nc] == p) return true;
        return false;
    };
    int first = 0, last = 0;
    std::vector<long> cells(size, 0);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (owner[r][c] >= 0) ++cells[owner[r][c]];
            if (owner[r][c] != p) continue;
            if (first == 0) first = r;
            last = r;
        }
    if (s.firstRow != first || s.lastRow != last)
        problems << "own rows " << s.firstRow << ".." << s.lastRow << " instead of " << first << ".." << last << "\n";
    for (int q = 0; q < size; ++q)
        if (s.CellsPerProcess[q] != cells[q]) problems << "CellsPerProcess[" << q << "] " << s.CellsPerProcess[q] << "\n";

    const int heldFirst = p == 0 ? 1 : std::max(first - 1, 1), heldLast = p == 0 ? nrows : std::min(last + 1, nrows);
    std::vector<std::vector<int>> covered(nrows + 1, std::vector<int>(ncols + 1, 0));
    for (int r = heldFirst; r <= heldLast; ++r) {
        std::vector<double> runs;  // the helper row expected
        double previous = Nodata;
        for (int c = 1; c <= ncols; ++c) {
            const double region = owner[r][c] < 0 ? Nodata : owner[r][c];
            if (s.MPIRegions[r][c] != region) problems << "MPIRegions at " << r << "," << c << "\n";
            const double halo = isHalo(r, c) ? owner[r][c] : Nodata;
            if (s.MPIHalo[r][c] != halo) problems << "MPIHalo at " << r << "," << c << "\n";
            if (p == 0 && region != previous) runs.insert(runs.end(), {region, 0.0});
            if (p == 0 && !runs.empty()) ++runs.back();
            if (p != 0 && owner[r][c] == p && previous != p) runs.insert(runs.end(), {double(c), 0.0});
            if (p != 0 && owner[r][c] == p) ++runs.back();
            previous = region;
        }
        if (p != 0 && (r < first || r > last)) continue;
        const double leading = p == 0 ? s.MPIHelper[r][0] : 0.0;
        if (p == 0 && leading != std::find_if(owner[r].begin() + 1, owner[r].end(), [](int o) { return o >= 0; }) - owner[r].begin() - 1)
            problems << "MPIHelper leading run in row " << r << "\n";
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (s.MPIHelper[r][i + 1] != runs[i]) problems << "MPIHelper row " << r << " entry " << i + 1 << "\n";
        for (std::size_t i = runs.size() + 1; i <= static_cast<std::size_t>(mpi_distribution::HelperColumns(ncols)); ++i)
            if (s.MPIHelper[r][i] != 0.0) problems << "MPIHelper row " << r << " does not end\n";
    }

    std::map<std::pair<int, int>, int> segmentsOfRowAndPeer;
    for (const HaloSegment& seg : *s.HaloReceiveList) {
        if (seg.row < heldFirst || seg.row > heldLast || seg.firstColumn < 1 || seg.count < 1 ||
            seg.firstColumn + seg.count - 1 > ncols || seg.peer == p || seg.peer < 0 || seg.peer >= size) {
            problems << "segment " << Segments({seg}) << " outside the held rows\n";
            continue;
        }
        if (++segmentsOfRowAndPeer[{seg.row, seg.peer}] > 1) problems << "row " << seg.row << " split for one peer\n";
        for (int c = seg.firstColumn; c < seg.firstColumn + seg.count; ++c) {
            const int o = owner[seg.row][c];
            if (o >= 0 && o != seg.peer) problems << "segment " << Segments({seg}) << " covers a cell of " << o << "\n";
            ++covered[seg.row][c];
        }
        if (!isHalo(seg.row, seg.firstColumn) || !isHalo(seg.row, seg.firstColumn + seg.count - 1))
            problems << "segment " << Segments({seg}) << " does not start and end at halo cells\n";
    }
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (isHalo(r, c) && covered[r][c] != 1) problems << "halo cell " << r << "," << c << " received " << covered[r][c] << " times\n";
    return problems.str();
}

// Rank 0: every valid cell has one owner, ranks fall in row-major order, and what p sends
// to q is what q receives from p, in the same order.
void CheckWholeSplit(Decomposition& d, const std::vector<std::vector<int>>& owner, const std::string& shape)
{
    const std::vector<std::string> receives = GatherTexts(Segments(*d.settings.HaloReceiveList));
    const std::vector<std::string> sends = GatherTexts(Segments(*d.settings.HaloSendList));
    if (WorldRank() != 0) return;
    const int size = WorldSize();
    int previous = size - 1;
    for (int r = 1; r <= d.settings.nrows; ++r)
        for (int c = 1; c <= d.settings.ncols; ++c) {
            const bool valid = d.settings.gridMemory[1].grid[r][c] > Nodata;
            EXPECT_EQ(owner[r][c] >= 0, valid) << shape << r << "," << c;
            if (!valid) continue;
            EXPECT_LE(owner[r][c], previous) << shape << r << "," << c;
            previous = owner[r][c];
        }
    auto parse = [](const std::string& text) {
        std::vector<HaloSegment> list;
        std::istringstream in(text);
        HaloSegment s;
        char separator = 0;
        while (in >> s.row >> s.firstColumn >> s.count >> s.peer >> separator) list.push_back(s);
        return list;
    };
    for (int p = 0; p < size; ++p)
        for (int q = 0; q < size; ++q) {
            std::vector<HaloSegment> sent, received;
            for (HaloSegment s : parse(sends[p]))
                if (s.peer == q) sent.push_back({s.row, s.firstColumn, s.count, 0});
            for (HaloSegment s : parse(receives[q]))
                if (s.peer == p) received.push_back({s.row, s.firstColumn, s.count, 0});
            EXPECT_EQ(Segments(sent), Segments(received)) << shape << "from " << p << " to " << q;
        }
}

// Scatter, gather and halo exchange over the split: rank 0's grid comes back unchanged and
// every halo cell holds its owner's value.
std::string CheckMovesOver(Decomposition& d, const std::vector<std::vector<int>>& owner)
{
    ModelSettings& s = d.settings;
    const int first = s.mpiRank == 0 ? 1 : std::max(s.firstRow - 1, 1);
    const int last = s.mpiRank == 0 ? s.nrows : std::min(s.lastRow + 1, s.nrows);
    double** grid = s.matrix(first, last, 1, s.ncols, s.nrows);
    auto value = [](int r, int c) { return r * 100.0 + c + 0.5; };
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= s.ncols; ++c) grid[r][c] = s.mpiRank == 0 && owner[r][c] >= 0 ? value(r, c) : -1.0;
    s.MPIScatterGrid(0, grid);
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= s.ncols; ++c)
            if (owner[r][c] != s.mpiRank && s.mpiRank == 0 && owner[r][c] >= 0) grid[r][c] = -2.0;
    s.MPIGatherGrid(0, grid);
    s.MPIHaloExchange(0, grid);
    std::ostringstream problems;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= s.ncols; ++c) {
            const bool halo = s.MPIHalo[r][c] != Nodata;
            const bool expectValue = owner[r][c] == s.mpiRank || halo || (s.mpiRank == 0 && owner[r][c] >= 0);
            if (expectValue && grid[r][c] != value(r, c)) problems << "value at " << r << "," << c << "\n";
        }
    s.free_matrix(grid, first, last, 1, s.ncols, s.nrows);
    return problems.str();
}

TEST(DomainDecomposition, EveryShapeAndSpeedGivesOneOwnerPerCellAndSymmetricHaloLists)
{
    SharedWorkDir work;
    const std::string control = work.ControlFile("");
    std::mt19937 random(20240611);  // the same shapes on every process
    // First three fixed shapes: a full 3 x 4 rectangle (a split inside a row under a full
    // row), a diagonal-only contact and two runs of one peer separated by invalid cells.
    std::vector<Catchment> shapes = {
        {3, 4, [](int, int) { return 1.0; }, {}},
        {4, 14, [](int r, int c) { return (r <= 2 && c <= 4) || (r >= 3 && c >= 5 && c <= 8) ? 1.0 : Nodata; }, {}},
        {3, 20, [](int r, int c) { return r != 2 || c % 6 != 0 ? 1.0 : Nodata; }, {}},
        // Rows of as many runs as cells: a catchment of one column, one column beside a
        // nodata column, valid and invalid cells in turn (odd rows start with a valid cell).
        {8, 1, [](int, int) { return 1.0; }, {}},
        {8, 2, [](int, int c) { return c == 1 ? 1.0 : Nodata; }, {}},
        {5, 7, [](int r, int c) { return (r + c) % 2 == 0 ? 1.0 : Nodata; }, {}},
    };
    while (shapes.size() < 60) {
        Catchment shape = RandomCatchment(random);
        int valid = 0;
        for (int r = 1; r <= shape.nrows; ++r)
            for (int c = 1; c <= shape.ncols; ++c) valid += shape.zone(r, c) > Nodata;
        if (valid >= 24) shapes.push_back(shape);
    }
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        // Speed figures 1..3 s per process, varied with the shape (the first shapes: equal).
        work.SpeedFactor(std::to_string(k < 3 ? 1 : 1 + (WorldRank() * 7 + static_cast<int>(k)) % 3));
        Decomposition d(shapes[k], control);
        ASSERT_EQ(d.RunCode(), 0) << "shape " << k << "\n" << d.Console();
        const std::vector<std::vector<int>> owner = d.Owners();
        const std::string shape = "shape " + std::to_string(k) + ":\n" + Map(owner);
        const std::vector<std::string> problems = GatherTexts(CheckOwnPart(d, owner));
        for (std::size_t p = 0; p < problems.size(); ++p) EXPECT_EQ(problems[p], "") << shape << "process " << p;
        CheckWholeSplit(d, owner, shape);
        const std::vector<std::string> moves = GatherTexts(CheckMovesOver(d, owner));
        for (std::size_t p = 0; p < moves.size(); ++p) EXPECT_EQ(moves[p], "") << shape << "process " << p;
    }
}

}  // namespace

}  // namespace mpi_regions_mpi_test
}  // namespace
