#pragma once
#include <string>

// File names of the per-step output by write code. A name N splits into its directory part
// D (up to and including the last "/", empty without one) and its stem S (the rest up to its
// first ".", all of it without one); every derived name is D S followed by a suffix.
namespace output_names {

struct NameParts {
    std::string directory;  // D
    std::string stem;       // S
};
NameParts SplitFileName(const std::string& name);

// D S "_" YYYYMMDD "." HHH, then "_" and the repeat number with at least three digits when
// repeat is above 0. stemLength above 0 cuts the stem to that many characters (stacks: 4).
std::string DatedFileName(const std::string& name, long year, long month, long day, long hour, long repeat,
                          std::size_t stemLength = 0);

// Period sum or mean of tens digit 1..8: the run D S ".sum" / ".mit", the year
// D S "_" YY "00.sum" / ".mit", the month D S "_" YYYY MM ".sum" / ".mit", the day
// D S "_" YY MM "." DD "s" / "m" (YY the year modulo 100). Empty for any other digit.
std::string PeriodFileName(const std::string& name, int tens, long year, long month, long day);

// D S followed by the extension (".min", ".max").
std::string ExtremeFileName(const std::string& name, const char* extension);

// D S "_" VVVV "_vegper.sum" or "_vegper.mit", VVVV the year modulo 100 with four digits.
std::string VegetationFileName(const std::string& name, bool mean, long year);

// Name of layer k's file from the layer-0 name: "_Layer_" k before the extension of the file's
// own name ("etp.asc" gives "etp_Layer_1.asc"), appended when that name has no ".".
std::string LayerFileName(const std::string& layerZeroName, int layer);

// Layer number of the vegetation-period grids of an output name: the text after its first
// "_Layer_" up to the next "."; "1" without "_Layer_".
std::string LayerSuffix(const std::string& outputName);

// The name without the parts that name the folder it is in ("./", and "/" repeated): "./a.asc"
// and "a.asc", "out//b.txt" and "out/./b.txt" are one file each, so outputs compare equal.
std::string ComparableFileName(const std::string& name);

}  // namespace output_names
