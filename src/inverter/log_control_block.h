#pragma once
// The state of one log stream: where its current file is, when it was last
// marked and how many lines went out since its last column header. The
// operations that open files and decide when a line is due live with the log
// writers; this is only the data each record and the site totals carry.
#include <cstdint>
#include <string>

namespace vel {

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
};

} // namespace vel
