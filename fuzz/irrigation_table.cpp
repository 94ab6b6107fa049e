// Fuzzes the irrigation-table reader (rule texts included) with whole control files and
// translates a small code grid with the table read.
#include <cstdint>
#include <cstdio>
#include <ostream>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "setup/tables/irrigation_table.h"
#include "control_file_input.h"

namespace {

void Translate(ModelObject& reader, const IrrigationTable& table)
{
    double codes[2][3] = {{1, 2, 3}, {8, 0, -9999}};
    double zones[2][3] = {{1, 1, 1}, {1, 1, -9999}};
    double* codeRows[2] = {codes[0], codes[1]};
    double* zoneRows[2] = {zones[0], zones[1]};
    IrrigationGrid grid;
    grid.codes = codeRows;
    grid.zones = zoneRows;
    grid.firstRow = 0;
    grid.lastRow = 1;
    grid.firstColumn = 0;
    grid.lastColumn = 2;
    CheckIrrigationGrid(reader, table, grid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_irrigation_table_diag.xml", [](ModelObject& reader) {
        int irrigationSwitch = 0;
        const IrrigationTable table = LoadIrrigationTable(reader, 2, irrigationSwitch);
        for (const IrrigationEntry& entry : table) {
            if (entry.month.size() != static_cast<std::size_t>(entry.tabcnt) + 1 && !entry.month.empty())
                __builtin_trap();  // the event arrays must hold every counted event
        }
        Translate(reader, table);
    });
}
