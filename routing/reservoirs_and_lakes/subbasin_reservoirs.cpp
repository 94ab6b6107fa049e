// Set-up of the reservoir and lake elements at the outlet of a routing subbasin.
#include <istream>
#include <string>

#include "routing/routing_description.h"
#include "routing/channels/routing_subbasin.h"

// Element i counts over the channel kinds with the reservoirs last: after 2 "OL", 1 "SUMTRIB" and
// 1 "ZL" channels, i = 5 is reservoir k = 1. The stream keeps its position between calls, so the
// reservoirs must be set up in the order of their "SP" entries.
void RoutingSubbasin::SetSpeicherParams(int i, std::istream& description, ModelObject& finder)
{
    const int k = i - olCount - sumCount - zlCount - alCount;
    // The next "SP" from the stream's position, then its number.
    double number = 0.0;
    std::string token;
    if (!SkipPastText(description, "SP") || !ReadNumberWord(description, number, token, "=", true))
        Fatal("FATAL: the number of reservoir element " + std::to_string(k) + " of routing subbasin " +
                  std::to_string(tgCode) + " cannot be read: \"" + token + "\"",
              35);
    reservoirNumbers[k] = static_cast<int>(number);
    reservoirs[k] = std::make_unique<Reservoir>();
    Reservoir& element = *reservoirs[k];

    ReservoirSetup setup;
    setup.log = log;
    setup.tracers = tracers;
    setup.tracerCount = tracerCount;
    setup.subbasinCode = tgCode;
    setup.raster = raster;
    setup.lakeFlag = lakeFlag;
    if (lakeFlag) setup.grids = FindLakeGrids(finder, tracerCount);
    setup.outputDirectory = outputDirectory;
    element.Init(setup);
    element.ReadParameters(number, description);
    element.BuildLakeVolumeTable();
    element.CreateOutputFile();
    PlaceWater(element);
}

void RoutingSubbasin::PlaceWater(Reservoir& element) const
{
    // InitLakeFromGrid runs first, so storedVolume is read only after it has returned.
    if (readStates != 0) element.InitLakeFromGrid();
    element.DistributeLakeVolume(element.storedVolume);
}

void RoutingSubbasin::PlaceLakeWater()
{
    for (int k = 1; k <= spCount; ++k) PlaceWater(*reservoirs[k]);
}

// Unlike PlaceLakeWater, this does not call InitLakeFromGrid, even when readStates is set: the
// stored volume is spread as it stands.
void RoutingSubbasin::SpreadStoredLakeWater()
{
    for (int k = 1; k <= spCount; ++k) reservoirs[k]->DistributeLakeVolume(reservoirs[k]->storedVolume);
}

void RoutingSubbasin::ReadReservoirRules(std::FILE* controlFile)
{
    for (int k = 1; k <= spCount; ++k) reservoirs[k]->ReadRules(controlFile);
}

void RoutingSubbasin::RegisterReservoirs(ReservoirMap& map)
{
    for (int k = 1; k <= spCount; ++k) reservoirs[k]->RegisterInReservoirMap(map);
}

// Only the last reservoir is registered. The address of map is kept, so map must outlive its use
// by this subbasin.
void RoutingSubbasin::RegisterOutletReservoir(ConnectionMap& map)
{
    connectionMap = &map;
    if (spCount > 0) reservoirs[spCount]->RegisterInConnectionMap(map);
}

void RoutingSubbasin::InitReservoirOutflow()
{
    for (int k = 1; k <= spCount; ++k) {
        Reservoir& element = *reservoirs[k];
        // The object keeps no date of its own: the rules are looked up at date 0.
        element.outflow = element.ComputeOutflow(flow, nullptr, 0, 0, 0, 0, 0, 0.0, dt);
        // The outflow of one step, dt in minutes, may not exceed the stored volume. With 5400 m3
        // stored and dt = 60, an outflow of 2 m3/s would take 7200 m3 and is cut to 1.5.
        if (element.outflow * 60.0 * dt > element.storedVolume) element.outflow = element.storedVolume / 60.0 / dt;
    }
}
