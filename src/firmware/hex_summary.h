#pragma once
// The figures an upgrade would take from a HEX file, for a command line.
#include <ostream>
#include <string>

namespace vel {

// Prints the image's begin and end PC addresses, block count, checksum,
// count of bad records and whether the end-of-file record is there to out
// (file errors to err). Returns 0 for a file an upgrade would send, 1 for a
// bad or unusable one (an empty file, bad records, an image not at 0x1000, a
// file without its end-of-file record).
int printHexSummary(const std::string& path, std::ostream& out, std::ostream& err);

} // namespace vel
