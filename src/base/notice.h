#pragma once
// Failures a user can cause or fix, said where people look rather than only
// in a log file. Every such message goes through here: to stderr by default
// (the shell may route them to its status line or window instead) and into
// the debug log.
#include <functional>
#include <string>
#include <string_view>

namespace vel {

using ProblemSink = std::function<void(std::string_view text)>;

// Where messages are said instead of stderr; an empty sink restores stderr.
// Returns the previous sink. Tests plug in here.
ProblemSink setProblemSink(ProblemSink sink);

// Says the text, and writes it to the debug log with a date-time stamp.
void sayProblem(std::string_view text);

// The same, once per cause: later calls with the same key are silent until
// forgetProblem(key) says the cause has gone.
void sayProblemOnce(std::string_view key, std::string_view text);
void forgetProblem(std::string_view key);

// Says the text only, writing no file (for when nothing may be written).
void sayProblemOnly(std::string_view text);

} // namespace vel
