#pragma once
// The columns of the main window's inverter list: titles, widths and the text
// of each cell, taken from the record's list row.
#include <string>

namespace vel {

class TInverterRecord;

inline constexpr int kListColumnCount = 24; // the last four have no title
inline constexpr int kTitledColumnCount = 20;

// Title of a column ("" for columns 20 to 23 and out of range).
const char* listColumnTitle(int column);

// Width in pixels of a titled column for a list font of this point size:
// size x title length + extra x (1 up to size 3, else size / 2). -1 for the
// untitled columns, which keep the default width.
int listColumnWidth(int column, int fontPointSize);

// The text of one cell of a record's row.
std::string listCellText(const TInverterRecord& record, int column, bool telemIp);

// Column 0 of a row the shown list has no record for (the count ran ahead).
std::string missingRowText(int row);

} // namespace vel
