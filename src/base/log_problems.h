#pragma once
// Log folders and files that cannot be written, said to the problem reporter
// (cause "logs:<folder>") once per folder, and ended by the first write into
// that folder that goes through again. Every log write calls one of these;
// while no folder fails, a good write costs one atomic load.
#include <string>

namespace vel {

// A write into `folder` failed: `file` would not open (call while errno
// still says why), or, with `file` "", the folder could not be made.
// `why`, when given, says it instead of errno (a link or FIFO refused).
void noteLogFailure(const std::string& folder, const std::string& file,
                    const std::string& why = "");
// A write into `folder` went through.
void noteLogWritten(const std::string& folder);

} // namespace vel
