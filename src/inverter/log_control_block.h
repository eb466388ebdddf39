#pragma once
// The state of one log stream: where its current file is, when it was last
// marked and how many lines went out since its last column header. Each
// inverter record carries two (serial log, telemetry log); the day's log and
// the site totals have one each.
#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

struct LocalTime;

// The site-totals interval log of the given day, as getPath_Month("",
// "interval") names it on that day; creates nothing (a reader's question).
std::string intervalLogPath(const LocalTime& day);

struct TLogControlBlock {
    int32_t interval = 60;       // seconds between interval writes
    int32_t markDate = 0;        // Julian day of the last mark
    int32_t markTime = 0;        // milliseconds since midnight of the last mark
    std::string folder;          // folder of the current file
    std::string path;            // full path of the current file
    char separator = '/';        // path separator of this platform
    int32_t headerRollover = 20; // lines between repeated column headers
    int32_t lineCount = 0;       // lines since the last column header

    void clear() { *this = TLogControlBlock{}; }

    // The paths of the log files below the log root. Each creates the
    // folders level by level, stores folder and path, and restarts the line
    // count when the file is not there yet (so a new file starts with its
    // header). An IP gateway's address of 8 characters or more (9 for the
    // telemetry log) moves the file into that gateway's own folder.
    //   Log/Telem/Telemetry <serial>.log, or TCP/IP <address>/Log/Telem/...
    std::string getPath_SerialNum_Telemetry(std::string_view address, uint32_t serial);
    //   Log/Serial/VEL Serial <serial>.log, or Log/TCP/IP <address>/Serial/...
    std::string getPath_SerialNum(std::string_view address, uint32_t serial);
    //   Log/Month/<Y>-<MM>-<Mon>/VEL <Y>-<MM>-<Mon>-<DD> Day-Time.log, or
    //   "... Interval.log" for kind "interval"; Log/TCP/IP <address>/Month/...
    std::string getPath_Month(std::string_view address, std::string_view kind);

    // True when at least `interval` seconds of the day have passed since
    // the mark (whole days of the difference are dropped).
    bool isDue() const;
    void markNow();
    // True when a column header goes before the next line: the line count
    // is 0 or has reached the rollover (it then starts again). Counts the
    // line either way.
    bool headerDue();

    // Appends a line to the current file, after the header when headerDue
    // says so. A file that cannot be written is skipped (false); the caller
    // goes on.
    bool append(std::string_view headerText, std::string_view line);

  private:
    std::string usePath(std::string folderPath, std::string_view name);
};

} // namespace vel
