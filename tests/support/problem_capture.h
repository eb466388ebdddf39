#pragma once
// Captures what the program says to its user (instead of stderr) for one test.
#include <string>
#include <string_view>
#include <vector>

#include "base/notice.h"

namespace vel::test {

class ProblemCapture {
  public:
    ProblemCapture() {
        old_ = setProblemSink([this](std::string_view t) { lines.emplace_back(t); });
    }
    ~ProblemCapture() { setProblemSink(old_); }
    ProblemCapture(const ProblemCapture&) = delete;
    ProblemCapture& operator=(const ProblemCapture&) = delete;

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

    std::vector<std::string> lines;

  private:
    ProblemSink old_;
};

} // namespace vel::test
