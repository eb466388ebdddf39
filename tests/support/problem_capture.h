#pragma once
// A problem reporter of its own for one test: the lines it says are kept
// (unstamped) instead of going to standard error, and the process's reporter
// comes back when the object goes.
#include <string>
#include <string_view>
#include <vector>

#include "base/problems.h"

namespace vel::test {

class ProblemCapture {
  public:
    ProblemCapture() : old_(swapProblemReporter(&reporter)) {
        reporter.setStamped(false);
        reporter.setOutput([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~ProblemCapture() { swapProblemReporter(old_); }
    ProblemCapture(const ProblemCapture&) = delete;
    ProblemCapture& operator=(const ProblemCapture&) = delete;

    // Lines said that contain `part`.
    size_t count(std::string_view part) const {
        size_t n = 0;
        for (const auto& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }

    ProblemReporter reporter;
    std::vector<std::string> lines;

  private:
    ProblemReporter* old_;
};

} // namespace vel::test
