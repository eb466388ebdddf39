#pragma once
// The line speeds offered in the "Baud" lists, by list index. The texts keep
// their trailing blanks: the lists show them as they stand.
namespace vel {

inline constexpr int kBaudChoices = 5;

// "19.2K ", "115 K ", "230 K ", "460 K ", "921 K"; nullptr outside 0..4.
const char* baudText(int index);
// Bit/s of a list index; any index outside the list means 115200.
int baudForIndex(int index);
// List index of a rate; any rate not in the list maps to index 1 (115200).
int indexForBaud(int baud);

} // namespace vel
