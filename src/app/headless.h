#pragma once
// The program without windows: the same core, polled every 10 ms by a
// sleeping loop, one status line every 10 seconds, until SIGTERM or SIGINT
// runs the normal shut-down.
#include <iosfwd>

#include "app/command_line.h"

namespace vel {

inline constexpr int kStatusLineSeconds = 10;

// Returns the program's exit code.
int runHeadless(const CommandLine& commandLine, std::ostream& out);

} // namespace vel
