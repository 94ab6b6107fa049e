/*
 * Checks FormulaParser and its VariableList in two ways. Tables and short sequences of statements
 * fix the exact result texts, including error messages, columns and length limits. Then a
 * generator builds random valid token lists, joins them to statements, and a second evaluator
 * works on the tokens while the parser reads the text; both answers must be the same string. Both
 * sides keep their own variables from one statement to the next, so they must start equal and
 * process the same statements in the same order.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lateral/silting_up/formula_parser.h"

namespace {
namespace formula_parser_test {

namespace {

struct ParseCase {
    std::string statement;
    std::string result;
};

// Every statement on a fresh parser whose list holds a = 2, nan = NaN, big = 1e10.
TEST(FormulaParser, StatementsGiveTheirExactResultTexts)
{
    // 2 + 252 + 1 = 255 characters, the longest statement accepted. One more blank is refused,
    // although it would not change the value.
    const std::string long255 = "1+" + std::string(252, ' ') + "2";
    const std::string long256 = long255 + " ";
    // All binary operators group from the left, so 2^3^2 is 8^2 = 64 and 1<2<3 compares 1 with 3.
    // The sign binds before the power, which makes -2^2 equal to 4, and "||" is the exclusive or:
    // 5||3 = 6. Shift counts use their lowest five bits, so 1<<40 shifts by 8 and gives 256. An
    // error is reported at the column where the text can no longer be read, or with -1 where no
    // column applies; factorial(2.5) has 14 characters and reports column 15.
    const std::vector<ParseCase> cases = {
        {"", "Error: Empty expression (col 1)"},
        {"   ", "Error: Empty expression (col 4)"},
        {"2+3*4", "Ans = 14"},
        {"(2+3)*4", "Ans = 20"},
        {"2^3^2", "Ans = 64"},
        {"-2^2", "Ans = 4"},
        {"7%3", "Ans = 1"},
        {"-7%3", "Ans = -1"},
        {"7.9%3.2", "Ans = 1"},
        {"5||3", "Ans = 6"},
        {"6&3", "Ans = 2"},
        {"6|3", "Ans = 7"},
        {"1<<4", "Ans = 16"},
        {"-8>>1", "Ans = -4"},
        {"3=3", "Ans = 1"},
        {"3<>3", "Ans = 0"},
        {"1<2<3", "Ans = 1"},
        {"2<=2", "Ans = 1"},
        {"3>=4", "Ans = 0"},
        {"x", "Error: Unknown variable x (col 1)"},
        {"2*(3+4", "Error: Parentesis ) missing (col 7)"},
        {"2*", "Error: Unexpected end of expression (col 3)"},
        {"2*)", "Error: Value expected (col 3)"},
        {"--3", "Error: Value expected (col 2)"},
        {"3 4", "Error: Unexpected part: 4 (col 3)"},
        {"3)", "Error: Unknown operator ) (col 2)"},
        {"3==3", "Error: Unknown operator == (col 2)"},
        {"2%%3", "Error: Unknown operator %% (col 2)"},
        {"2#3", "Error: Syntax error in part: #3 (col 2)"},
        {"FOO(1)", "Error: Unknown function FOO (col 7)"},
        {"2.5!", "Error: Integer value expected in function factorial (col -1)"},
        {"0!", "Ans = 1"},
        {"1!", "Ans = 1"},
        {"(-3)!", "Ans = -3"},
        {"-3!", "Ans = -3"},
        {"3! !", "Ans = 720"},
        // "!!" is one token of the operator characters; each of its marks is a factorial.
        {"3!!", "Ans = 720"},
        {"2!!! + 1", "Ans = 3"},
        {"2.5!!", "Error: Integer value expected in function factorial (col -1)"},
        {"3!! = 720", "Ans = 1"},
        // A run of operator characters stays one token.
        {"3!!=720", "Error: Unknown operator !!= (col 2)"},
        {"factorial(2.5)", "Error: Integer value expected in function factorial (col 15)"},
        {"factorial(5)", "Ans = 120"},
        {"sqrt(16)", "Ans = 4"},
        {"SIGN(-0.5)", "Ans = -1"},
        {"sign(nan)", "Ans = 0"},
        {"pi", "Ans = 3.14159"},
        {"Euler", "Ans = 2.71828"},
        {"sin (0) + COS(0) + exp(0) + log(1) + Log10(100) + abs(-1)", "Ans = 5"},
        {"tan(0)+asin(0)+acos(1)+atan(0)", "Ans = 0"},
        {"1e3+1E-3", "Ans = 1000"},
        {"1.5e2", "Ans = 150"},
        // A number token that is no number is refused, not read in part.
        {"1..2", "Error: Syntax error in part: 1..2 (col 1)"},
        {"2*1.2.3", "Error: Syntax error in part: 1.2.3 (col 3)"},
        {".", "Error: Syntax error in part: . (col 1)"},
        {"1e+", "Error: Syntax error in part: 1e+ (col 1)"},
        {".5e-1", "Ans = 0.05"},
        {"1/0", "Ans = inf"},
        {"sqrt(-1)<>sqrt(-1)", "Ans = 1"},
        {"sqrt(-1)=sqrt(-1)", "Ans = 0"},
        {"a*a", "Ans = 4"},
        {long255, "Ans = 3"},
        {long256, "Error: Too long expression, maximum number of characters exceeded (col -1)"},
        // Integer operations outside their domain are defined, never a trap.
        {"1%0", "Ans = nan"},
        {"7%0.5", "Ans = nan"},
        {"-2147483648%-1", "Ans = 0"},
        {"1<<40", "Ans = 256"},
        {"-1<<3", "Ans = -8"},
        {"1<<31", "Ans = -2.14748e+09"},
        {"-1>>40", "Ans = -1"},
        {"nan&1", "Ans = nan"},
        {"big|1", "Ans = nan"},
        {"2147483648%3", "Ans = nan"},
        {"1/0||1", "Ans = nan"},
        {"170!", "Ans = 7.25742e+306"},
        {"171!", "Ans = inf"},
        {"200!", "Ans = inf"},
        {"big!", "Ans = nan"},
        {"nan!", "Ans = nan"},
        // A token longer than 31 characters is refused from where it starts.
        {"1+" + std::string(32, 'q'), "Error: Syntax error in part: " + std::string(32, 'q') + " (col 3)"},
        {"1+" + std::string(31, '9'), "Ans = 1e+31"},
    };
    for (const ParseCase& c : cases) {
        // A new list for each case, because Parse stores Ans and assigned values in it and they
        // would change later cases.
        VariableList variables;
        variables.SetVariable("a", 2.0);
        variables.SetVariable("nan", std::numeric_limits<double>::quiet_NaN());
        variables.SetVariable("big", 1e10);
        FormulaParser parser(&variables);
        EXPECT_STREQ(parser.Parse(c.statement.c_str()), c.result.c_str()) << c.statement;
    }
}

TEST(FormulaParser, AssignmentsPersistAndNamesAreCaseInsensitive)
{
    // Without a list from outside the parser works on one of its own, reached through Variables().
    FormulaParser parser;
    EXPECT_STREQ(parser.Parse("a=5"), "Ans = 5");
    EXPECT_STREQ(parser.Parse("A*2"), "Ans = 10");
    EXPECT_STREQ(parser.Parse("ans"), "Ans = 10");
    // The right side of an assignment is no assignment: b = (a = 3) compares.
    EXPECT_STREQ(parser.Parse("b=a=3"), "Ans = 0");
    // The variable a is still 5, so the inner comparison gives 1; the line before compared 5 with
    // 3 and left a unchanged.
    EXPECT_STREQ(parser.Parse("b=a=5"), "Ans = 1");
    // An assignment done before an error stays; a failed statement sets no Ans.
    EXPECT_STREQ(parser.Parse("c = 7"), "Ans = 7");
    // The value 1 is stored in d before the second number is found to be left over.
    EXPECT_STREQ(parser.Parse("d = 1 2"), "Error: Unexpected part: 2 (col 7)");
    // Here the error lies inside the right side, so e is never assigned. Compare d above, whose
    // right side was complete.
    EXPECT_STREQ(parser.Parse("e = (c = 7) + y"), "Error: Unknown variable y (col 15)");
    // Ans is still the 7 of the last statement that succeeded, and d is 1.
    EXPECT_STREQ(parser.Parse("ans + d"), "Ans = 8");
    double value = 0;
    EXPECT_FALSE(parser.Variables().GetVariable("e", value));
    // The constants are looked up before the list.
    EXPECT_STREQ(parser.Parse("pi = 4"), "Ans = 4");
    // The assignment has stored 4 in the list, but a statement still sees the constant; the 4 can
    // be read only from the list itself.
    EXPECT_STREQ(parser.Parse("PI"), "Ans = 3.14159");
    ASSERT_TRUE(parser.Variables().GetVariable("Pi", value));
    EXPECT_EQ(value, 4.0);
    // A variable named like a function is a variable unless "(" follows.
    EXPECT_STREQ(parser.Parse("sin = 2"), "Ans = 2");
    // The first sin is the variable with value 2, the second, despite the blank, a function call:
    // 2 * 0 = 0.
    EXPECT_STREQ(parser.Parse("sin*sin (0)"), "Ans = 0");
}

TEST(FormulaParser, OverlongTextsAreCutAtTheirBuffers)
{
    FormulaParser parser;
    // The statement has 253 characters and is accepted. Its error text would be 29 characters of
    // message and 251 of the refused part, so it is cut at 255 and the column at the end is lost.
    const std::string statement = "1+#" + std::string(250, 'z');
    const std::string result = parser.Parse(statement.c_str());
    EXPECT_EQ(result.size(), 255u);
    EXPECT_EQ(result.rfind("Error: Syntax error in part: #zzz", 0), 0u) << result;

    // Names are kept and compared on their first 30 characters.
    VariableList variables;
    // 26 letters and 4 digits, exactly the length that is kept.
    const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";
    variables.SetVariable((name30 + "4567").c_str(), 1.0);
    double value = 0;
    ASSERT_TRUE(variables.GetVariable((name30 + "XYZ").c_str(), value));
    EXPECT_EQ(value, 1.0);
    FormulaParser bound(&variables);
    // The name has 31 characters here, still within the length of a token, and is found by its
    // first 30: 1 + 1 = 2.
    EXPECT_STREQ(bound.Parse((name30 + "9 + 1").c_str()), "Ans = 2");
    // A name one character shorter is a different name, not a match by its beginning.
    EXPECT_FALSE(variables.GetVariable(name30.substr(0, 29).c_str(), value));
}

TEST(VariableList, SetOverwritesWithNewCaseAndRemovalMovesTheLastEntry)
{
    VariableList list;
    list.SetVariable("alpha", 1);
    list.SetVariable("beta", 2);
    list.SetVariable("gamma", 3);
    // Finds the entry of alpha despite the case, so the count stays 3.
    list.SetVariable("ALPHA", 4);
    EXPECT_EQ(list.Count(), 3);
    double value = -1;
    EXPECT_TRUE(list.GetVariable("Alpha", value));
    EXPECT_EQ(value, 4);
    // gamma, the last of the three, moves into the free place 0, and beta keeps index 1. An index
    // is therefore no longer valid after a removal.
    EXPECT_TRUE(list.Remove("ALPHA"));
    EXPECT_FALSE(list.Exists("alpha"));
    EXPECT_EQ(list.IndexOf("gamma"), 0);
    EXPECT_EQ(list.IndexOf("beta"), 1);
    EXPECT_TRUE(list.GetValue(1, value));
    EXPECT_EQ(value, 2);
    // Failed lookups must leave the output as it was, which the -1 shows after the three calls
    // below.
    value = -1;
    // Two entries are left, so 2 is the first index beyond the end.
    EXPECT_FALSE(list.GetValue(2, value));
    EXPECT_FALSE(list.GetValue(-1, value));
    EXPECT_FALSE(list.GetVariable("delta", value));
    EXPECT_EQ(value, -1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Random statements of the grammar against a precedence-climbing evaluator of the operator
// table. The generator builds the token list itself (texts, values, columns), so the evaluator
// does not share the parser's tokenizer.

struct Token {
    // Minus has a kind of its own because it can be a sign or a subtraction; which one depends on
    // its place, not on the token.
    enum Kind { Number, Variable, Function, Operator, Open, Close, Minus } kind;
    std::string text;
    double value = 0; // numbers
    int column = 0;   // 1-based column in the statement
};

// Thrown from any depth of the recursion and turned into the error text in Run.
struct Failure {
    std::string message;
    int column;
};

// Evaluates one token list by recursive descent and precedence climbing. It refers to the tokens
// and variables of the caller, which must outlive it, and writes Ans and assigned values into that
// map. The reading position is never set back, so each statement needs a new object.
class ClimbingEvaluator {
public:
    // endColumn is the column behind the last character, reported when an error shows up with no
    // token left.
    ClimbingEvaluator(const std::vector<Token>& tokens, int endColumn,
                      std::map<std::string, double>& variables)
        : tokens(tokens), endColumn(endColumn), variables(variables)
    {
    }

    std::string Run()
    {
        char text[512];
        try {
            double value;
            // Only a name followed by "=" at the very start is an assignment; any later "="
            // reaches Climb as a comparison.
            if (tokens.size() >= 2 && tokens[0].kind == Token::Variable && tokens[1].text == "=") {
                next = 2;
                // The value is complete before it is stored, so a Failure on the way leaves the
                // variable as it was.
                value = Climb(1);
                variables[Upper(tokens[0].text)] = value;
            } else {
                value = Climb(1);
            }
            // Reached only without a Failure, so a failed statement keeps the previous Ans.
            variables["ANS"] = value;
            std::snprintf(text, sizeof text, "Ans = %g", value);
        } catch (const Failure& failure) {
            std::snprintf(text, sizeof text, "Error: %s (col %i)", failure.message.c_str(),
                          failure.column);
        }
        return text;
    }

private:
    // The map is keyed by upper case names, which makes the lookup independent of case. The cast
    // is needed because toupper is undefined for negative characters.
    static std::string Upper(std::string s)
    {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // Binary levels: 1 bitwise, 2 comparison, 3 sum, 4 product, 5 power; all left-associative.
    static int Level(const std::string& op)
    {
        // An operator that is not in the table gets 0. That is below every minLevel in use, which
        // starts at 1, so Climb would stop there.
        static const std::map<std::string, int> levels = {
            {"&", 1},  {"|", 1},  {"<<", 1}, {">>", 1}, {"=", 2}, {"<>", 2}, {"<", 2},
            {">", 2},  {"<=", 2}, {">=", 2}, {"+", 3},  {"-", 3}, {"*", 4},  {"/", 4},
            {"%", 4},  {"||", 4}, {"^", 5}};
        const auto found = levels.find(op);
        return found == levels.end() ? 0 : found->second;
    }

    const Token* Peek() const { return next < tokens.size() ? &tokens[next] : nullptr; }
    int PeekColumn() const { return next < tokens.size() ? tokens[next].column : endColumn; }

    // Reads an operand and then takes in operators of at least minLevel. The right side is read
    // one level higher, so an equal operator ends it and is applied here, from the left. For 2+3*4
    // the "+" calls Climb(4), which still takes the "*" and returns 12, giving 14. For 2^3^2
    // Climb(6) stops at the second "^", giving 8^2.
    double Climb(int minLevel)
    {
        double left = Operand();
        for (;;) {
            const Token* op = Peek();
            // A closing parenthesis is neither kind, so it ends the inner expression and is left
            // for the caller to skip.
            if (!op || (op->kind != Token::Operator && op->kind != Token::Minus)) return left;
            const int level = Level(op->text);
            if (level < minLevel) return left;
            ++next;
            const double right = Climb(level + 1);
            left = Apply(op->text, left, right);
        }
    }

    // [-] primary, then any number of "!".
    double Operand()
    {
        bool negate = false;
        // There is a token here because the generator puts an operand after each operator and each
        // opening parenthesis.
        if (Peek()->kind == Token::Minus) {
            negate = true;
            ++next;
        }
        double value = Primary();
        // The sign is applied before any factorial and before a following power, so -3! is the
        // factorial of -3.
        if (negate) value = -value;
        while (Peek() && Peek()->text == "!") {
            ++next;
            // Applied once per mark, so 3 followed by two marks gives 6 and then 720. A mark
            // reports its error with column -1.
            value = Fact(value, -1);
        }
        return value;
    }

    double Primary()
    {
        const Token& t = tokens[next++];
        switch (t.kind) {
        case Token::Number: return t.value;
        case Token::Variable: {
            const std::string name = Upper(t.text);
            // The constants come before the map, so a variable of the same name could not hide
            // them.
            if (name == "PI") return M_PI;
            if (name == "EULER") return std::exp(1.0);
            const auto found = variables.find(name);
            // The message shows the name as it was written, not in upper case.
            if (found == variables.end()) throw Failure{"Unknown variable " + t.text, t.column};
            return found->second;
        }
        case Token::Open: {
            const double value = Climb(1);
            ++next; // the ")"
            return value;
        }
        case Token::Function: {
            ++next; // the "("
            const double x = Climb(1);
            // Must be skipped before Function runs, since a factorial error reports the column of
            // the token behind the parenthesis.
            ++next; // the ")"
            return Function(Upper(t.text), x);
        }
        default: throw Failure{"generator fault", 0};
        }
    }

    double Function(const std::string& name, double x)
    {
        if (name == "ABS") return std::fabs(x);
        if (name == "EXP") return std::exp(x);
        // NaN is neither above nor below 0 and gives 0.
        if (name == "SIGN") return x > 0 ? 1 : x < 0 ? -1 : 0;
        if (name == "SQRT") return std::sqrt(x);
        if (name == "LOG") return std::log(x);
        if (name == "LOG10") return std::log10(x);
        if (name == "SIN") return std::sin(x);
        if (name == "COS") return std::cos(x);
        if (name == "TAN") return std::tan(x);
        if (name == "ASIN") return std::asin(x);
        if (name == "ACOS") return std::acos(x);
        if (name == "ATAN") return std::atan(x);
        // Whatever is not named above is the factorial, the only function left in the generator's
        // list.
        return Fact(x, PeekColumn());
    }

    // The order of the checks decides the result. NaN and values outside the 32-bit integers give
    // NaN even when they have a fraction; a fraction inside the range is an error.
    static double Fact(double x, int column)
    {
        if (std::isnan(x) || std::trunc(x) < -2147483648.0 || std::trunc(x) > 2147483647.0)
            return std::nan("");
        if (x != std::trunc(x))
            throw Failure{"Integer value expected in function factorial", column};
        // 171! exceeds the range of a double, so the result is infinity without running the loop.
        if (x > 170) return HUGE_VAL;
        // A negative integer comes back unchanged: -3 stays -3.
        if (x < 0) return x;
        double product = 1;
        if (x >= 2) {
            product = x;
            // Multiplies downwards from x, so 5 gives 5 * 4 * 3 * 2 = 120; 0 and 1 skip the loop
            // and give 1.
            for (double k = x - 1; k >= 2; --k) product *= k;
        }
        return product;
    }

    // Cuts the fraction towards zero, -7.9 to -7, and tells whether the result fits a signed
    // 32-bit integer. NaN does not.
    static bool Integer(double x, double& out)
    {
        out = std::trunc(x);
        return !std::isnan(x) && out >= -2147483648.0 && out <= 2147483647.0;
    }

    static double Apply(const std::string& op, double l, double r)
    {
        if (op == "+") return l + r;
        if (op == "-") return l - r;
        if (op == "*") return l * r;
        if (op == "/") return l / r;
        if (op == "^") return std::pow(l, r);
        if (op == "=") return l == r;
        // Written as a negation so that NaN differs from everything, itself included.
        if (op == "<>") return !(l == r);
        if (op == "<") return l < r;
        if (op == ">") return l > r;
        if (op == "<=") return l <= r;
        if (op == ">=") return l >= r;
        double a, b;
        // All operators below work on integers; one operand out of range makes the result NaN.
        if (!Integer(l, a) || !Integer(r, b)) return std::nan("");
        const auto ia = static_cast<std::int64_t>(a), ib = static_cast<std::int64_t>(b);
        // Keeps the low 32 bits and reads them as a signed number: 1<<31 becomes 2147483648 and,
        // less 2^32, -2147483648.
        const auto wrap = [](std::int64_t v) {
            v &= 0xffffffff;
            return static_cast<double>(v >= 0x80000000 ? v - 0x100000000 : v);
        };
        if (op == "&") return wrap(ia & ib);
        if (op == "|") return wrap(ia | ib);
        if (op == "||") return wrap(ia ^ ib);
        // The shift is done unsigned because shifting a negative number to the left is not defined
        // in older language standards. For -1<<3 the low 32 bits are 0xfffffff8, which wrap turns
        // into -8.
        if (op == "<<") return wrap(static_cast<std::int64_t>(static_cast<std::uint64_t>(ia) << (ib & 31)));
        // Division by a power of two, rounded down, equals a shift that keeps the sign: -8>>1 is
        // -4, and -1>>40 is floor(-1 / 256) = -1.
        if (op == ">>")
            return static_cast<double>(
                static_cast<std::int64_t>(std::floor(a / std::ldexp(1.0, static_cast<int>(ib & 31)))));
        // "%": remainder with the sign of the dividend; by 0 not a number.
        if (b == 0) return std::nan("");
        // fmod avoids the integer overflow of -2147483648%-1. Its result there is a negative zero,
        // which the cast turns into a plain 0 for the text.
        return static_cast<double>(static_cast<std::int64_t>(std::fmod(a, b)));
    }

    const std::vector<Token>& tokens;
    int endColumn;
    std::map<std::string, double>& variables;
    std::size_t next = 0;
};

// Builds statements that follow the grammar, so the errors that remain come from evaluation, such
// as unknown variables and factorials of fractions. Make fills the tokens and Join must follow it,
// as it sets their columns.
class StatementGenerator {
public:
    explicit StatementGenerator(unsigned seed) : random(seed) {}

    void Make(std::vector<Token>& tokens)
    {
        tokens.clear();
        depth = 0;
        if (Chance(0.2)) {
            Push(tokens, Token::Variable, Pick(assignNames));
            Push(tokens, Token::Operator, "=");
        }
        Expression(tokens);
    }

    // Joins the tokens with blanks where two would otherwise run together, and at random.
    std::string Join(std::vector<Token>& tokens)
    {
        // The text grows token by token, and each separator is chosen from its last character and
        // the first one of the next token.
        std::string text;
        const Token* previous = nullptr;
        for (Token& t : tokens) {
            // A number ending in an exponent letter would take a following sign as its own.
            const bool exponent = previous && previous->kind == Token::Number &&
                                  std::toupper(static_cast<unsigned char>(text.back())) == 'E';
            const bool wordy = exponent || (!text.empty() && Word(text.back()) && Word(t.text[0]));
            const bool ops = !text.empty() && OperatorChar(text.back()) && OperatorChar(t.text[0]);
            // A blank is required where two tokens would merge; elsewhere one is added in a
            // quarter of the cases. One separator in five is a tab, which counts as one column
            // like a blank.
            if (!text.empty() && (wordy || ops || Chance(0.25))) text += Chance(0.8) ? " " : "\t";
            // Taken before the token is appended: in "2*x" the text has two characters when x
            // follows, so its column is 3.
            t.column = static_cast<int>(text.size()) + 1;
            text += t.text;
            previous = &t;
        }
        return text;
    }

private:
    static bool Word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
    // The minus is not in this set, so "2*-3" may be written without a blank, while "!" and "="
    // always get one between them.
    static bool OperatorChar(char c) { return std::string("&|<>=+/*%^!").find(c) != std::string::npos; }

    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    template <typename T> const T& Pick(const std::vector<T>& from)
    {
        // Both bounds are inclusive, hence the -1; the list must not be empty.
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    }
    static void Push(std::vector<Token>& tokens, Token::Kind kind, const std::string& text, double value = 0)
    {
        tokens.push_back(Token{kind, text, value, 0});
    }

    void Expression(std::vector<Token>& tokens)
    {
        ++depth;
        // One to five operands in the outer three levels and at most two further down, which keeps
        // many statements within the length limit.
        const int operands = 1 + std::uniform_int_distribution<int>(0, depth > 3 ? 1 : 4)(random);
        for (int i = 0; i < operands; ++i) {
            if (i > 0) {
                const std::string& op = Pick(binaryOperators);
                // Climb accepts both kinds as a binary operator, so the subtraction can share its
                // kind with the sign.
                Push(tokens, op == "-" ? Token::Minus : Token::Operator, op);
            }
            Operand(tokens);
        }
        --depth;
    }

    void Operand(std::vector<Token>& tokens)
    {
        if (Chance(0.2)) Push(tokens, Token::Minus, "-");
        const double kind = std::uniform_real_distribution<double>(0, 1)(random);
        // The limits add up: 40 percent numbers, 25 variables, 20 parentheses and 15 functions.
        // Below depth 4 only numbers are made, which ends the recursion at depth 5.
        if (kind < 0.4 || depth > 4) {
            const auto& number = Pick(numbers);
            Push(tokens, Token::Number, number.first, number.second);
        } else if (kind < 0.65) {
            Push(tokens, Token::Variable, Pick(readNames));
        } else if (kind < 0.85) {
            Push(tokens, Token::Open, "(");
            Expression(tokens);
            Push(tokens, Token::Close, ")");
        } else {
            Push(tokens, Token::Function, Pick(functions));
            Push(tokens, Token::Open, "(");
            Expression(tokens);
            Push(tokens, Token::Close, ")");
        }
        while (Chance(0.08)) Push(tokens, Token::Operator, "!");
    }

    // One seed gives the same engine output everywhere, but the distributions may differ between
    // standard libraries, and with them the statements.
    std::mt19937 random;
    int depth = 0;
    // The second "+", "-", "*", "/" and "^" double their chance to 2 in 22 each.
    const std::vector<std::string> binaryOperators = {"&", "|", "<<", ">>", "=", "<>", "<", ">", "<=",
                                                      ">=", "+", "-", "*", "/", "%", "||", "^",
                                                      "+", "-", "*", "/", "^"};
    // Each text comes with its value, so the evaluator never has to read a number. 2147483648 is
    // one above the largest 32-bit integer, and 170 is the last factorial that is finite.
    const std::vector<std::pair<std::string, double>> numbers = {
        {"0", 0},     {"1", 1},       {"2", 2},     {"3", 3},          {"7", 7},
        {"0.5", 0.5}, {".25", 0.25},  {"3.", 3},    {"1e2", 100},      {"2.5E-1", 0.25},
        {"1e+1", 10}, {"12", 12},     {"170", 170}, {"2147483648", 2147483648.0},
        {"1.5", 1.5}, {"1e0", 1}};
    // zz has no value until some statement assigns it, and ans none until one succeeds; until then
    // they produce the unknown variable error.
    const std::vector<std::string> readNames = {"a", "A", "b", "nan", "big", "x_1", "ans", "Pi",
                                                "euler", "zz", "Ans"};
    const std::vector<std::string> assignNames = {"a", "B", "x_1", "zz", "new_name"};
    const std::vector<std::string> functions = {"abs", "EXP", "Sign", "sqrt", "LOG", "log10",
                                                "sin", "COS", "tan", "asin", "ACOS", "atan",
                                                "factorial", "FACTORIAL"};
};

// Changes the text only when it is the complete result, so the other messages and results are
// compared as they are.
std::string UnsignedNaN(std::string text)
{
    if (text == "Ans = -nan") text = "Ans = nan";
    return text;
}

TEST(FormulaParser, RandomStatementsMatchAPrecedenceClimbingEvaluator)
{
    StatementGenerator generator(20261214);
    // The keys are in upper case because the evaluator looks names up that way; the loop below
    // gives the parser's list the same values.
    std::map<std::string, double> expectedVariables = {
        {"A", 2.0}, {"B", -3.5}, {"NAN", std::nan("")}, {"BIG", 1e10}, {"X_1", 0.75}};
    VariableList variables;
    for (const auto& [name, value] : expectedVariables) variables.SetVariable(name.c_str(), value);
    FormulaParser parser(&variables);
    std::vector<Token> tokens;
    int mismatches = 0;
    int errors = 0;
    for (int i = 0; i < 100000; ++i) {
        generator.Make(tokens);
        const std::string statement = generator.Join(tokens);
        // Skipped before either side has run. If just one of them evaluated the statement, its Ans
        // and variables would no longer match the other's.
        if (statement.size() > 255) continue;
        ClimbingEvaluator evaluator(tokens, static_cast<int>(statement.size()) + 1, expectedVariables);
        // The sign of a NaN depends on the order in which the compiler hands the operands to
        // the processor, so both texts show every NaN unsigned.
        const std::string expected = UnsignedNaN(evaluator.Run());
        const std::string actual = UnsignedNaN(parser.Parse(statement.c_str()));
        if (expected.rfind("Error", 0) == 0) ++errors;
        // Only the first ten differences are printed, but all are counted. A wrong value that was
        // stored can cause later differences, so the first one printed is the one to look at.
        if (actual != expected && ++mismatches <= 10)
            ADD_FAILURE() << statement << "\n  parser:    " << actual << "\n  evaluator: " << expected;
    }
    EXPECT_EQ(mismatches, 0);
    // The generator reaches the evaluation errors as well as results.
    EXPECT_GT(errors, 1000);
    // An upper limit as well, so that the comparison does not consist mostly of error texts.
    EXPECT_LT(errors, 60000);
}

} // namespace

}  // namespace formula_parser_test
}  // namespace
