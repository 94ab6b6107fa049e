// Reading of the sections "[evapotranspiration]" and "[lake_model]".
#include "evaporation/et_section.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "evaporation/et_cell.h"
#include "framework/control_file.h"
#include "framework/diagnostics_log.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"

namespace {

// The range of key of the section in the table of documented ranges.
const ValueRange& Documented(const char* key) { return DocumentedKeyRange("[evapotranspiration]", key); }

// Room for 1200 characters and the terminating zero; the %1200s in ReadCloudinessLine has to match
// it.
constexpr int NameSize = 1201;
const char* const Rule = "\n\n-----------------------------------------------------------------------\n";

// Skips the rest of the current line.
void SkipLine(FILE* file)
{
    // One call drops at most 1199 characters; at the end of the file nothing is read and the
    // buffer is left empty.
    char rest[1200];
    if (!std::fgets(rest, sizeof rest, file)) rest[0] = '\0';
}

// Reads a name and its code in one go through a character buffer. The buffer starts filled with
// zeros, so it is a valid empty text before the read.
void ReadNamePair(ModelObject& reader, const char* label, std::string& name, int& code)
{
    char text[NameSize] = {};
    reader.ReadParameterPair(reader.ControlFile, "%s%d", text, &code, label, reader.lineBuffer1);
    name = text;
}

// Twelve monthly values in one read; fewer is fatal with code 45 naming the list, a value
// outside range with 17.
void ReadMonths(ModelObject& reader, double table[14], const char* what, const ValueRange& range)
{
    // Counts the values up to the first one that cannot be read, so that the message can tell how
    // many were found.
    int read = 0;
    for (int m = 1; m <= 12; ++m) {
        if (!reader.ScanReal(reader.ControlFile, table[m], what)) break;
        ++read;
    }
    if (read < 12)
        reader.Fatal(std::string("FATAL: error in control file, section evapotranspiration: ") + what +
                         ": 12 monthly values expected, " + std::to_string(read) + " read",
                     45);
    // The ranges are checked only when all twelve values are there, so a short list is reported as
    // such and not as a bad value.
    for (int m = 1; m <= 12; ++m) reader.CheckSectionValue(what, table[m], range);
    // The wrapped ends let a lookup of the month before or after work without a special case: for
    // January (1) index 0 gives December, for December (12) index 13 gives January.
    table[0] = table[12];
    table[13] = table[1];
}

// An unlabelled line of n numbers; fewer is fatal with code 17 naming the value.
void ReadNumbers(ModelObject& reader, double* values, int n, const char* what)
{
    int read = 0;
    for (int i = 0; i < n; ++i) {
        if (!reader.ScanReal(reader.ControlFile, values[i], what)) break;
        ++read;
    }
    if (read < n)
        reader.Fatal(std::string("FATAL: error in control file, section evapotranspiration: ") + what +
                         ": " + std::to_string(n) + " numbers expected, " + std::to_string(read) +
                         " read",
                     17);
    // Drops what follows the numbers, such as a remark, so that the next read starts on a new
    // line. ReadCloudinessLine depends on this, as it takes a whole line.
    SkipLine(reader.ControlFile);
}

// Only method 1 can handle several vegetation layers: method 2 with 3 layers is fatal with code
// 44. A step shorter than a day, such as 60 minutes, only gives a warning for methods 2 to 4, and
// the run goes on.
void CheckMethod(ModelObject& reader, int method, int layerCount, double interval)
{
    if (method > 1 && layerCount > 1)
        reader.Fatal("FATAL: \n---------------------- error in evapotranspiration model ------------------- \n\n"
                     "Modelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
                     "for unlayered Vegetation. Actual parameters: method: " +
                         std::to_string(method) + ", number of layers: " + std::to_string(layerCount) + Rule,
                     44);
    if (method > 1 && interval < 1440.0 && reader.log)
        *reader.log << "WARNING: \n---------------------- error in evapotranspiration model ------------------- \n\n"
                       "Modelling evapotranspiration after HAMON, WENDLING or HAUDE should only be used\n"
                       "for daily time steps or larger. The actual time step is less than 1440 min.\n"
                       "actual parameters: method: "
                    << method << ", timestep: " << interval << " minutes" << Rule << "[end-entry]";
}

// Reads the optional last line of the section. Name and code are set together once a name is
// found; otherwise both keep the defaults of the structure.
void ReadCloudinessLine(ModelObject& reader, EvapotranspirationSection& s)
{
    char line[NameSize] = {};
    // At the end of the file, or with fewer than 3 characters including the line end, the line
    // counts as absent.
    if (!std::fgets(line, sizeof line, reader.ControlFile) || std::strlen(line) < 3) return;
    char name[NameSize] = {};
    int code = 0, consumed = 0;
    // The position after the name is kept in consumed, so that the code is read from the rest of
    // the line. For "cloud.dat 2" it is 9, and the number is searched in " 2".
    if (std::sscanf(line, "%1200s%n", name, &consumed) == 1) {
        double value = 0.0;  // without a code it stays 0
        // The code is read as a real number and checked against the limits of int before the cast,
        // because casting a value outside them would be undefined.
        if (reader.ScanReals(line + consumed, {&value}, "the statistics code of the cloudiness") == 1)
            code = static_cast<int>(reader.CheckSectionValue("the statistics code of the cloudiness", value,
                                                             ValueRange::Count(INT_MIN, INT_MAX)));
        s.cloudinessStat = name;
        s.cloudinessStatCode = code;
    }
}

// Checks the values that depend on each other and derives the night share. It has to run after the
// whole section is read, because it uses the method, the coefficients, H and the day share
// together.
void CheckValues(ModelObject& reader, EvapotranspirationSection& s, double interval)
{
    if (!Documented("amplitude_fraction_day").Admits(s.fDay))
        reader.Fatal("FATAL: \n---------------------------- error in control file --------------------\n\n"
                     "The splitting of the temperature amplitude between day and night\n"
                     "has to be done in a way that the fraction for the bright day is between 0..1\n"
                     "read: amplitude_fraction_day: " +
                         LogNumber(s.fDay) + Rule,
                     10);
    // The night share is not read but derived, so that both shares add up to 1: a day share of 0.6
    // gives 0.4 for the night.
    s.fNight = 1.0 - s.fDay;
    const double* r = s.r;
    const ValueRange& diffuse = Documented("fraction of diffuse radiation");
    if (!diffuse.Admits(r[0]))
        reader.Fatal("FATAL: fraction of diffuse radiation is too " +
                         std::string(diffuse.IsBelowLowerBound(r[0]) ? "small: " : "large: ") + LogNumber(r[0]) +
                         " (should be 0.05 ... 0.5)\n",
                     10);
    const double sum = r[0] + r[1] + r[2] + r[3];
    // The sum may miss 1 by rounding in the input: 0.1 + 0.2 + 0.4 + 0.295 = 0.995 passes, a sum
    // of 0.98 does not. Written as a negated comparison so that a sum that is not a number fails
    // too.
    if (!(std::fabs(sum - 1.0) <= 0.01))
        reader.Fatal("FATAL: die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in "
                     "ihrer Summe 1 ergeben\n derzeitige Summe: " +
                         LogNumber(r[0]) + " + " + LogNumber(r[1]) + " + " + LogNumber(r[2]) + " + " +
                         LogNumber(r[3]) + " = " + LogNumber(sum),
                     10);
    const double* CS = s.CS;
    const std::string coefficients = "CS[0]=" + LogNumber(CS[0]) + ", CS[1]=" + LogNumber(CS[1]) +
                                     ", CS[2]=" + LogNumber(CS[2]) + ", CS[3]=" + LogNumber(CS[3]);
    // The result tells the kind of fault, as the two messages below show: 1 for a missing linear
    // relationship, 2 when no root lies between 0 and 1. The threshold x0 is not read from the
    // control file but handed to this call.
    const int threshold = et::SunshineThreshold(CS, s.x0);
    if (threshold == 1)
        reader.Fatal("FATAL: The coefficients for sunshine duration modelling are wrong!\n"
                     "There must be at minimum a linear relationship\nbetween radiation and sunshine duration\n" +
                         coefficients + "\n\n",
                     10);
    if (threshold == 2)
        reader.Fatal("FATAL: \n----------------------------!! Error !! -----------------------\n"
                     "The coefficients for sunshine duration modelling are wrong!\n"
                     "No null point (root) was found between 0 and 1!\n" +
                         coefficients +
                         "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
                         "----------------------------------------------------------------",
                     10);
    // The day and night temperatures of daily Penman-Monteith steps divide by H.
    if (s.method == 1 && interval > 720.0 && s.H == 0.0)
        reader.Fatal("FATAL: error in control file, section evapotranspiration: the height scale of "
                     "the temperature amplitude must not be 0 for daily steps, read: " +
                         LogNumber(s.H),
                     17);
}

}  // namespace


// The section is read strictly by position, so the order of these calls is the file format and
// must not change. The values of all methods are read whichever method is chosen; skipping some
// would shift all later reads.
void ReadEvapotranspirationSection(ModelObject& reader, int layerCount, double interval,
                                   EvapotranspirationSection& s)
{
    s.method = ReadInt(reader, "Methode fuer ");
    // The method is checked first, so that CheckMethod can treat a value above 1 as one of the
    // methods 2 to 4.
    reader.CheckSectionValue("method", s.method, ValueRange::OneOf({1, 2, 3, 4}));
    CheckMethod(reader, s.method, layerCount, interval);
    // Factors on an evaporation are not negative: a negative one would make water.
    ReadMonths(reader, s.PEC, "PEC values (HAMON)", Documented("PEC values (HAMON)"));
    ReadMonths(reader, s.fh, "fh values (HAUDE)", Documented("fh values (HAUDE)"));
    s.fk = reader.ReadReal(reader.ControlFile, "fk - Coastfactor (WENDLING) for", reader.lineBuffer1,
                           Documented("fk - Coastfactor (WENDLING)"));
    s.etpGrid = ReadName(reader, "Name of the ETP-Grids for ");
    s.etpWriteCode = ReadInt(reader, "Writegrid ETP for ");
    ReadNamePair(reader, "Name of ETP-stat.file for ", s.etpStat, s.etpStatCode);
    s.etrGrid = ReadName(reader, "Name of the ETR-Grids for ");
    s.etrWriteCode = ReadInt(reader, "Writegrid ETR for    ");
    ReadNamePair(reader, "Name of the ETR-stat.file for ", s.etrStat, s.etrStatCode);
    s.evapGrid = ReadName(reader, "Name of the evaporation_potential-grid for ");
    s.evapWriteCode = ReadInt(reader, "Writegrid EVAP for    ");
    ReadNamePair(reader, "Name of the evaporation_potential-stat.files for ", s.evapStat, s.evapStatCode);
    s.evaporationRealGrid = ReadName(reader, "Name of the evaporation_real grid for ");
    s.evaporationRealWriteCode = ReadInt(reader, "Writegrid evaporation real for    ");
    ReadNamePair(reader, "Name of the evaporation_real-stat.files for ", s.evaporationRealStat,
                 s.evaporationRealStatCode);
    s.snowGrid = ReadName(reader, "Name of the snow evaporation grid for ");
    s.snowWriteCode = ReadInt(reader, "Writegrid snow evaporation for    ");
    ReadNamePair(reader, "Name of the evaporation_real-stat.files for ", s.snowStat, s.snowStatCode);
    s.eipGrid = ReadName(reader, "Name of the EIP-Grids for ");
    s.eipWriteCode = ReadInt(reader, "Writegrid ETP for ");
    ReadNamePair(reader, "Name of EIP-stat.file for ", s.eipStat, s.eipStatCode);
    ReadNamePair(reader, "Name of the RGEX-stat.file for ", s.rgexStat, s.rgexStatCode);
    ReadNumbers(reader, s.r, 4, "radiation coefficients r0 r1 r2 r3");
    ReadNumbers(reader, s.CS, 4, "sunshine coefficients CS0 CS1 CS2 CS3");
    // Both numbers stand on one line and are therefore read together into a local pair. Only tau0
    // has a range to keep; tau1 is taken as read.
    double tau[2] = {};
    ReadNumbers(reader, tau, 2, "transmissivity tau0 tau1");
    // The clear sky lets through a share of the radiation.
    s.tau0 = reader.CheckSectionValue("transmissivity tau0", tau[0], Documented("transmissivity tau0"));
    s.tau1 = tau[1];
    ReadNumbers(reader, &s.H, 1, "height scale of the temperature amplitude");
    // Starts at index 1, so that the twelve numbers land on January to December. The two wrapped
    // ends are filled after the check, as in ReadMonths.
    ReadNumbers(reader, &s.amplitude[1], 12, "monthly temperature amplitudes");
    for (int m = 1; m <= 12; ++m)
        reader.CheckSectionValue("monthly temperature amplitudes", s.amplitude[m],
                                 Documented("monthly temperature amplitudes"));
    s.amplitude[0] = s.amplitude[12];
    s.amplitude[13] = s.amplitude[1];
    double share[2] = {};
    ReadNumbers(reader, share, 2, "day share of the temperature amplitude and its variability");
    s.fDay = share[0];
    s.a = share[1];
    // Works because the ReadNumbers call before it has consumed the rest of its own line.
    ReadCloudinessLine(reader, s);
    CheckValues(reader, s, interval);
}

// The values after the flag are read only when lake modelling stays on; otherwise they keep their
// defaults and the file stays behind the flag.
void ReadLakeValues(ModelObject& reader, bool useHRUs, LakeSettings& lake)
{
    lake.flag = ReadInt(reader, "flow control parameter for ");
    // The flag is read in any case, but response units switch lake modelling off whatever the file
    // says.
    if (useHRUs) lake.flag = 0;
    if (lake.flag == 0) return;
    lake.initializationMethod = ReadInt(reader, "initialization method for ");
    lake.Albedo_OpenWater = ReadDouble(reader, "Albedo_OpenWater for ");
    lake.z0_OpenWater = ReadDouble(reader, "z0_OpenWater for ");
}

// Meant for a section that is switched on: after ReadLakeValues returned early the initialization
// method is still 0, which would be fatal here.
void CheckLakeValues(ModelObject& reader, const std::string& sectionName, const LakeSettings& lake)
{
    if (lake.initializationMethod != 1 && lake.initializationMethod != 2)
        reader.Fatal("FATAL: \n=======================================\n!!!! ERROR !!!! \n\n Error in "
                     "initialization method for " +
                         sectionName +
                         ".\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
                         "In either case, theta_soil will be set to saturated, if the cell is marked as "
                         "lake and POND is > 0.\n\n=======================================\n",
                     211);
    // An albedo is the share of the radiation that the water reflects.
    reader.CheckSectionValue("Albedo_OpenWater", lake.Albedo_OpenWater,
                             DocumentedKeyRange("[lake_model]", "Albedo_OpenWater"));
    // The aerodynamic resistance of open water takes the logarithm of 20 / z0.
    if (!DocumentedKeyRange("[lake_model]", "z0_OpenWater").Admits(lake.z0_OpenWater))
        reader.Fatal("FATAL: error in control file, " + sectionName +
                         ": z0_OpenWater must be above 0, read: " + LogNumber(lake.z0_OpenWater),
                     17);
}
