#pragma once
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <string>

// Checked reading of decimal integers in place of scanf's "%d", whose result is undefined
// for a value beyond the int range. Each takes what "%d" takes: blanks, an optional sign and
// decimal digits; a value out of range is refused like one that is not there.

// The integer at the start of text. end (when given) receives the first character after its
// digits. False, leaving value and end unchanged, when no digit follows the blanks and the
// sign or the value lies outside lowest..highest.
bool ParseInteger(const char* text, long& value, const char** end = nullptr, long lowest = INT_MIN,
                  long highest = INT_MAX);
bool ParseInt(const char* text, int& value, const char** end = nullptr);

// Reads from file the blanks, the sign and the digits of the integer that comes next, the
// character after them staying unread, and puts the sign and digits into text: at most
// MaxIntegerText characters, then "..." for digits beyond them (which are read too). False
// when no digit followed.
constexpr std::size_t MaxIntegerText = 1200;
bool ReadIntegerText(std::FILE* file, std::string& text);

// The integer that comes next in file, read as ReadIntegerText reads it; false when there is
// none or it lies outside the int range.
bool ReadInt(std::FILE* file, int& value);

// The next integer of file as ReadInt reads it, which must end its word ("1.0" is 1): false
// when there is none, it lies outside the int range or it goes on ("3,5", "2x"); token then
// holds the word read in its place (empty at the end of the file).
bool ReadWholeInt(std::FILE* file, int& value, std::string& token);

// Matches text against a pattern of literal characters and "%d" conversions, as sscanf
// would: a blank in the pattern matches any run of blanks (none included), "%d" an integer
// as ParseInt reads it into the next of values. Returns the number of integers read before
// the first mismatch.
int ScanInts(const char* text, const char* pattern, std::initializer_list<int*> values);

// A number read from file by a prefix parse ("%d", "%lf") ends where its token ends: "-0,0065"
// read as -0 or "3,5" as 3 would be taken in part without a word. Called right after such a
// read, with start the file position of the number's first character: empty when a blank, the
// end of the file or the character next (the literal text a format expects next; '\0' for
// none) follows the number; otherwise the whole token, read from start (the file then stands
// after it). With whole set (an integer), a token whose tail is a decimal point and zeros only
// ("1.0") is a whole number and gives empty as well.
std::string UnreadNumberTail(std::FILE* file, long start, bool whole, char next = '\0');

// True for a decimal point followed by zeros only (".", ".0", ".000"): the tail that lets a
// whole number be written "1.0".
bool IsZeroFraction(const char* text);

// strtod for decimal numbers: a hexadecimal number ("0x1A", "-0X1p3") reads as its leading 0,
// so that a caller that asks for a whole token refuses it as a number with a tail.
double DecimalStrtod(const char* text, char** end);

// The same check for numbers read from text: the finite number (strtod's grammar) that makes up
// the whole token at text, after blanks, ending at a blank, the end of text or next. True with
// value and end (when given, the first character after the number) set; false, leaving both
// unchanged, for "3,5", "-0,0065", "nan", "inf" or a word.
bool ParseNumber(const char* text, double& value, const char** end = nullptr, char next = '\0');

// The token at text after blanks, up to a blank or next (at most 60 characters): the text read,
// as a refusal names it.
std::string TokenAt(const char* text, char next = '\0');

// The next number of file as "%lf" reads it, checked by UnreadNumberTail and for a finite
// value. False when there is none; token then holds the text read in its place (empty at the
// end of the file), and the file stands after it.
bool ReadNumber(std::FILE* file, double& value, std::string& token, char next = '\0');

// True when a number begins text as strtod reads it: a token that ReadNumber or ParseNumber
// turned down is then a malformed number ("3,5", "nan", "0x", "1e"), otherwise a word.
bool BeginsNumber(const std::string& text);

// The next blank-delimited word of file, at most MaxIntegerText characters of it (the rest of
// a longer word stays unread); false at the end of the file.
bool ReadWord(std::FILE* file, std::string& word);
