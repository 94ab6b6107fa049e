#pragma once
#include <istream>
#include <string>
#include <vector>

class DiagnosticsLog;

// Keyword counts of a text: the keywords are found as substrings anywhere, overlapping
// matches counted.
struct RoutingKeywordCounts {
    int tg = 0;          // routing subbasins ("TG" lines)
    int ol = 0;          // "OL" channels
    int sumtrib = 0;     // "SUMTRIB" channels
    int ampersands = 0;  // further subbasins of "SUMTRIB" channels
    int zl = 0;          // inflows
    int al = 0;          // abstractions
    int sp = 0;          // reservoirs
};

// Reads in past the next occurrence of text; false when the stream ends first.
bool SkipPastText(std::istream& in, const std::string& text);

// Reads the next word of in, up to a blank or one of stops (which stays unread), into token
// and it as a whole finite number into value: ">>" would take "1,5" as 1 and "2x" as 2. False
// when the word is no such number; with whole set, also when it is not a whole number in the
// range of an int ("3.0" is 3).
bool ReadNumberWord(std::istream& in, double& value, std::string& token, const char* stops, bool whole = false);

// Occurrences of pattern in text, the search going on one character after each match start.
int CountOccurrences(const std::string& text, const char* pattern);
// Counts of "OL", "&", "SUMTRIB", "ZL", "AL", "SP" (tg stays 0).
RoutingKeywordCounts CountKeywords(const std::string& text);
// True when the line holds one of "TG", "OL", "SUMTRIB", "ZL", "AL", "SP".
bool HoldsRoutingKeyword(const std::string& line);

// One channel of a description: "OL" (code, no members), "SUMTRIB" (first code and the further
// codes) or "ZL" (code = inflow number).
struct DescriptionChannel {
    int code = 0;
    std::vector<int> members;
    double values[10] = {};  // kh, kv, Bh, Bv, Th, Mh, Mv, I, L, AE
    // Inflows only.
    int modus = 0;           // 1 constant, 3 intern, 4 extern
    double constant = 0.0;   // m3/s
    std::string fileName;
    long startRow = 0;
    int startColumn = 0;     // file column of the inflow, date fields being columns 1..4
};

// A routing description parsed: the routing subbasin, its channels in the order of their
// numbers, and its element counts. "AL" and "SP" entries are read later from the text.
struct RoutingDescription {
    int tgCode = 0;
    double tgArea = 0.0;      // km2 with all tributaries
    double areaFactor = 1.0;  // second "TG" value
    RoutingKeywordCounts counts;
    std::vector<DescriptionChannel> tributaries;     // "OL"
    std::vector<DescriptionChannel> sumTributaries;  // "SUMTRIB"
    std::vector<DescriptionChannel> inflows;         // "ZL"
};

// What parsing a description checks its codes against.
struct DescriptionContext {
    DiagnosticsLog* log = nullptr;
    const int* zoneIndexOfCode = nullptr;  // codes 0..maxCode
    int maxCode = 0;
    int zoneCount = 0;         // n
    int totalInflows = 0;      // "ZL" elements of the whole section
    std::string sectionName;   // for the inflow-number message
    int descriptionNumber = 0; // from 1, named by the messages of this module
};

// Parses one joined description text. Failures write a "FATAL: " entry and throw
// KelvoError: 41 codes (unknown, equal to the routing subbasin, more than nine further
// subbasins, an unreadable value), 42 inflow number or modus, 38 an extern start column
// below 5, 17 an area factor not above 0.
RoutingDescription ParseDescription(const std::string& text, const DescriptionContext& context);
