#pragma once
// Plays a recorded stream (written with --out) through the terminal again:
// at a set number of lines a second, or as fast as the reader takes it.
// The play starts once the reader has opened the port and written to it (VEL
// sends a line feed to a radio it has just opened), so nothing is lost to a
// terminal nobody reads yet.
#include <cstdint>
#include <string>

#include "transport.h"

namespace velsim {

struct ReplayResult {
    uint64_t chunks = 0; // lines and frames sent whole
    uint64_t failed = 0; // not taken in time (counted, not retried)
    double seconds = 0;  // from the first chunk to the last
};

// rate: lines a second (0: as fast as the terminal takes them);
// waitSeconds: how long to wait for the reader first. False (with error
// set) when the file cannot be read or no reader came.
bool replayFile(const std::string& path, double rate, double waitSeconds, PtyTransport& line,
                const volatile int& stop, ReplayResult& result, std::string& error);

} // namespace velsim
