/*
 * Evaluates one text statement at a time while parsing it, without building a tree. Parse copies
 * the text, and GetToken moves over it, keeping one current token in members that the parsing
 * methods share; each method must leave there the first token it did not use. The methods call
 * each other from the loosest binding level to the tightest, so precedence lies in the call order:
 * bitwise, comparison, sum, product, power, factorial, unary minus, value. Errors travel as
 * exceptions up to Parse, which turns them into the result text. Variables live in a list that
 * carries values from one statement to the next.
 */
#include "lateral/silting_up/formula_parser.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Upper case of the letters a..z; every other character as it is (no locale).
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive equality of two names on their first 30 characters.
bool SameName(const char* a, const char* b)
{
    // The loop ends at the first difference or the common end, so neither name is read beyond its
    // terminator. Names that differ only from character 31 on count as the same.
    for (int i = 0; i < VariableList::NameLength; ++i) {
        const char ca = Upper(a[i]);
        if (ca != Upper(b[i])) return false;
        if (ca == '\0') return true;
    }
    return true;
}

// The second argument must already be upper case. Unlike SameName this compares whole names: "LOG"
// against "LOG10" ends the loop with only one text finished, so the last comparison is false.
bool SameUpper(const char* name, const char* upper)
{
    for (; *name && *upper; ++name, ++upper)
        if (Upper(*name) != *upper) return false;
    return *name == *upper;
}

// Appends src to dst (capacity bytes with the terminator) as far as it fits.
void AppendCut(char* dst, std::size_t capacity, const char* src)
{
    std::size_t used = std::strlen(dst);
    while (*src && used + 1 < capacity) dst[used++] = *src++;
    dst[used] = '\0';
}

// Truncation toward zero into a 32-bit integer; false outside its range or for NaN.
bool ToInt32(double x, std::int32_t& out)
{
    // The condition is negated so that NaN is refused too. The lower bound lies one below the
    // smallest integer because truncation still brings -2147483648.5 into range.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
    out = static_cast<std::int32_t>(x);
    return true;
}

// Minus and the parentheses are missing because GetToken makes each a token of its own; "2*-3"
// thus gives "*" and "-" instead of one unknown operator "*-".
bool IsOperatorChar(char c)
{
    switch (c) {
    case '&': case '|': case '<': case '>': case '=': case '+': case '/': case '*': case '%': case '^': case '!':
        return true;
    default:
        return false;
    }
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNumberChar(char c) { return IsDigit(c) || c == '.'; }
bool IsNameStart(char c) { return c == '_' || (Upper(c) >= 'A' && Upper(c) <= 'Z'); }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

const char* FixedText(int id)
{
    switch (id) {
    case 1: return "Syntax error in part: ";
    case 2: return "Syntax error";
    case 3: return "Parentesis ) missing";
    case 4: return "Empty expression";
    case 5: return "Unexpected part: ";
    case 6: return "Unexpected end of expression";
    case 7: return "Value expected";
    case 101: return "Unknown operator ";
    case 102: return "Unknown function ";
    case 103: return "Unknown variable ";
    case 200: return "Too long expression, maximum number of characters exceeded";
    case 300: return "Defining variable failed";
    case 400: return "Integer value expected in function ";
    default: return "Unknown error";
    }
}

} // namespace

bool VariableList::SetVariable(const char* name, double value)
{
    const int index = IndexOf(name);
    Entry* entry;
    if (index >= 0) {
        entry = &entries[static_cast<std::size_t>(index)];
    } else {
        entries.push_back(Entry{});
        entry = &entries.back();
    }
    // Clearing the whole field first guarantees a terminator, because strncpy writes none when the
    // name fills all 30 characters.
    std::memset(entry->name, 0, sizeof entry->name);
    std::strncpy(entry->name, name, NameLength);
    entry->value = value;
    return true;
}

bool VariableList::GetVariable(const char* name, double& value) const
{
    const int index = IndexOf(name);
    if (index < 0) return false;
    value = entries[static_cast<std::size_t>(index)].value;
    return true;
}

bool VariableList::Remove(const char* name)
{
    const int index = IndexOf(name);
    if (index < 0) return false;
    entries[static_cast<std::size_t>(index)] = entries.back();
    entries.pop_back();
    return true;
}

bool VariableList::GetValue(int index, double& value) const
{
    if (index < 0 || index >= Count()) return false;
    value = entries[static_cast<std::size_t>(index)].value;
    return true;
}

int VariableList::IndexOf(const char* name) const
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (SameName(entries[i].name, name)) return static_cast<int>(i);
    return -1;
}

Error::Error(int column_, int id_, const char* detail) : column(column_), id(id_)
{
    message[0] = '\0';
    AppendCut(message, sizeof message, FixedText(id));
    AppendCut(message, sizeof message, detail);
}

// A list passed in is only borrowed and must outlive the parser. Without one the pointer leads to
// a member of this same object, so a memberwise copy would go on using the source's list.
FormulaParser::FormulaParser(VariableList* list) : variables(list ? list : &ownVariables) {}

const char* FormulaParser::Parse(const char* text)
{
    try {
        if (std::strlen(text) >= sizeof expression) throw Error(-1, 200);
        std::strcpy(expression, text);
        position = 0;
        ans = 0.0;
        GetToken();
        if (tokenType == 0 && token[0] == '\0') throw Error(Column(), 4);
        const double value = ParseAssignment();
        ans = value;
        // The grammar stops at the first token it cannot use, so whatever is left over is an
        // error: "2 3" ends with id 5, "2 == 3" with the unknown operator "==". By then ans holds
        // the value, and an assignment has already stored its variable.
        if (tokenType != 0) throw Error(Column(), 5, token);
        if (token[0] != '\0') throw Error(Column(), 101, token);
        variables->SetVariable("Ans", value);
        std::snprintf(result, sizeof result, "Ans = %g", ans);
    } catch (const Error& error) {
        // "Error: " + message + " (col N)", cut to the buffer.
        char column[24];
        std::snprintf(column, sizeof column, " (col %i)", error.column);
        result[0] = '\0';
        AppendCut(result, sizeof result, "Error: ");
        AppendCut(result, sizeof result, error.message);
        AppendCut(result, sizeof result, column);
    }
    return result;
}

int FormulaParser::Column() const
{
    // position already stands behind the token, so going back by its length gives the start: for
    // "2+x" with x current, 3 - 1 + 1 = 3.
    return position - static_cast<int>(std::strlen(token)) + 1;
}

bool FormulaParser::TokenIs(char c) const
{
    return tokenType == 0 && token[0] == c && token[1] == '\0';
}

// Sets text, type and operator id of the next token together. At the end of the text it yields an
// empty delimiter without moving on, so repeated calls give the same.
void FormulaParser::GetToken()
{
    token[0] = '\0';
    tokenType = -1;
    operatorId = -1;
    while (expression[position] == ' ' || expression[position] == '\t') ++position;
    const int start = position;
    const char first = expression[position];
    if (first == '\0') {
        tokenType = 0;
        return;
    }
    if (first == '-' || first == '(' || first == ')') {
        tokenType = 0;
        ++position;
    } else if (IsOperatorChar(first)) {
        tokenType = 0;
        while (IsOperatorChar(expression[position])) ++position;
    } else if (IsNumberChar(first)) {
        tokenType = 1;
        while (IsNumberChar(expression[position])) ++position;
        // An e right after the digits is taken as an exponent even with no digits behind it; "2e"
        // then fails the strtod check below.
        if (expression[position] == 'E' || expression[position] == 'e') {
            ++position;
            if (expression[position] == '+' || expression[position] == '-') ++position;
            while (IsDigit(expression[position])) ++position;
        }
    } else if (IsNameStart(first)) {
        while (IsNameChar(expression[position])) ++position;
        // A name is a function when an opening parenthesis follows it, blanks aside; position
        // itself stays behind the name.
        int ahead = position;
        while (expression[ahead] == ' ' || expression[ahead] == '\t') ++ahead;
        tokenType = expression[ahead] == '(' ? 3 : 2;
    } else {
        tokenType = 4;
        throw Error(start + 1, 1, expression + start);
    }
    const int length = position - start;
    if (length >= static_cast<int>(sizeof token)) {
        // A token longer than the buffer: reported like a character that starts no token.
        tokenType = 4;
        throw Error(start + 1, 1, expression + start);
    }
    std::memcpy(token, expression + start, static_cast<std::size_t>(length));
    token[length] = '\0';
    // A number token must be one number: "1.2.3" or "1..2" would be taken as 1.2 and 1, "." as 0.
    if (tokenType == 1) {
        char* end = nullptr;
        std::strtod(token, &end);
        if (*end != '\0') {
            tokenType = 4;
            throw Error(start + 1, 1, token);
        }
    }
    operatorId = tokenType == 0 ? OperatorIdOf(token) : -1;
}

// The ids are grouped by precedence: 0 to 3, 4 to 9, 10 and 11, 12 to 15, and 16 are the ranges
// the parsing methods test, so a new operator needs an id within the range of its level. Id 17
// lies in none of them, as "!" is handled by FactorialMarks.
int FormulaParser::OperatorIdOf(const char* text)
{
    if (text[0] == '\0') return -1;
    if (text[1] == '\0') {
        switch (text[0]) {
        case '&': return 0;
        case '|': return 1;
        case '=': return 4;
        case '<': return 6;
        case '>': return 7;
        case '+': return 10;
        case '-': return 11;
        case '*': return 12;
        case '/': return 13;
        case '%': return 14;
        case '^': return 16;
        case '!': return 17;
        default: return -1;
        }
    }
    if (text[2] != '\0') return -1;
    const char a = text[0], b = text[1];
    if (a == '<' && b == '<') return 2;
    if (a == '>' && b == '>') return 3;
    if (a == '<' && b == '>') return 5;
    if (a == '<' && b == '=') return 8;
    if (a == '>' && b == '=') return 9;
    if (a == '|' && b == '|') return 15;
    return -1;
}

double FormulaParser::ParseAssignment()
{
    // Telling an assignment from an expression takes one token of lookahead. The name is copied
    // because GetToken overwrites it; if no "=" follows, position, text, type and id are put back
    // as if nothing had been read.
    if (tokenType == 2) {
        char name[sizeof token];
        std::memcpy(name, token, sizeof token);
        const int savedPosition = position;
        GetToken();
        if (TokenIs('=')) {
            GetToken();
            // Only the first "=" assigns. In "a = b = 3" the right side is the comparison b = 3,
            // so a becomes 1 or 0.
            const double value = ParseBitwise();
            variables->SetVariable(name, value);
            return value;
        }
        position = savedPosition;
        std::memcpy(token, name, sizeof token);
        tokenType = 2;
        operatorId = -1;
    }
    return ParseBitwise();
}

// The four operators share one level and are taken from left to right: 1 | 2 & 2 is (1 | 2) & 2 =
// 2. The id is held in a local because reading the next operand changes operatorId.
double FormulaParser::ParseBitwise()
{
    double value = ParseComparison();
    for (int id = GetOperatorId(); id >= 0 && id <= 3; id = GetOperatorId()) {
        GetToken();
        value = EvalOperator(id, value, ParseComparison());
    }
    return value;
}

double FormulaParser::ParseComparison()
{
    double value = ParseSum();
    for (int id = GetOperatorId(); id >= 4 && id <= 9; id = GetOperatorId()) {
        GetToken();
        value = EvalOperator(id, value, ParseSum());
    }
    return value;
}

double FormulaParser::ParseSum()
{
    double value = ParseProduct();
    for (int id = GetOperatorId(); id == 10 || id == 11; id = GetOperatorId()) {
        GetToken();
        value = EvalOperator(id, value, ParseProduct());
    }
    return value;
}

// The token "||" (id 15) belongs to this level and is the exclusive or of integers, so 1 + 5 || 3
// is 1 + 6 = 7.
double FormulaParser::ParseProduct()
{
    double value = ParsePower();
    for (int id = GetOperatorId(); id >= 12 && id <= 15; id = GetOperatorId()) {
        GetToken();
        value = EvalOperator(id, value, ParsePower());
    }
    return value;
}

// Powers group from the left: 2^3^2 is 8^2 = 64. A sign belongs to its operand, so -2^2 is 4 and
// 2^-1 is 0.5.
double FormulaParser::ParsePower()
{
    double value = ParseFactorial();
    while (GetOperatorId() == 16) {
        GetToken();
        value = EvalOperator(16, value, ParseFactorial());
    }
    return value;
}

double FormulaParser::ParseFactorial()
{
    double value = ParseUnary();
    // A run of "!" is one token: each of its marks takes the factorial once (3!! is 720).
    for (int marks = FactorialMarks(); marks > 0; marks = FactorialMarks()) {
        GetToken();
        for (int i = 0; i < marks; ++i) value = Factorial(value);
    }
    return value;
}

// Works on the text because "!!" has no operator id. A run mixed with other operator characters,
// such as "!*", counts as 0 marks.
int FormulaParser::FactorialMarks() const
{
    if (tokenType != 0) return 0;
    int marks = 0;
    while (token[marks] == '!') ++marks;
    return token[marks] == '\0' ? marks : 0;
}

// Takes one minus sign at most; a second one reaches ParseValue, which refuses it with id 7.
double FormulaParser::ParseUnary()
{
    if (TokenIs('-')) {
        GetToken();
        return -(tokenType == 3 ? ParseFunctionCall() : ParseValue());
    }
    if (tokenType == 3) return ParseFunctionCall();
    return ParseValue();
}

// Type 3 of the name guarantees that an opening parenthesis comes next, so ParseValue reads just
// the bracketed argument, and sin(1)^2 squares the sine.
double FormulaParser::ParseFunctionCall()
{
    char name[sizeof token];
    std::memcpy(name, token, sizeof token);
    GetToken();
    const double argument = ParseValue();
    return EvalFunction(name, argument);
}

double FormulaParser::ParseValue()
{
    if (TokenIs('(')) {
        GetToken();
        const double value = ParseBitwise();
        if (!TokenIs(')')) ThrowMissingParenthesis();
        GetToken();
        return value;
    }
    if (tokenType == 1) {
        const double value = std::strtod(token, nullptr);
        GetToken();
        return value;
    }
    if (tokenType == 2) {
        const double value = EvalVariable(token);
        GetToken();
        return value;
    }
    if (token[0] == '\0') throw Error(Column(), 6);
    throw Error(Column(), 7);
}

void FormulaParser::ThrowMissingParenthesis() const { throw Error(Column(), 3); }

double FormulaParser::EvalVariable(const char* name) const
{
    // The constants are tested before the list, so a variable named pi can be stored but is never
    // read by an expression.
    if (SameUpper(name, "EULER")) return 2.718281828459045;
    if (SameUpper(name, "PI")) return 3.141592653589793;
    double value;
    if (variables->GetVariable(name, value)) return value;
    throw Error(Column(), 103, name);
}

// Runs after the argument has been read, so its errors give the column of the token behind the
// call. An argument outside the domain, as in sqrt(-1), gives NaN and no error.
double FormulaParser::EvalFunction(const char* name, double x) const
{
    if (SameUpper(name, "ABS")) return std::fabs(x);
    if (SameUpper(name, "EXP")) return std::exp(x);
    if (SameUpper(name, "SIGN")) return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    if (SameUpper(name, "SQRT")) return std::sqrt(x);
    if (SameUpper(name, "LOG")) return std::log(x);
    if (SameUpper(name, "LOG10")) return std::log10(x);
    if (SameUpper(name, "SIN")) return std::sin(x);
    if (SameUpper(name, "COS")) return std::cos(x);
    if (SameUpper(name, "TAN")) return std::tan(x);
    if (SameUpper(name, "ASIN")) return std::asin(x);
    if (SameUpper(name, "ACOS")) return std::acos(x);
    if (SameUpper(name, "ATAN")) return std::atan(x);
    if (SameUpper(name, "FACTORIAL")) {
        try {
            return Factorial(x);
        } catch (const Error& error) {
            Error moved = error;
            moved.column = Column();
            throw moved;
        }
    }
    throw Error(Column(), 102, name);
}

// Ids 0 to 3, 14 and 15 work on operands truncated to 32-bit integers and give NaN when one does
// not fit; the others work on doubles. A division by zero raises no error here.
double FormulaParser::EvalOperator(int id, double left, double right)
{
    if (id <= 3 || id == 14 || id == 15) {
        std::int32_t l, r;
        if (!ToInt32(left, l) || !ToInt32(right, r)) return NotANumber;
        // Shifts work on the unsigned bit pattern: no undefined shift of a negative value.
        const std::uint32_t pattern = static_cast<std::uint32_t>(l);
        // Only the low five bits of the count matter: a shift by 33 acts as 1, a shift by -1 as
        // 31.
        const unsigned shift = static_cast<std::uint32_t>(r) & 31u;
        switch (id) {
        case 0: return l & r;
        case 1: return l | r;
        case 2: return static_cast<std::int32_t>(pattern << shift);
        // Complementing before and after fills a negative number with ones from the left: for -8
        // >> 1 the complement 7 becomes 3, which gives -4.
        case 3: return l >= 0 ? static_cast<std::int32_t>(pattern >> shift)
                              : static_cast<std::int32_t>(~(~pattern >> shift));
        case 14:
            if (r == 0) return NotANumber;
            if (r == -1) return 0.0; // also for the lowest integer, whose quotient overflows
            return l % r;
        default: return l ^ r;
        }
    }
    switch (id) {
    case 4: return left == right ? 1.0 : 0.0;
    case 5: return left == right ? 0.0 : 1.0;
    case 6: return left < right ? 1.0 : 0.0;
    case 7: return left > right ? 1.0 : 0.0;
    case 8: return left <= right ? 1.0 : 0.0;
    case 9: return left >= right ? 1.0 : 0.0;
    case 10: return left + right;
    case 11: return left - right;
    case 12: return left * right;
    case 13: return left / right;
    default: return std::pow(left, right);
    }
}

double FormulaParser::Factorial(double x)
{
    std::int32_t n;
    if (!ToInt32(x, n)) return NotANumber;
    // 3.5 truncates to 3 and differs from it, so a fractional argument is an error and is not
    // rounded.
    if (x != n) throw Error(-1, 400, "factorial");
    // 170! is the largest factorial a double can hold. A negative integer is returned unchanged by
    // the next line.
    if (n > 170) return std::numeric_limits<double>::infinity();
    if (n < 0) return n;
    double product = 1.0;
    if (n >= 2) {
        product = n;
        for (std::int32_t k = n - 1; k >= 2; --k) product *= k;
    }
    return product;
}
