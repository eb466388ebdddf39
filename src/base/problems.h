#pragma once
// Failures a user can cause or fix (a radio that will not open, a folder that
// cannot be written, a settings value replaced by its default, a held lock
// file), said where people look instead of only in a log
// file: on standard error, in the headless status line, and in the main
// window (the radio label's tooltip and the status bar).
//
// Each failure has a cause key and one text. A cause is written out when it
// appears and again only when its text changes, so a failure met again every
// second is said once; clear() ends it when it is mended (the radio opened,
// the folder became writable), and a later report() of the same cause is said
// anew. Readers (status line, window) take current() whenever revision()
// has moved.
//
// Cause keys in use, so readers can pick theirs out:
//   "usb"        the radio's port (the window shows it on the radio label)
//   "workdir"    the working folder (VEL.INI, Inverters.ini)
//   "logs:<folder>"  a log folder, or a file in it, that cannot be written
//   "http"       the local HTTP endpoint's address, port or peer rule
//   "VEL.INI", "Inverters.ini"   a settings file that could not be read
//   "VEL.INI:<section>/<key>"    a value replaced by its default; cleared
//                                once VEL.INI has been written anew
//
// Safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// The radio's port: the cause shown first.
inline constexpr std::string_view kRadioCause = "usb";

struct Problem {
    std::string cause;
    std::string text;
    bool operator==(const Problem&) const = default;
};

class ProblemReporter {
  public:
    // Receives each line to be said, without a line end.
    using Output = std::function<void(std::string_view line)>;

    // Lines go to standard error, each as "<date-time stamp>vel: <text>".
    ProblemReporter();

    // The cause's text now; said when the cause is new or its text changed.
    void report(std::string_view cause, std::string_view text);
    // A failure worth one line that leaves nothing to mend (a request the
    // system refused, after which the program runs on as before): said like
    // a problem, but not kept among the open ones. The caller says it once.
    void note(std::string_view text);
    // The cause is mended. Nothing is said.
    void clear(std::string_view cause);
    // Every cause whose key starts with prefix is mended.
    void clearPrefix(std::string_view prefix);
    // Every cause gone (tests).
    void clearAll();

    std::optional<std::string> text(std::string_view cause) const;
    // Open problems, oldest first.
    std::vector<Problem> current() const;
    // The same, the most important first: the radio's, then the others
    // oldest first (what a status line or bar shows).
    std::vector<Problem> byImportance() const;
    bool empty() const;
    // Moves on every change of current(): a window repaints only then.
    uint64_t revision() const;

    // Where the lines go (the default writes to standard error).
    void setOutput(Output out);
    // Whether the standard-error lines start with a date-time stamp (on by
    // default; a journal stamps lines itself).
    void setStamped(bool stamped);
    // The word before each line ("vel" by default).
    void setProgramName(std::string name);

  private:
    // The line said for a text (the mutex held).
    std::string lineOf(std::string_view text) const;

    mutable std::mutex mutex_;
    std::vector<Problem> problems_;
    uint64_t revision_ = 0;
    Output output_;
    bool stamped_ = true;
    std::string program_ = "vel";
};

// The process-wide reporter.
ProblemReporter& problems();
// Puts another reporter in place (tests); returns the one put in place
// before (nullptr: the process's own, which nullptr also puts back).
ProblemReporter* swapProblemReporter(ProblemReporter* reporter);

// "a | b | c" of the problems' texts in the list's order (byImportance() for
// a status line), at most `shown` of them and then "<n> more (see standard
// error)"; "" when there are none. A line that says everything at
// once (many settings replaced) says nothing readable.
inline constexpr std::size_t kProblemsShown = 3;
std::string problemSummary(const std::vector<Problem>& list, std::size_t shown = kProblemsShown);

} // namespace vel
