#pragma once
// Small text helpers the PIC24 upgrade's files share.
#include <cstdint>
#include <string>

#include "base/debug.h"
#include "base/text.h"

namespace vel::pic24text {

// The date-time stamp without its trailing blanks.
inline std::string stamp() {
    std::string s = dateTimeStamp(dayFirstDates());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// "AB CD EF " for n bytes.
inline std::string hexBytes(const uint8_t* data, int n) {
    std::string out;
    out.reserve(static_cast<std::size_t>(n > 0 ? n : 0) * 3);
    for (int i = 0; i < n; ++i)
        out += strf("%02X ", data[i]);
    return out;
}

} // namespace vel::pic24text
