#pragma once
// The program's command line:
//   vel [--headless] [--device PATH] [--screenshot FILE [--screenshot-after SECS]]
//       [DEBUG] [COM=n]
// "DEBUG" and "COM=n" are recognised in any letter case and only recorded;
// nothing acts on them. Option values (a device path, a file name) keep their
// case and are not read as words.
#include <string>

namespace vel {

struct CommandLine {
    bool debugArg = false; // an argument "DEBUG"
    int comPortArg = 0;    // the number of a "COM=n" argument (0: none)
    bool headless = false; // --headless
    std::string device;    // --device PATH: the radio's device path
    // --screenshot FILE: save an image of the main window after a few
    // seconds, then close the window (documentation and demos).
    std::string screenshot;
    int screenshotAfter = 8; // --screenshot-after SECS
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// Whether a display server is at hand (DISPLAY or WAYLAND_DISPLAY set).
bool displayAvailable();

} // namespace vel
