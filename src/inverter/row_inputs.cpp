/*
 * Decides whether a record's formatted rows are still current, and makes the texts of the
 * once-a-second refresh cheaply. RowInputs::of copies what the rows depend on, and matches later
 * compares that copy with the live record and with the options held in a RowContext. The number
 * formatters write into stack buffers and fall back to strf when a value does not fit.
 */
#include "inverter/row_inputs.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/debug.h"
#include "base/options.h"
#include "inverter/inverter_record.h"

namespace vel {

// Each input copied here has its counterpart in matches. An input added to one but not the other
// would leave stale rows on screen or go unnoticed.
RowInputs RowInputs::of(const TInverterRecord& r) {
    RowInputs in;
    in.valid = true;
    in.header = r.header;
    in.bootloaderMode = r.bootloaderMode;
    in.count2018 = r.count2018;
    in.rssi2018 = r.rssi2018;
    // Copies the full 64 bytes of the array, so the record's block must be at least that long.
    std::memcpy(in.block2018.data(), r.block2018, in.block2018.size());
    in.firmwareText = r.firmwareText;
    in.bootIdleText = r.bootIdleText;
    in.name = r.name;
    in.celsius = celsiusDisplay();
    in.dayFirst = dayFirstDates();
    in.headerLines = options().reportHeaderLines;
    return in;
}

bool RowInputs::matches(const TInverterRecord& r, const RowContext& c) const {
    // A default-constructed object fails at the first test, which forces the first formatting. The
    // number comparisons come before the block and the strings, so many changes are found without
    // reading those.
    return valid && header == r.header && bootloaderMode == r.bootloaderMode &&
           count2018 == r.count2018 && rssi2018 == r.rssi2018 &&
           std::memcmp(block2018.data(), r.block2018, block2018.size()) == 0 &&
           firmwareText == r.firmwareText && bootIdleText == r.bootIdleText && name == r.name &&
           celsius == c.celsius && dayFirst == c.dayFirst && headerLines == c.headerLines;
}

RowContext RowContext::now() {
    constexpr std::size_t kReportTimeLength = 16;
    RowContext c;
    c.dayFirst = dayFirstDates();
    // The cut matches the one in formatHeaderRows, so a refreshed time has the same form as a
    // newly formatted one.
    c.reportTime = dateTimeStamp(c.dayFirst).substr(0, kReportTimeLength);
    c.celsius = celsiusDisplay();
    c.headerLines = options().reportHeaderLines;
    return c;
}

std::string twoDecimals(double value) {
    // Below ten million the product by 100 is off by less than 1e-7, so a
    // fraction of hundredths further than 1e-6 from one half rounds the way
    // printf rounds the exact value; other values take the general path.
    constexpr double kFastLimit = 1e7;
    constexpr double kHalfMargin = 1e-6;
    // Negative zero passes the >= 0 test, but printf writes it as -0.00, so the sign bit is
    // checked too. NaN fails the comparisons and takes the general path.
    if (value >= 0 && value < kFastLimit && !std::signbit(value)) {
        const double scaled = value * 100.0;
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        // 1.005 scales to just under 100.5, too close to one half to trust the product, so the
        // general path rounds the exact value and gives 1.00.
        if (std::fabs(fraction - 0.5) > kHalfMargin) {
            // 12.347 has whole 1234 and fraction 0.7, which makes 1235 cents and the text 12.35.
            const auto cents = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
            char buf[32];
            const auto res = std::to_chars(buf, buf + 20, cents / 100);
            char* p = res.ptr;
            *p++ = '.';
            *p++ = char('0' + cents % 100 / 10);
            *p++ = char('0' + cents % 10);
            return std::string(buf, p);
        }
    }
    // Very large values need more than 64 characters. The conversion then reports an error and
    // strf formats them.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc())
        return strf("%.2f", value);
    return std::string(buf, res.ptr);
}

std::string rowTimerText(int32_t row, uint32_t seconds) {
    char buf[48];
    char* p = buf;
    // Widened to 64 bits so that negating the lowest int32_t cannot overflow. Row -5 with 30
    // seconds gives -05.30.
    int64_t r = row;
    if (r < 0) {
        *p++ = '-';
        r = -r;
    }
    if (r < 10)
        *p++ = '0';
    const auto a = std::to_chars(p, buf + 20, r);
    if (a.ec != std::errc())
        return strf("%.2d.%d", row, int(seconds));
    p = a.ptr;
    *p++ = '.';
    const auto b = std::to_chars(p, buf + sizeof buf, static_cast<int>(seconds));
    if (b.ec != std::errc())
        return strf("%.2d.%d", row, int(seconds));
    return std::string(buf, b.ptr);
}

} // namespace vel
