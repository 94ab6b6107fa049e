#pragma once
#include <string>

class ModelObject;

// Tells a grid or stack reader what named the file it reads ("the grid elevation of
// [standard_grids]"), for the entry of a file that cannot be opened; the earlier origin comes
// back when the object ends.
class InputOrigin {
public:
    InputOrigin(ModelObject& object, const std::string& origin);
    ~InputOrigin();
    InputOrigin(const InputOrigin&) = delete;
    InputOrigin& operator=(const InputOrigin&) = delete;

private:
    ModelObject& object;
    std::string earlier;
};

// The text that follows the entry of an input file that cannot be opened: what named it (the
// object's origin, else its module), the name as given, the folder InitialStateDirectory puts
// in front of it and the folder the program runs in, which a relative result is taken from.
std::string WhereLookedFor(const ModelObject& object, const std::string& givenName);
