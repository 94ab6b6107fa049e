// The late initialisation of the soil model, once the tracer count is known: the exchange
// arrays, the flow-time zones, the initial runoff and, at a warm start, the storage section.
#include "soil/soil_module.h"

#include "framework/rank_zero.h"

void SoilModule::InitTracers(int& errorCode, int count, TracerInfo* table, StatisticRegistry* registry,
                             int registryCapacity)
{
    errorCode = 0;
    if (!active) return;
    errorCode = CodeOfFailure([&] {
        const std::size_t n = static_cast<std::size_t>(subbasinCount) + 1;
        const std::size_t m = static_cast<std::size_t>(count < 0 ? 0 : count) + 1;
        auto allocate = [&](std::vector<std::vector<double>>& data, std::vector<double*>& pointers) {
            data.assign(m, std::vector<double>(n, 0.0));
            pointers.resize(m);
            for (std::size_t t = 0; t < m; ++t) pointers[t] = data[t].data();
        };
        allocate(QgData, Qg);
        allocate(QDData, QD);
        allocate(QIData, QI);
        allocate(QBbData, QBb);
        allocate(QDdData, QDd);
        allocate(QIiData, QIi);
        SetUpRiverExchange(registry, registryCapacity);
        if (groundwaterSwitch) riverflow_table.assign(n, RiverflowTableEntry{});
        FlowTimeDistribution();
        tracers = table;
        SetUpSoilTracers(table ? count : 0, registry, registryCapacity);
        InitialRunoff();
        InitialTracerRunoff();
        if (parameters.storageReadCode == 1) ReadStorageContent();
    });
}
