#pragma once
// The radio's device path given on the command line, which the entry point
// hands to the port (TComPort::setCommandLineDevice): it wins over the DEVICE
// setting and is never written back to VEL.INI.
#include <string>

namespace vel {

// The PATH of "--device PATH" or "--device=PATH" (the last one given); ""
// when there is none or PATH is missing.
std::string deviceFromCommandLine(int argc, const char* const* argv);

} // namespace vel
