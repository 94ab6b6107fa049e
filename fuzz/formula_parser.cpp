// libFuzzer target: the input, cut at its first zero byte, is one statement evaluated by a
// parser whose list holds the variables of the silting-up statements; then the same input is
// evaluated again on the list its first evaluation changed. The result text must be one of the
// two forms and fit its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lateral/silting_up/formula_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string statement(reinterpret_cast<const char*>(data), size);
    VariableList variables;
    const char names[] = "ABCDEFGHIJKLMNOPQR";
    for (int i = 0; names[i]; ++i) {
        const char name[2] = {names[i], '\0'};
        variables.SetVariable(name, 0.25 * i - 1.0);
    }
    FormulaParser parser(&variables);
    for (int pass = 0; pass < 2; ++pass) {
        const char* result = parser.Parse(statement.c_str());
        if (std::strlen(result) > 255) std::abort();
        if (std::strncmp(result, "Ans = ", 6) != 0 && std::strncmp(result, "Error: ", 7) != 0)
            std::abort();
    }
    return 0;
}
