/*
 * Turns the [special_output] section into a list of output files and passes the calls of each time
 * step on to them. The constructor reads the section, CollectValues feeds the files, and FlushAll
 * writes what they have buffered. DeleteModule has to come last, as it writes the remaining lines
 * and then releases the files.
 */
#include "app/point_output.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/text_helpers.h"

PointOutput::PointOutput(int& errorCode, DiagnosticsLog* log, StatisticRegistry*, int,
                         const std::string& sectionName, const SubModelSettings& settings,
                         int subSteps)
    : SubModel(errorCode, log, sectionName, settings, subSteps, false)
{
    ModuleName = sectionName;
    // After a failure in the base or for an inactive section, files stays empty, so the later
    // loops over it do nothing.
    if (errorCode != 0 || active == 0) return;
    try {
        ReadSection();
    } catch (const KelvoError& error) {
        errorCode = error.code();
    }
    if (ControlFile) std::fclose(ControlFile);
    ControlFile = nullptr;
    // Files built from blocks before the failing one are dropped too, so a half-read section
    // collects no values.
    if (errorCode != 0) files.clear();
}

PointOutput::~PointOutput() = default;

void PointOutput::ReadSection()
{
    if (log)
        *log << "file special_output.cpp, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";

    // Filled before the first file is built, because the files and their entities keep a reference
    // to this context and not a copy.
    context.reporter = this;
    context.log = log;
    context.gridMemory = gridMemory;
    context.MPIRegions = MPIRegions;
    context.zoneGrid = zoneGrid;
    context.xllcorner = xllcorner;
    context.yllcorner = yllcorner;
    context.cellsize = cellsize;
    context.nodata = nodata;
    context.ncols = ncols;
    context.nrows = nrows;
    context.firstRow = firstRow;
    context.lastRow = lastRow;
    context.rank = mpiRank;
    context.processCount = mpiSize;
    context.subStepCount = subStepCount;

    // A key that is missing, a value that is no number or a block that never closes.
    try {
        std::string line;
        if (!ReadWholeLine(ControlFile, line)) throw std::out_of_range("the line with \"numfiles\" is missing");
        GetKeyInt(line, "numfiles", numfiles);
        for (int i = 0; i < numfiles; ++i)
            files.push_back(std::make_unique<PointOutputFile>(ReadBlock(), context, DefaultOutputDirectory));
    } catch (const KelvoError&) {
        // Passed on ahead of the general handler, so that a specific code such as 1006 is not
        // replaced by 104.
        throw;
    } catch (const std::exception& error) {
        Fatal(std::string("FATAL: Error in section [special_output]: ") + error.what(), OtherFailure);
    }
}

// A block ends with the first line after which its braces are balanced; its first line
// opens it.
std::string PointOutput::ReadBlock()
{
    std::string text, line;
    if (!ReadWholeLine(ControlFile, text)) throw std::out_of_range("the control file ends before a block");
    // Starts at 1 for the brace of the first line, which the loop does not count. A later line
    // adds at most one opening and one closing: the lines "{", "entity {", "}", "}" give depths 1,
    // 2, 1, 0, and the block ends.
    int depth = 1;
    while (text.find('}') == std::string::npos || depth > 0) {
        if (!ReadWholeLine(ControlFile, line)) throw std::out_of_range("the control file ends inside a block");
        if (line.find('{') != std::string::npos) ++depth;
        if (line.find('}') != std::string::npos) --depth;
        text += line;
    }
    return text;
}

void PointOutput::CollectValues(long hour, long day, long month, long year, int inSubSteps, int subStep)
{
    for (const std::unique_ptr<PointOutputFile>& file : files)
        file->Collect(hour, day, month, year, inSubSteps, subStep);
}

std::vector<NamedOutput> PointOutput::OutputFiles() const
{
    std::vector<NamedOutput> named;
    for (std::size_t i = 0; i < files.size(); ++i)
        named.push_back({files[i]->Path(), "point output " + std::to_string(i + 1) + " of [special_output]"});
    return named;
}

void PointOutput::FlushAll()
{
    // Flush is collective, so the processes have to agree on whether a file has lines; otherwise
    // some would wait in a call that others skip.
    for (const std::unique_ptr<PointOutputFile>& file : files)
        if (file->Lines() > 0) file->Flush();
}

void PointOutput::DeleteModule()
{
    // Flushing comes first because clear() destroys the buffers together with their unwritten
    // lines.
    FlushAll();
    files.clear();
    ModelObject::DeleteModule();
}
