#pragma once
// The fuzz input as the control file of a table reader: a model object reads it through
// fmemopen, its log discards everything, and an error code ends the input quietly.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"

template <typename Read>
int ReadFuzzedControlFile(const std::uint8_t* data, std::size_t size, const char* logName, Read read)
{
    static std::ostream discard(nullptr);
    static DiagnosticsLog log(std::string("/tmp/") + logName, -1, &discard);
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!file) return 0;
    ModelObject reader;
    reader.log = &log;
    reader.ModuleName = "defaultini ";
    reader.ControlFile = file;
    try {
        read(reader);
    } catch (const KelvoError&) {
    }
    std::fclose(file);
    return 0;
}
