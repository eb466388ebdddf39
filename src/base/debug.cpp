/*
 * Builds prefixed debug lines and hands them to an installed sink, and stamps error lines for the
 * debug log file. The switch, the sequence counter and the sink are atomics shared by all threads.
 * The file route, errorLog through debugLogAppend, consults neither the switch nor the sink.
 */
#include "base/debug.h"

#include <mutex>

#include "base/clock.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "platform/locale.h"

namespace vel {
namespace {
std::atomic<bool> outputOn{false};
std::atomic<uint32_t> sequence{0};
std::atomic<LineSink*> sink{nullptr};

const char* baseName(const char* file) {
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}
} // namespace

bool debugOutputOn() {
    return outputOn.load(std::memory_order_relaxed);
}
void setDebugOutput(bool on) {
    outputOn.store(on, std::memory_order_relaxed);
}
LineSink* setDebugSink(LineSink* s) {
    return sink.exchange(s);
}

std::string debugPrefix(const char* file, int line) {
    // Counted before the option is looked at, so numbering moves on even when the prefix comes
    // back empty.
    const uint32_t seq = ++sequence;
    if (!options().sourceCode)
        return {};
    return strf("%u %s,%d ", seq, baseName(file), line);
}

void debugSkip() {
    ++sequence;
}

void debugLine(const char* file, int line, std::string_view text) {
    // Must come before the switch test: building the prefix is what advances the counter.
    std::string out = debugPrefix(file, line);
    if (!debugOutputOn())
        return;
    out.append(text);
    // Loaded once, so a sink removed by another thread between test and call cannot turn the
    // pointer null here.
    if (LineSink* s = sink.load())
        s->writeLine(out);
}

std::string filePrefix(const char* file, int line) {
    return strf("%s,%d ", baseName(file), line);
}

std::string dateTimeStamp(bool dayFirst) {
    const LocalTime t = clock().now();
    const int a = dayFirst ? t.day : t.month;
    const int b = dayFirst ? t.month : t.day;
    return strf("%.2d/%.2d/%.2d %.2d:%.2d:%.2d ", a, b, t.year % 100, t.hour, t.minute, t.second);
}

std::string timeStamp() {
    const LocalTime t = clock().now();
    return strf("%.2d:%.2d:%.2d ", t.hour, t.minute, t.second);
}

bool dayFirstDates() {
    // With LocaleGeo on, the language alone decides and DateDMY is ignored.
    if (options().localeGeo)
        return platform::userLanguageId() != 1033;
    return options().dateDMY != 0;
}

bool celsiusDisplay() {
    if (options().localeGeo)
        return platform::userLanguageId() != 1033;
    return options().celsius != 0;
}

char printable(int c) {
    // Both ends are included: 127 passes unchanged, while 31, 128 and negative values become '*'.
    return (c >= 32 && c <= 127) ? static_cast<char>(c) : '*';
}

void debugLogAppend(std::string_view text) {
    std::string line(text);
    line.append(kLogEol);
    appendLog({"Log"}, "VEL-Debug.log", line);
}

void errorLog(std::string_view text) {
    std::string line = dateTimeStamp(dayFirstDates());
    line.append(text);
    debugLogAppend(line);
}

} // namespace vel
