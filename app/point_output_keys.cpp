// Key readers of the blocks of [special_output]: "name = value;" pairs inside a block text.
#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/point_output.h"
#include "framework/integer_reading.h"
#include "framework/text_helpers.h"

namespace {

// List values may also be spread over lines.
constexpr const char* ListDelimiters = "\t ;,\r\n";

// The text between the first "=" after the key at position and the first ";" after that.
std::string ValueText(const std::string& text, const std::string& key, std::size_t position)
{
    // For "Level = 1 2;" the result is " 1 2", blanks included. Without a closing ";" the value
    // runs to the end of the text.
    const std::size_t equals = text.find('=', position + key.size());
    if (equals == std::string::npos) throw std::out_of_range("no \"=\" after the key \"" + key + "\"");
    const std::size_t end = text.find(';', equals + 1);
    return text.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
}

std::string FirstValueText(const std::string& text, const std::string& key)
{
    // The key is matched as plain text, so its first occurrence decides, even inside a longer
    // word. A missing key throws here, whereas GetKeyList accepts it.
    const std::size_t position = text.find(key);
    if (position == std::string::npos) throw std::out_of_range("the key \"" + key + "\" is missing");
    return ValueText(text, key, position);
}

// Serves only the error message of ParseToken; text made up of delimiters alone gives an empty
// string.
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(ListDelimiters);
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(ListDelimiters) + 1 - first);
}

// A token read wholly as a finite number, an integer also written "1.0"; anything left over
// ("3,5", "2x", "3 4"), or a fraction where an integer is read, makes it no number.
template <typename Number> Number ParseToken(const std::string& token, const std::string& key)
{
    double value = 0.0;
    const char* end = nullptr;
    const bool read = ParseNumber(token.c_str(), value, &end) && TokenAt(end).empty();
    // The range is tested before the cast because converting a double outside the int range is
    // undefined. For an int, "2.5" fails since its floor is 2; for a double these tests do not
    // apply.
    if (!read || (std::is_integral<Number>::value && (value != std::floor(value) || value < INT_MIN || value > INT_MAX)))
        throw std::invalid_argument("\"" + Trimmed(token) + "\" in \"" + key + "\" is no " +
                                    (std::is_integral<Number>::value ? "whole number" : "number"));
    return static_cast<Number>(value);
}

// Reads the last occurrence of the key and appends to target. A missing key leaves target
// untouched, which is how an entity without levels ends up with an empty list.
template <typename Number>
void GetKeyList(const std::string& text, const std::string& key, std::vector<Number>& target)
{
    const std::size_t position = text.rfind(key);
    if (position == std::string::npos) return;
    std::vector<std::string> tokens;
    Tokenize(ValueText(text, key, position), ListDelimiters, tokens, false);
    for (const std::string& token : tokens)
        if (!token.empty()) target.push_back(ParseToken<Number>(token, key));
}

}  // namespace

void GetKeyInt(const std::string& text, const std::string& key, int& target)
{
    // The whole value counts as one token, so two numbers in it throw and target keeps its old
    // value.
    target = ParseToken<int>(FirstValueText(text, key), key);
}

void GetKeyString(const std::string& text, const std::string& key, std::string& target)
{
    std::istringstream stream(FirstValueText(text, key));
    std::string word;
    // Only the first word is taken, so a value cannot contain blanks; an empty value leaves target
    // as it was.
    if (stream >> word) target = word;
}

void GetKeyDoubleList(const std::string& text, const std::string& key, std::vector<double>& target)
{
    GetKeyList(text, key, target);
}

void GetKeyIntList(const std::string& text, const std::string& key, std::vector<int>& target)
{
    GetKeyList(text, key, target);
}

std::string TakeEntityBlock(std::string& blockText)
{
    const std::size_t open = blockText.find('{');
    if (open == std::string::npos) throw std::out_of_range("an entity without \"{\"");
    const std::size_t close = blockText.find('}', open + 1);
    const std::size_t firstClose = blockText.find('}');
    if (close == std::string::npos) throw std::out_of_range("an entity without \"}\"");
    // The length close - open includes the closing brace: "{ab}" yields "ab}". An entity's last
    // value may therefore end at the brace if its ";" is absent.
    std::string entity = blockText.substr(open + 1, close - open);
    // Each call removes at least one character, so the caller's loop over the remaining text comes
    // to an end.
    blockText.erase(0, firstClose + 1);
    return entity;
}
