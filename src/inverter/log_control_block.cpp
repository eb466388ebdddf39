#include "inverter/log_control_block.h"

#include "base/clock.h"
#include "base/debug.h"
#include "base/log_batch.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "platform/paths.h"

namespace vel {
namespace {

constexpr int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
// Gateway addresses at least this long get a folder of their own.
constexpr std::size_t kMinAddressForFolder = 8;
constexpr std::size_t kMinAddressForTelemetryFolder = 9;

const char* monthAbbreviation(int month) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return (month >= 1 && month <= 12) ? names[month - 1] : "???";
}

// "<Y>-<MM>-<Mon>" of the date, the name of a month's folder.
std::string monthText(const LocalTime& t) {
    return strf("%d-%.2d-%s", t.year, t.month, monthAbbreviation(t.month));
}

// LogRoot/Log, or LogRoot/Log/TCP/IP <address> for a gateway's own logs.
std::string logBase(std::string_view address) {
    std::string base = platform::joinPath(logRoot(), "Log");
    if (address.size() >= kMinAddressForFolder)
        base = platform::joinPath(platform::joinPath(base, "TCP"), "IP " + std::string(address));
    return base;
}

} // namespace

std::string intervalLogPath(const LocalTime& day) {
    const std::string month = monthText(day);
    return platform::joinPath(platform::joinPath(platform::joinPath(logBase({}), "Month"), month),
                              strf("VEL %s-%.2d Interval.log", month.c_str(), day.day));
}

std::string TLogControlBlock::usePath(std::string folderPath, std::string_view name) {
    ensureLogFolder(folderPath);
    folder = std::move(folderPath);
    path = platform::joinPath(folder, name);
    if (!logFileKnown(path))
        lineCount = 0;
    return path;
}

std::string TLogControlBlock::getPath_SerialNum_Telemetry(std::string_view address,
                                                          uint32_t serial) {
    std::string base = logRoot();
    const bool ownFolder = address.size() >= kMinAddressForTelemetryFolder;
    if (ownFolder)
        base = platform::joinPath(platform::joinPath(base, "TCP"), "IP " + std::string(address));
    const std::string dir = platform::joinPath(platform::joinPath(base, "Log"), "Telem");
    if (ownFolder)
        VEL_DEBUG(true, "path=%s", dir.c_str());
    return usePath(dir, strf("Telemetry %u.log", unsigned(serial)));
}

std::string TLogControlBlock::getPath_SerialNum(std::string_view address, uint32_t serial) {
    return usePath(platform::joinPath(logBase(address), "Serial"),
                   strf("VEL Serial %u.log", unsigned(serial)));
}

std::string TLogControlBlock::getPath_Month(std::string_view address, std::string_view kind) {
    const LocalTime t = clock().now();
    const std::string month = monthText(t);
    const char* what = (kind == "interval") ? "Interval" : "Day-Time";
    return usePath(platform::joinPath(platform::joinPath(logBase(address), "Month"), month),
                   strf("VEL %s-%.2d %s.log", month.c_str(), t.day, what));
}

// Only the time of day of the difference counts: a mark from yesterday at a
// later hour is seen as "a few hours ago", and a block never marked (mark at
// day 0, midnight) becomes due once the time of day reaches the interval.
bool TLogControlBlock::isDue() const {
    const LocalTime t = clock().now();
    const int64_t diff =
        (int64_t(julianDay(t)) - markDate) * kMsPerDay + int64_t(t.msOfDay()) - markTime;
    const int64_t ofDay = ((diff % kMsPerDay) + kMsPerDay) % kMsPerDay;
    return ofDay / 1000 >= interval;
}

void TLogControlBlock::markNow() {
    const LocalTime t = clock().now();
    markDate = julianDay(t);
    markTime = static_cast<int32_t>(t.msOfDay());
}

bool TLogControlBlock::headerDue() {
    bool due = lineCount == 0;
    if (lineCount >= headerRollover) {
        lineCount = 0;
        due = true;
    }
    ++lineCount;
    return due;
}

bool TLogControlBlock::append(std::string_view headerText, std::string_view line) {
    std::string text;
    if (headerDue())
        text.assign(headerText);
    text.append(line);
    return logAppend(path, text);
}

} // namespace vel
