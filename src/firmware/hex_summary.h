#pragma once
// The figures an upgrade would take from a HEX file, for a command line.
#include <ostream>
#include <string>

namespace vel {

// Prints the image's begin and end PC addresses, block count, checksum and
// count of bad records to out (file errors to err). Returns 0 for a file an
// upgrade would send, 1 for a bad or unusable one.
int printHexSummary(const std::string& path, std::ostream& out, std::ostream& err);

} // namespace vel
