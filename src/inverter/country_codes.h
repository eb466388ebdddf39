#pragma once
// Grid country codes of the inverter's settings, and their order in the
// inverter console's country list.
#include <string>

namespace vel {

// "HAWAII" for 1808; "UnKnown" for a code not in the table.
const char* countryName(int code);
// Code of a list index (1..10); any other index gives 0 (factory).
int countryCodeForIndex(int index);
// List index of a code; 0 for factory and unknown codes.
int countryIndexForCode(int code);
// The same with the code as text ("%d").
int countryIndexForCodeText(const std::string& codeText);
std::string countryCodeTextForIndex(int index);

} // namespace vel
