#pragma once
#include <stdexcept>
#include <string>

// A key of a table entry whose value list is missing or too short. The table readers catch
// it and report the entry with their own message and code.
class ValueListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads count numbers written as key = n1 n2 ... ; out of an entry text into elements
// 1..count of values and copies element count into element 0. The key is the first
// occurrence of its text anywhere in the entry; the list runs from the first "=" after it to
// the first ";" after the key (or the end of the text). Numbers beyond count are ignored.
// Throws ValueListError when the key is absent, fewer than count numbers stand there or a
// value is not wholly a number ("0,5").
void ReadKeyValues(const char* entryText, const char* key, double* values, int count);

// The number that the text of one key holds (blanks around it allowed): a text that is not
// wholly one finite number ("3,5", "12abc", "nan") throws ValueListError naming the key and
// the text, where a prefix parse would take 3 or 12 without a word.
double KeyNumber(const std::string& text, const char* key);
