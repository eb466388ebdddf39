#pragma once
// A progress bar on stderr while stderr is a terminal; nothing otherwise.
#include <cstdint>
#include <string>

namespace velfw {

class ProgressBar {
  public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    // done of total (units are the caller's); redrawn when the shown
    // percentage changes.
    void update(int64_t done, int64_t total);
    // Ends the bar's line.
    void finish();

  private:
    std::string label_;
    bool tty_;
    int shown_ = -1;
    bool open_ = false;
};

} // namespace velfw
