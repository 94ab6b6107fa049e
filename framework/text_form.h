#pragma once
#include <cstdio>
#include <string>

class MemoryHandling;

// Recognises, at the first read of a text input, a form that its line readers cannot take: UTF-16
// or UTF-32 text (with or without a byte order mark), whose NUL bytes and doubled characters
// would be met later as an undefined symbol or a missing section, and lines ended by a carriage
// return alone, which make the whole file one line. Text the readers take is left alone: ASCII,
// UTF-8 with or without its byte order mark (letters beyond ASCII included), LF or CR LF line
// ends, a carriage return after the last line.

// Why the text of file (read from its current position, which is kept) cannot be read, as the
// end of a sentence naming the file ("is UTF-16 text ...: save it as UTF-8 or ASCII"); empty
// when it can.
std::string TextFormProblem(std::FILE* file);

// Fails through owner with "FATAL: " + what + " " + the problem and code when the text of file
// cannot be read (TextFormProblem); does nothing otherwise.
void RefuseUnreadableText(const MemoryHandling& owner, std::FILE* file, const std::string& what, int code);
