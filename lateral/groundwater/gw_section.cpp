/*
 * Reads the groundwater model's settings from the control file in sequence, so the order of the
 * reads is the format of the section. ReadGroundwaterSection fills a GroundwaterSection with the
 * solver settings, the control cell, an optional pond flag and then four grid names with write
 * codes per layer. ReadGroundwaterTuning looks up its own section by name and scans it for one
 * key. Both work on the reader's ControlFile and move its position, and wrong values are reported
 * through the reader.
 */
#include "lateral/groundwater/gw_section.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/control_file.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"

int UsePondFlagOfLine(const char* line)
{
    // An empty line fails at its first character, before line[1] is looked at. "1 pond" gives 1,
    // while "10" and "1head.grd" give -1, so a file name that begins with a digit is not taken for
    // the flag.
    if ((line[0] != '0' && line[0] != '1') ||
        (line[1] != '\0' && !std::isspace(static_cast<unsigned char>(line[1]))))
        return -1;
    return line[0] - '0';
}

std::string OldHeadFileName(const std::string& headFileName)
{
    // Only a dot of the file's own name counts, not one of a directory.
    const std::size_t slash = headFileName.rfind('/');
    const std::size_t dot = headFileName.rfind('.');
    // "run.1/head" has its last dot in the directory and becomes "run.1/head_old";
    // "run.1/head.grd" becomes "run.1/head_old.grd".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return headFileName + "_old";
    return headFileName.substr(0, dot) + "_old" + headFileName.substr(dot);
}

namespace {

// The Use-Pond-Flag line, when the next line is one: the file then stands after it.
int ReadUsePondFlag(FILE* file)
{
    // Remembered before anything is read, so that a line that is no flag can be given back whole
    // to the read of the first layer's head grid name.
    const long position = std::ftell(file);
    char line[1201] = {};
    // Blank lines and leading blanks before the flag are skipped as fscanf skips them.
    int next = std::fgetc(file);
    while (next != EOF && std::isspace(next)) next = std::fgetc(file);
    if (next == EOF) return -1;
    // This character already belongs to the line, and fgets has to see it as the first one.
    std::ungetc(next, file);
    if (!std::fgets(line, sizeof line, file)) return -1;
    const int flag = UsePondFlagOfLine(line);
    if (flag >= 0) {
        // Skip what is left of a line longer than the buffer.
        if (!std::strchr(line, '\n'))
            for (int ch = std::fgetc(file); ch != EOF && ch != '\n'; ch = std::fgetc(file)) {
            }
        return flag;
    }
    std::fseek(file, position, SEEK_SET);
    return -1;
}

}  // namespace

GroundwaterSection ReadGroundwaterSection(ModelObject& reader, int nrows, int ncols)
{
    GroundwaterSection s;
    const std::string module = reader.ModuleName;
    s.method = ReadInt(reader, "method in ");
    if (s.method != 1 && s.method != 2)
        reader.Fatal("FATAL: in modul " + module + ": method " + std::to_string(s.method) +
                         " is not valid (1 over-relaxation, 2 row-wise tridiagonal)",
                     17);
    // Each sub-step sweeps at most maxiter times per layer, until the heads change by less
    // than the tolerance (0: always maxiter sweeps); a non-positive over-relaxation factor
    // makes the factor adaptive.
    const auto documented = [](const char* key) -> const ValueRange& {
        return DocumentedKeyRange("[groundwater_flow]", key);
    };
    s.maxIter = static_cast<int>(
        reader.ReadCode(reader.ControlFile, "maxiter in ", reader.lineBuffer1, documented("maxiter")));
    s.maxErrorAllowed = reader.ReadReal(reader.ControlFile, "maxerror_allowed in ", reader.lineBuffer1,
                                        documented("maxerror_allowed"));
    s.alpha = reader.ReadReal(reader.ControlFile, "alpha in ", reader.lineBuffer1, documented("alpha"));
    s.sorFactor = reader.ReadReal(reader.ControlFile, "sor-parameter in ", reader.lineBuffer1, documented("sor-parameter"));
    s.readCode = ReadInt(reader, "grid read parameter in ");
    reader.CheckSectionValue("grid read parameter", s.readCode, ValueRange::OneOf({0, 1}));
    s.layerCount = static_cast<int>(
        reader.ReadCode(reader.ControlFile, "number of layers in ", reader.lineBuffer1, documented("number of layers")));
    reader.ReadParameterPair(reader.ControlFile, "%d%d", &s.controlRow, &s.controlCol,
                             "control_row/column for control point fluxes in ",
                             reader.lineBuffer1);
    s.controlFileName = ReadName(reader, "name of the control point file  ");
    // Row and column are tested separately, and 0 passes both tests because 0 0 stands for no
    // control cell.
    if (s.controlRow < 0 || s.controlRow > nrows)
        reader.Fatal("FATAL: in modul " + module + ":\nrow index (" + std::to_string(s.controlRow) +
                         ") for output-cell must be between 1 and " + std::to_string(nrows) +
                         " (Input as row col) or 0 0 ",
                     8);
    if (s.controlCol < 0 || s.controlCol > ncols)
        reader.Fatal("FATAL: in modul " + module + ":\ncolumn index (" +
                         std::to_string(s.controlCol) + ") for output-cell must be between 1 and " +
                         std::to_string(ncols) + " (Input as row col) ",
                     9);
    // Has to stand between the control file name and the layers: it either moves past the flag
    // line or leaves the position where the layer names begin.
    s.usePondFlag = ReadUsePondFlag(reader.ControlFile);
    // One entry more than there are layers, so that layer i stands at index i and entry 0 stays
    // empty.
    s.layers.resize(static_cast<std::size_t>(s.layerCount) + 1);
    for (int i = 1; i <= s.layerCount; ++i) {
        GwLayerFiles& f = s.layers[i];
        f.heads = ReadName(reader, "name of grid with hydraulic heads in ");
        // Derived from the head grid's name; the control file has no line of its own for it.
        f.oldHeads = OldHeadFileName(f.heads);
        f.headsCode = ReadInt(reader, "Writegrid (hydraulic heads) in ");
        f.flowX = ReadName(reader, "name of grid with x-transmissivities in ");
        f.flowXCode = ReadInt(reader, "Writegrid x-transmissivities in ");
        f.flowY = ReadName(reader, "name of grid with y-transmissivities in ");
        f.flowYCode = ReadInt(reader, "Writegrid y-transmissivities in ");
        f.balance = ReadName(reader, "name of grid with balances in ");
        f.balanceCode = ReadInt(reader, "Writegrid balances in ");
    }
    return s;
}

double ReadGroundwaterTuning(ModelObject& reader)
{
    double scaling = 1.0;
    if (!reader.FindSection("[groundwater_tuning]", false)) return scaling;
    char line[1202];
    while (std::fgets(line, sizeof line, reader.ControlFile)) {
        // Noted before the line end is cut off, since afterwards a complete line could not be told
        // from one longer than the buffer.
        const bool whole = std::strchr(line, '\n') != nullptr;
        char* text = line;
        while (*text == ' ' || *text == '\t') ++text;
        // Cutting at CR as well as LF makes an empty CRLF line an empty string, which ends the
        // section below. Leading blanks are already skipped, so a line of blanks ends it too.
        text[std::strcspn(text, "\r\n")] = '\0';
        if (*text == '\0' || *text == '[') break;
        if (std::strstr(text, "frozenDepthScaling")) {
            const char* equals = std::strchr(text, '=');
            double value = 0.0;
            // The pointer is tested first, because the scan starts one character after the '='. A
            // line "frozenDepthScaling = 0.8" yields 0.8.
            if (!equals || reader.ScanReals(equals + 1, {&value}, "frozenDepthScaling") != 1)
                reader.Fatal("FATAL: in section [groundwater_tuning]: no number after '=' for "
                             "frozenDepthScaling in the line \"" +
                                 std::string(text) + "\"",
                             17);
            // Reading goes on after a match, so a later line with the key replaces the value of an
            // earlier one.
            scaling = reader.CheckSectionValue("frozenDepthScaling", value,
                                               DocumentedKeyRange("[groundwater_tuning]", "frozenDepthScaling"));
        }
        // Skip the rest of a line longer than the buffer.
        if (!whole)
            for (int ch = std::fgetc(reader.ControlFile); ch != EOF && ch != '\n';
                 ch = std::fgetc(reader.ControlFile)) {
            }
    }
    return scaling;
}
