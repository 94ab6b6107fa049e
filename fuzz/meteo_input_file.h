#pragma once
// The fuzz input as a meteorological input file: written to a file of this process, read by
// the readers with a model object whose log discards everything; an error code ends the input
// quietly.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <unistd.h>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"

template <typename Read>
int ReadFuzzedMeteoFile(const std::uint8_t* data, std::size_t size, const char* name, Read read)
{
    static std::ostream discard(nullptr);
    static DiagnosticsLog log(std::string("/tmp/fuzz_") + name + "_diag.xml", -1, &discard);
    static const std::string path = "/tmp/fuzz_" + std::string(name) + "_" + std::to_string(getpid());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    ModelObject reader;
    reader.log = &log;
    reader.ModuleName = "temperature";
    try {
        read(reader, path);
    } catch (const KelvoError&) {
    }
    return 0;
}
