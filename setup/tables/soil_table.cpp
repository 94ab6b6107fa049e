/*
 * Turns one section of the control file into a table in a single forward pass. The count read
 * first fixes how many entries the loop takes, and the first line of each entry decides whether
 * more lines are gathered into a block or that line is parsed alone. Each parsed entry is then
 * checked against its predecessor.
 */
#include "setup/tables/soil_table.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/model_object.h"
#include "framework/text_helpers.h"
#include "setup/tables/soil_block_keys.h"

namespace {

bool OpensBlock(const std::string& line)
{
    return line.find("MultipleHorizons") != std::string::npos || line.find("method") != std::string::npos ||
           line.find('{') != std::string::npos;
}

std::string WithoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

SoilTable ReadSoilTable(ModelObject& reader, int modelVariant)
{
    reader.FindSection("[soil_table]", true);
    const int count =
        static_cast<int>(reader.ReadInteger(reader.ControlFile, "number of soil types", reader.lineBuffer1));
    SoilTable table(1);
    table[0].code = count;
    if (count < 1) return table;
    // The cap keeps a huge count from claiming memory before any entry is read: a count of 5000
    // reserves 101 elements, and the table grows from there.
    table.reserve(static_cast<std::size_t>(std::min(count, 100)) + 1);

    std::string line;
    for (int i = 1; i <= count; ++i) {
        if (!ReadWholeLine(reader.ControlFile, line))
            reader.Fatal("FATAL: soil table: the control file ends before soil type " + std::to_string(i) +
                             " of " + std::to_string(count),
                         29);
        SoilEntry& entry = table.emplace_back();
        entry.code = i;
        if (OpensBlock(line)) {
            std::string block = line;
            // A block whose "}" stands on its opening line reads no further line.
            while (block.find('}') == std::string::npos) {
                if (!ReadWholeLine(reader.ControlFile, line))
                    reader.Fatal("FATAL: soil table: the control file ends inside the block of soil type " +
                                     std::to_string(i) + " before its \"}\"\n" + block,
                                 29);
                block += line;
            }
            entry.ReadSoilBlock(reader.log, block);
            WarnUnknownBlockKeys(reader.log, "[soil_table] soil type " + std::to_string(entry.code) + " " + entry.name,
                                 block, SoilBlockKeys(), KeyMatch::WholeWord);
        } else {
            entry.ReadOldSoilLine(reader.log, WithoutLineEnd(line), modelVariant);
        }
        // References are taken anew in each pass because emplace_back may move the elements.
        // Comparing neighbours is enough to make all types equal; type 1 is exempt, as element 0
        // holds only the count.
        const SoilEntry& previous = table[i - 1];
        if (i > 1 && entry.LayerCount != previous.LayerCount)
            reader.Fatal(
                "FATAL: the numbers of soil layers has to be equal for all soil types\n(here: soil type " +
                    std::to_string(entry.code) + ": " + std::to_string(entry.LayerCount) +
                    " layers, but soil type " + std::to_string(previous.code) + ": " +
                    std::to_string(previous.LayerCount) + " layers)\n\n",
                30);
    }
    return table;
}
