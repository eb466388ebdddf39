#pragma once
// Debug output: lines for the debug window, written only while the
// debug-output switch is on (and, at each call site, while that area's debug
// option is on). Safe to call from any thread.
#include <atomic>
#include <string>
#include <string_view>

#include "base/text.h"

namespace vel {

// Receives completed debug lines; the debug window's terminal plugs in here.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void writeLine(std::string_view line) = 0;
};

bool debugOutputOn();
void setDebugOutput(bool on);

// The sink that debug lines go to (none: lines are dropped). Returns the old one.
LineSink* setDebugSink(LineSink* sink);

// Writes one debug line with its prefix. The sequence counter advances even
// while the switch is off, so numbers show where lines were not shown.
void debugLine(const char* file, int line, std::string_view text);
void debugSkip();

// Prefix of a debug line: with SourceCode on, "<seq> <file>,<line> ", else "".
std::string debugPrefix(const char* file, int line);

// "<file>,<line> " for lines written into log files.
std::string filePrefix(const char* file, int line);

// "MM/DD/YY hh:mm:ss " (day first on request), and "hh:mm:ss ".
std::string dateTimeStamp(bool dayFirst);
std::string timeStamp();

// Whether dates are written day first and temperatures in Celsius, after the
// DateDMY, Celsius and LocaleGeo options and the user's language.
bool dayFirstDates();
bool celsiusDisplay();

// The printable form of a character: itself from 32 to 127, else '*'.
char printable(int c);

// Error-log lines (failed settings files, packets of bad size) go to the debug
// log file with a date-time stamp, whatever the debug switches say.
void errorLog(std::string_view text);

// Appends one line to the debug log file "VEL-Debug.log" under LogRoot/Log
// (folders created on demand); the caller puts its stamp or file prefix first.
void debugLogAppend(std::string_view text);

} // namespace vel

// Formats and writes a debug line when `enabled` (an area's debug option) is on.
#define VEL_DEBUG(enabled, ...)                                                                    \
    do {                                                                                           \
        if (enabled) {                                                                             \
            if (::vel::debugOutputOn())                                                            \
                ::vel::debugLine(__FILE__, __LINE__, ::vel::strf(__VA_ARGS__));                    \
            else                                                                                   \
                ::vel::debugSkip();                                                                \
        }                                                                                          \
    } while (0)
