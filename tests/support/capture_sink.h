#pragma once
// Collects the lines written to a line sink (debug output, report streams),
// so tests can check the exact texts.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug.h"

namespace vel::test {

struct CaptureSink : LineSink {
    std::vector<std::string> lines;
    void writeLine(std::string_view l) override { lines.emplace_back(l); }
    bool has(std::string_view line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool hasPrefix(std::string_view prefix) const {
        return std::any_of(lines.begin(), lines.end(), [prefix](const std::string& l) {
            return l.compare(0, prefix.size(), prefix) == 0;
        });
    }
};

// Debug output switched on and captured for the life of the object.
class DebugCapture {
  public:
    DebugCapture() : old_(setDebugSink(&sink)) { setDebugOutput(true); }
    ~DebugCapture() {
        setDebugOutput(false);
        setDebugSink(old_);
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    CaptureSink sink;

  private:
    LineSink* old_;
};

} // namespace vel::test
