#pragma once
// The serial-number groups of the four forward destinations, kept beside the
// logs as "tcpfwd1.txt" to "tcpfwd4.txt", one entry per line with CR LF ends.
// The configuration dialog shows and edits them; the forwarder reads the
// numbers out of the same files.
#include <optional>
#include <string>
#include <vector>

namespace vel {

inline constexpr int kForwardGroups = 4;

// LogRoot/tcpfwd<n>.txt for destination n (1 to 4).
std::string forwardGroupPath(int destination);

// The lines of destination n's file (line ends removed); empty when the file
// cannot be read, so the caller keeps what it showed before.
std::optional<std::vector<std::string>> readForwardGroup(int destination);

// Replaces destination n's file with the lines, each ended by CR LF. The file
// is replaced in one step: a failure leaves the old list in place. False when
// the file could not be written.
bool writeForwardGroup(int destination, const std::vector<std::string>& lines);

} // namespace vel
