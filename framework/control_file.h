// Readers of one value of the current section, for the section readers of the modules: each
// reads the next value of the control file that reader holds open (reader.ControlFile) as the
// primitives of ModelObject read it, puts the rest of its line into reader.lineBuffer1 and
// fails as they fail, naming what.
#pragma once
#include <string>

class ModelObject;

// A word ("%s", at most 1200 characters).
std::string ReadName(ModelObject& reader, const char* what);
// An integer in the int range (ModelObject::ReadInteger).
int ReadInt(ModelObject& reader, const char* what);
// A real number ("%lf").
double ReadDouble(ModelObject& reader, const char* what);
