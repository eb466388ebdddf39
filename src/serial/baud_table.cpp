/*
 * Looks up label and rate in one table, so a list index means the same speed in each direction.
 */
#include "serial/baud_table.h"

namespace vel {
namespace {
struct BaudChoice {
    const char* text;
    int baud;
};
constexpr BaudChoice kChoices[kBaudChoices] = {
    {"19.2K ", 19200},  {"115 K ", 115200}, {"230 K ", 230400},
    {"460 K ", 460800}, {"921 K", 921600},
};
// Fallback both ways: baudForIndex(7) gives 115200, and indexForBaud(9600) gives 1. baudText() has
// no fallback.
constexpr int kDefaultIndex = 1;
} // namespace

const char* baudText(int index) {
    return index >= 0 && index < kBaudChoices ? kChoices[index].text : nullptr;
}

int baudForIndex(int index) {
    return index >= 0 && index < kBaudChoices ? kChoices[index].baud : kChoices[kDefaultIndex].baud;
}

int indexForBaud(int baud) {
    for (int i = 0; i < kBaudChoices; ++i)
        if (kChoices[i].baud == baud)
            return i;
    return kDefaultIndex;
}

} // namespace vel
