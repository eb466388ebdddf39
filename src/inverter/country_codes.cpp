/*
 * Translates between grid country codes, names and list positions by searching one small table
 * from the top.
 */
#include "inverter/country_codes.h"

#include <cstdlib>

#include "base/text.h"

namespace vel {
namespace {

struct Country {
    int code;
    const char* name;
    int listIndex;
};

// Codes and list indexes must stay unique, as the first match wins, and the indexes must fill 1 to
// 10, the range countryCodeForIndex() accepts.
constexpr Country kCountries[] = {
    {0, "FACTORY", 0}, {1, "USA", 2},       {30, "GREECE", 9},   {33, "FRANCE", 3},
    {34, "SPAIN", 8},  {39, "ITALY", 7},    {44, "UK", 1},       {49, "GERMANY", 4},
    {91, "INDIA", 6},  {1314, "USA-2", 10}, {1808, "HAWAII", 5},
};

} // namespace

const char* countryName(int code) {
    for (const Country& c : kCountries)
        if (c.code == code)
            return c.name;
    return "UnKnown";
}

int countryCodeForIndex(int index) {
    if (index < 1 || index > 10)
        return 0;
    for (const Country& c : kCountries)
        if (c.listIndex == index)
            return c.code;
    return 0;
}

int countryIndexForCode(int code) {
    for (const Country& c : kCountries)
        if (c.code == code)
            return c.listIndex;
    return 0;
}

int countryIndexForCodeText(const std::string& codeText) {
    // Text that does not start with a number parses as 0 and so gives index 0, while "44 x" still
    // counts as 44 and gives 1.
    return countryIndexForCode(static_cast<int>(std::strtol(codeText.c_str(), nullptr, 10)));
}

std::string countryCodeTextForIndex(int index) {
    return strf("%d", countryCodeForIndex(index));
}

} // namespace vel
