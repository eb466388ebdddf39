#pragma once
// The program without windows: the same core, polled by a sleeping loop,
// one status line once the radio has been looked for (at the first
// once-a-second pass) and every 10 seconds, until SIGTERM or SIGINT runs the
// normal shut-down. Under a service manager it reports ready after that first
// line, pings the watchdog from the loop and reports stopping before the
// shut-down; its lines then carry no time stamp, the journal adds its own.
#include <iosfwd>
#include <string_view>

#include "app/command_line.h"

namespace vel {

inline constexpr int kStatusLineSeconds = 10;

// Returns the program's exit code. stampLines: status lines start with the
// date-time stamp.
int runHeadless(const CommandLine& commandLine, std::ostream& out, bool stampLines = true);

// runHeadless on standard output, lines stamped unless it is the journal
// (the same for the problems said on standard error, each after the
// program's name), with an escaping exception said on standard error (exit
// code 1).
int headlessMain(const CommandLine& commandLine, std::string_view program);

} // namespace vel
