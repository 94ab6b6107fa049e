/*
 * Turns the text of one entity block into a SuperpositionBlock or throws. A single position runs
 * forward through the body between the braces: each input grid key moves it past its region list
 * and then its weight list, so the three keys have to come in that order. Once the inputs are
 * read, the weights are summed per region, and the output keys are looked up in what remains of
 * the body, in any order among themselves. The checks fail through one function that logs and
 * throws, so a returned block has passed all of them.
 */
#include "meteo/superposition/superposition_block.h"

#include <cmath>
#include <sstream>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"

namespace {

constexpr int SectionErrorCode = 17;
constexpr int RegionListCode = 134;
constexpr int WeightListCode = 135;
constexpr double WeightSumTolerance = 0.0001;
constexpr const char* Separators = "\n\r\t ;,";

// Callers rely on this never returning: after a failed search they go on to use the position
// without a further test. A null log only drops the message; the exception is thrown in either
// case.
[[noreturn]] void Fail(DiagnosticsLog* log, const std::string& text, int code)
{
    if (log) *log << "FATAL: " << text << "[end-entry]";
    throw KelvoError(code);
}

// The value of a key found at keyEnd: the text between the next "=" and the next ";" after
// it (to the end of the body without ";"); empty without "=". next receives the position
// after the value.
std::string ValueAfter(const std::string& body, std::size_t keyEnd, std::size_t& next)
{
    const std::size_t equals = body.find('=', keyEnd);
    if (equals == std::string::npos) {
        // With next at the end of the body, a search that goes on from there finds nothing more.
        // An input grid key without "=" therefore fails at its missing region list.
        next = body.size();
        return {};
    }
    std::size_t end = body.find(';', equals + 1);
    if (end == std::string::npos) end = body.size();
    next = end;
    return body.substr(equals + 1, end - equals - 1);
}

// Splits at runs of separators, so blanks around a comma add no empty items: "1, 2" gives "1" and
// "2", and separators alone give an empty list. A comma always separates, so "0,5" becomes the two
// items "0" and "5".
std::vector<std::string> Items(const std::string& value)
{
    std::vector<std::string> items;
    std::size_t start = value.find_first_not_of(Separators);
    while (start != std::string::npos) {
        const std::size_t end = value.find_first_of(Separators, start);
        items.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : value.find_first_not_of(Separators, end);
    }
    return items;
}

// Names and codes are the first item of their value; what follows it is dropped, and a blank value
// gives an empty string, not an error.
std::string FirstWord(const std::string& value)
{
    const std::vector<std::string> items = Items(value);
    return items.empty() ? std::string() : items.front();
}

// The int that fills item; false for text that is not wholly one ("2001x", "1,5", a word).
bool IntegerOf(const std::string& item, int& value)
{
    const char* end = nullptr;
    return ParseInt(item.c_str(), value, &end) && *end == '\0';
}

// Holds the state of one parse. The inputs gather in block_, which is not cleared, so one instance
// parses one text. The region table and the module name are kept by reference and must outlive the
// parser.
class BlockParser {
public:
    BlockParser(const RegionTable& regions, const std::string& moduleName, DiagnosticsLog* log)
        : regions_(regions), module_(moduleName), log_(log)
    {
    }

    SuperpositionBlock Parse(const std::string& text)
    {
        const std::size_t open = text.find('{');
        const std::size_t start = text.find_first_not_of(" \t");
        // For text of blanks alone, text.size() is still a valid substr position and yields an
        // empty name, which fails below; without "{" the length 0 does the same. "{" is no blank,
        // so start never lies behind it and open - start cannot wrap.
        block_.name = FirstWord(text.substr(start == std::string::npos ? text.size() : start,
                                            open == std::string::npos ? 0 : open - start));
        if (open == std::string::npos || block_.name.empty())
            Fail(log_, "entity block without a name in front of \"{\" in section [" + module_ + "]: " + text,
                 SectionErrorCode);
        // A block without "}" is read to the end of the text.
        std::size_t close = text.find('}', open);
        body_ = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);

        // ValueAfter, ReadRegions and ReadWeights move this position by reference, so the next
        // search starts behind the weights of the input just read. Without any input grid it stays
        // 0, and CheckSums then rejects the block if there is a region, because its sum is 0.
        std::size_t at = 0;
        for (std::size_t key = body_.find("entityinputgrid"); key != std::string::npos;
             key = body_.find("entityinputgrid", at)) {
            SuperpositionInput input;
            input.gridName = FirstWord(ValueAfter(body_, key + 15, at));
            ReadRegions(input, at);
            ReadWeights(input, at);
            block_.inputs.push_back(std::move(input));
        }
        // A region's weights are spread over the inputs, so the sums can be tested only when all
        // inputs are in.
        CheckSums();
        // Begins behind the last weight list, so an output key placed among the inputs does not
        // count.
        const std::string rest = body_.substr(at);
        block_.outputGrid = FirstWord(OutputValue(rest, "outputgrid"));
        block_.writeCode = OutputCode(rest, "writecode");
        block_.outputTable = FirstWord(OutputValue(rest, "outputtable"));
        block_.statisticCode = OutputCode(rest, "statcode");
        return block_;
    }

private:
    std::string Where(const std::string& input) const
    {
        return module_ + " entity: " + block_.name + ", inputgrid " + input;
    }

    // Adds no data to the block; it makes sure that the regions are listed in rank order, which
    // lets ReadWeights store weights by position. With region codes 2, 5 and 9 the ranks are 1, 2
    // and 3: the list "2 5 9" passes, while "2 9 5" fails on position 2, where 9 has rank 3.
    void ReadRegions(const SuperpositionInput& input, std::size_t& at)
    {
        const std::size_t key = body_.find("regions", at);
        if (key == std::string::npos)
            Fail(log_,
                 "error reading regions in " + Where(input.gridName) +
                     "\nno \"regions\" after the input grid\n",
                 RegionListCode);
        const std::vector<std::string> items = Items(ValueAfter(body_, key + 8, at));
        // Tested before the loop, which indexes the items up to the region count.
        if (static_cast<int>(items.size()) != regions_.count) {
            std::ostringstream text;
            text << "error reading regions in " << Where(input.gridName) << "\nThe number of regions here ("
                 << items.size() << ") does not equal the number of"
                 << "\nregions in the regiongrid (" << regions_.count << ")\n";
            Fail(log_, text.str(), RegionListCode);
        }
        for (int k = 1; k <= regions_.count; ++k) {
            const std::string& item = items[static_cast<std::size_t>(k - 1)];
            int code = 0;
            if (!IntegerOf(item, code))
                Fail(log_,
                     "error reading regions in " + Where(input.gridName) + "\nregion on position " +
                         std::to_string(k) + " is no whole number: " + item + "\n",
                     RegionListCode);
            const int rank = regions_.Rank(code);
            if (rank == k) continue;
            std::ostringstream text;
            text << "error reading regions in " << Where(input.gridName) << "\nregion on position " << k;
            // A known code in the wrong place, a repeated one included, gets a text that names the
            // expected code; rank 0 means that the table does not have the code at all.
            if (rank != 0)
                text << " in the region list should have value " << CodeOfRank(k) << "\nbut was read as "
                     << code << "\nAll regions must be listet in ascending order here\n"
                     << "regardless of their actual weight for this superposition instance\n";
            else
                text
                    << " was read as " << code << "\nThere is now region with this code in the region grid\n"
                    << "\nOnly the region codes from the region grid must be listet in ascending order here\n"
                    << "regardless of their actual weight for this superposition instance\n";
            Fail(log_, text.str(), RegionListCode);
        }
    }

    // Stores the k-th number as the weight of the region of rank k. ReadRegions must have run for
    // the same input: it checked the order and left the position behind the region list.
    void ReadWeights(SuperpositionInput& input, std::size_t& at)
    {
        const std::size_t key = body_.find("weights", at);
        if (key == std::string::npos)
            Fail(log_,
                 "error reading weights for regions in " + Where(input.gridName) +
                     "\nno \"weights\" after the regions\n",
                 WeightListCode);
        const std::vector<std::string> items = Items(ValueAfter(body_, key + 8, at));
        if (static_cast<int>(items.size()) != regions_.count) {
            std::ostringstream text;
            text << "error reading weights for regions in " << Where(input.gridName)
                 << "\nThe number of regions (" << regions_.count
                 << ") does not equal the number of weights (" << items.size() << ")\n";
            Fail(log_, text.str(), WeightListCode);
        }
        // One element more than there are regions, so that a rank is the index and the vector is
        // as long as one row of the entity's weight table.
        input.weights.assign(static_cast<std::size_t>(regions_.count) + 1, 0.0);
        for (int k = 1; k <= regions_.count; ++k) {
            const std::string& item = items[static_cast<std::size_t>(k - 1)];
            // A weight fills its item: "0,5" or "nan" would be taken as 0 or spoil every sum.
            if (!ParseNumber(item.c_str(), input.weights[static_cast<std::size_t>(k)]))
                Fail(log_,
                     "error reading weights for regions in " + Where(input.gridName) + "\nweight " +
                         std::to_string(k) + " is no number: " + item + "\n",
                     WeightListCode);
        }
    }

    // Sums over the inputs for one region at a time. Three inputs with 0.33333 each give 0.99999
    // and pass; with 0.333 each they give 0.999 and fail.
    void CheckSums() const
    {
        for (int k = 1; k <= regions_.count; ++k) {
            double sum = 0.0;
            for (const SuperpositionInput& input : block_.inputs)
                sum += input.weights[static_cast<std::size_t>(k)];
            // Written as a test for success, so that a sum that is not a number fails too.
            if (std::fabs(sum - 1.0) <= WeightSumTolerance) continue;
            std::ostringstream text;
            // The region is reported by its rank, that is its position in the lists, not by its
            // code.
            text << "error reading weights for regions in " << module_ << "\nentity: " << block_.name
                 << "\nregion " << k << ": The sum of all weights is not 1.0 but " << sum << " \n";
            Fail(log_, text.str(), WeightListCode);
        }
    }

    // The value of an output key in the body after the last input; the key must be there.
    std::string OutputValue(const std::string& rest, const char* key) const
    {
        const std::size_t at = rest.find(key);
        if (at == std::string::npos)
            Fail(log_,
                 std::string("key \"") + key + "\" missing in entity " + block_.name + " of section [" +
                     module_ + "] (after the last input)",
                 SectionErrorCode);
        // The end position is not used: each output key is searched from the start of rest, which
        // leaves their order free.
        std::size_t next = 0;
        return ValueAfter(rest, at + 1, next);
    }

    // The whole number of an output key.
    int OutputCode(const std::string& rest, const char* key) const
    {
        // Only the first word has to be a whole number: "2 x" gives 2, "2x" fails.
        const std::string word = FirstWord(OutputValue(rest, key));
        int code = 0;
        if (!IntegerOf(word, code))
            Fail(log_,
                 std::string("key \"") + key + "\" of entity " + block_.name + " of section [" + module_ +
                     "] is no whole number: " + word,
                 SectionErrorCode);
        return code;
    }

    // Reverse lookup for the error text, by a scan over the codes; 0 when no code has the rank.
    long CodeOfRank(int k) const
    {
        for (int code = 1; code <= regions_.maxCode; ++code)
            if (regions_.rankOfCode[code] == k) return code;
        return 0;
    }

    const RegionTable& regions_;
    const std::string& module_;
    DiagnosticsLog* log_;
    SuperpositionBlock block_;
    std::string body_;
};

}  // namespace

SuperpositionBlock ParseSuperpositionBlock(const std::string& text, const RegionTable& regions,
                                           const std::string& moduleName, DiagnosticsLog* log)
{
    // The parser lives only for this call, so its references cannot outlast the arguments.
    return BlockParser(regions, moduleName, log).Parse(text);
}
