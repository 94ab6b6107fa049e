// What named an input file and where it was looked for, for the entry of a file that cannot
// be opened: a relative name is read from InitialStateDirectory, which is itself taken from
// the folder the program runs in.
#include "framework/input_origin.h"

#include <filesystem>
#include <system_error>

#include "framework/model_object.h"

InputOrigin::InputOrigin(ModelObject& reader, const std::string& origin)
    : object(reader), earlier(reader.inputOrigin)
{
    object.inputOrigin = origin;
}

InputOrigin::~InputOrigin() { object.inputOrigin = earlier; }

std::string WhereLookedFor(const ModelObject& object, const std::string& givenName)
{
    const std::string origin =
        object.inputOrigin.empty() ? "a file of " + object.ModuleName : object.inputOrigin;
    std::error_code failed;
    const std::filesystem::path runFolder = std::filesystem::current_path(failed);
    const std::string directory = object.InitialStateDirectory ? object.InitialStateDirectory : "";
    std::string text = "\n" + origin + ", given as \"" + givenName + "\"";
    if (!givenName.empty() && (givenName[0] == '/' || givenName[0] == '~'))
        return text + " (an absolute name)";
    if (!directory.empty() && directory[0] == '/')
        return text + ", looked for in InitialStateDirectory \"" + directory + "\"";
    if (directory.empty())
        text += ", looked for in the folder the program runs in";
    else
        text += ", looked for in InitialStateDirectory \"" + directory + "\" of the folder the program runs in";
    return text + " (" + (failed ? std::string("unknown") : runFolder.string()) + ")";
}
