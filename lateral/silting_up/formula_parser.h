#pragma once
// Evaluator of one arithmetic statement at a time: a tokenizer and a recursive-descent parser
// that computes while it parses, with named variables, functions, comparison, bit and power
// operators and assignment. It depends on the C library only; all buffers are of fixed size.
#include <vector>

// Named values, compared case-insensitively on their first 30 characters.
class VariableList {
public:
    // Overwrites the entry of that name (taking the new letter case) or appends one.
    bool SetVariable(const char* name, double value);
    // False, with value untouched, when no entry has that name.
    bool GetVariable(const char* name, double& value) const;
    void Clear() { entries.clear(); }
    bool Exists(const char* name) const { return IndexOf(name) >= 0; }
    // The last entry takes the removed entry's place; false when the name is absent.
    bool Remove(const char* name);
    // False outside 0..Count()-1.
    bool GetValue(int index, double& value) const;
    int IndexOf(const char* name) const; // -1 when absent
    int Count() const { return static_cast<int>(entries.size()); }

    static constexpr int NameLength = 30;

private:
    struct Entry {
        char name[NameLength + 2]; // at most 30 characters, the rest zero
        double value;
    };
    std::vector<Entry> entries;
};

// A parse or evaluation error: its 1-based column (-1 when unknown), its id and its message, the
// fixed text of the id followed by a detail text, cut at 255 characters.
class Error {
public:
    Error(int column, int id, const char* detail = "");
    int column;
    int id;
    char message[256];
};

class FormulaParser {
public:
    // Binds the given list, or creates an empty one of its own when none is given.
    explicit FormulaParser(VariableList* variables = nullptr);
    FormulaParser(const FormulaParser&) = delete;
    FormulaParser& operator=(const FormulaParser&) = delete;

    // Evaluates one statement; returns "Ans = %g" with its value or "Error: %s (col %i)". The
    // text stays valid until the next Parse on this object.
    const char* Parse(const char* text);
    const char* Result() const { return result; }  // the text of the last Parse
    double Ans() const { return ans; }
    VariableList& Variables() { return *variables; }

private:
    void GetToken();
    double ParseAssignment();
    double ParseBitwise();
    double ParseComparison();
    double ParseSum();
    double ParseProduct();
    double ParsePower();
    double ParseFactorial();
    int FactorialMarks() const;  // count of "!" when the token is a run of them, else 0
    double ParseUnary();
    double ParseFunctionCall();
    double ParseValue();
    double EvalVariable(const char* name) const;
    double EvalFunction(const char* name, double x) const;
    static double EvalOperator(int id, double left, double right);
    static double Factorial(double x);
    int GetOperatorId() const { return operatorId; }  // of the current token, -1 for none
    static int OperatorIdOf(const char* text);
    [[noreturn]] void ThrowMissingParenthesis() const;
    int Column() const; // column of the current token
    bool TokenIs(char c) const;  // a delimiter token of that one character

    char expression[256] = {};
    int position = 0;
    char token[32] = {};
    int tokenType = -1; // -1 none, 0 delimiter, 1 number, 2 variable, 3 function, 4 unknown
    int operatorId = -1; // operator id of a delimiter token, -1 for none
    double ans = 0.0;
    char result[256] = {};
    VariableList ownVariables;
    VariableList* variables;
};
