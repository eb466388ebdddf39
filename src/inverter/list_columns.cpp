/*
 * Supplies the inverter list with its column titles, pixel widths and cell texts. One static table
 * drives titles and widths, while a switch on the same column numbers picks the cell text from the
 * record. No state is kept here, so each call depends on its arguments alone.
 */
#include "inverter/list_columns.h"

#include "base/text.h"
#include "inverter/inverter_record.h"

namespace vel {
namespace {

struct Column {
    const char* title;
    int extra;
};

// An entry's position is its column number and has to agree with the case labels in listCellText.
// A missing entry would leave a null title, which listColumnWidth cannot measure.
constexpr Column kColumns[kTitledColumnCount] = {
    {"Serial-No", 0}, {"Name", 10},
    {"AC-W", 3},      {"AC-V", 0},
    {"PVDC", 3},      {"DC-L", 0},
    {"RS", 3},        {"Alarm-Mnemonic-Codes", 1},
    {"HZ", 1},        {"Life-Kwh", 0},
    {"Temp", 0},      {"Effic", 0},
    {"Run-Time", 1},  {"Last-Report-Time", 0},
    {"R.Timer", 0},   {"Hardware", 0},
    {"Firmware", 1},  {"Status", 8},
    {"Engine", 20},   {"Day-ACW", 20},
};

} // namespace

const char* listColumnTitle(int column) {
    return (column >= 0 && column < kTitledColumnCount) ? kColumns[column].title : "";
}

int listColumnWidth(int column, int size) {
    if (column < 0 || column >= kTitledColumnCount)
        return -1;
    // Integer halves: "Name" at size 10 gives 10 * 4 + 10 * 5 = 90, at size 3 it gives 3 * 4 + 10
    // * 1 = 22.
    const int m = size <= 3 ? 1 : size / 2;
    return size * int(std::string_view(kColumns[column].title).size()) + kColumns[column].extra * m;
}

std::string listCellText(const TInverterRecord& r, int column, bool telemIp) {
    const DisplayRow& row = r.listRow;
    switch (column) {
    case 0:
        // Without a source address the serial stands alone, with no leading space.
        if (telemIp && !r.sourceIpText.empty())
            return r.sourceIpText + " " + row.serial;
        return row.serial;
    case 1:
        return r.hidden ? "*" + row.name : row.name;
    case 2:
        return row.acWatts;
    case 3:
        return row.acVolts;
    case 4:
        return row.pvVolts;
    case 5:
        return row.dcLink;
    case 6:
        return row.linkQuality;
    case 7:
        // Bootloader mode replaces this cell and the run time in column 12.
        return r.bootloaderMode ? r.bootIdleText : row.alarmCodes;
    case 8:
        return row.frequency;
    case 9:
        return row.lifetime;
    case 10:
        return row.temperature;
    case 12:
        return r.bootloaderMode ? r.bootIdleSecsText : row.runTime;
    case 13:
        return row.reportTime;
    case 14:
        return r.rTimerText;
    case 15:
        return row.hardware;
    case 16:
        return row.firmware;
    case 17:
        return row.status;
    case 18:
        return row.modes;
    case 19:
        return row.dayEnergy;
    default: // "Effic" and the untitled columns stay empty
        return {};
    }
}

std::string missingRowText(int row) {
    return strf("Error reading item %d", row);
}

} // namespace vel
