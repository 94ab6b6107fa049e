#pragma once
// The section "[ice_firn]" of a test, line by line, with values every glacier method reads.
#include <map>
#include <string>

namespace snowtest {

// "[ice_firn]" by line number (1..53); a line set to Drop is left out.
struct IceFirn {
    static constexpr const char* Drop = "<drop>";
    std::map<int, std::string> lines;

    explicit IceFirn(int method)
    {
        lines[1] = std::to_string(method);
        for (int i = 2; i <= 15; ++i) lines[i] = "1";
        lines[16] = "firn.asc";
        lines[17] = "0";
        lines[18] = "qfirn.stat 0";
        lines[19] = "ice.asc";
        lines[20] = "0";
        lines[21] = "qice.stat 0";
        lines[22] = "qglac.stat 0";
        lines[23] = "qsog.stat 0";
        lines[24] = "0";
        lines[25] = "3 2000 0.5";
        lines[26] = "30 9";
        lines[27] = "28.5 1.36 3 1";
        lines[28] = "firnstack.asc";
        lines[29] = "0";
        lines[30] = "firn.stat 0";
        for (int i = 31; i <= 34; ++i) lines[i] = i % 2 ? "balance" + std::to_string(i) + ".asc" : "0";
        lines[35] = "gmb1.stat 0";
        lines[36] = "gmb2.stat 0";
        lines[37] = "1";
        lines[38] = "nonglac.stat 0";
        for (int i = 39; i <= 52; ++i) lines[i] = i % 2 ? "onglacier" + std::to_string(i) + ".asc" : "0";
        lines[53] = "500 0.5";
    }
    std::string Text() const
    {
        std::string t = "[ice_firn]\n";
        const int last = std::stoi(lines.at(1)) > 10 ? 53 : 22;
        for (int i = 1; i <= last; ++i) {
            const std::string& v = lines.at(i);
            if (v == Drop) continue;
            // Lines 25..27 and 53 are bare values.
            const bool bare = (i >= 25 && i <= 27) || i == 53;
            t += v + (bare ? "\n" : " line" + std::to_string(i) + "\n");
        }
        return t;
    }
};

}  // namespace snowtest
