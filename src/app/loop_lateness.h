#pragma once
// A measuring probe for benchmarks: how late the main loop gets round to
// work that is due. Switched on by the environment variable VEL_LOOP_STATS
// naming a file; the loop then notes, every 10 ms, how far behind a 10 ms
// deadline it is, and at the end the file receives the time the loop
// started (wall clock), the lateness percentiles and when the five worst
// samples were taken (seconds after the start), to find what stalled it. Off, it costs nothing
// and the loop keeps its long sleeps.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vel {

class LoopLateness {
  public:
    static constexpr std::chrono::milliseconds kProbeInterval{10};

    // The probe the environment asks for, or none.
    static std::unique_ptr<LoopLateness> fromEnvironment();

    explicit LoopLateness(std::string path);
    ~LoopLateness(); // writes the file
    LoopLateness(const LoopLateness&) = delete;
    LoopLateness& operator=(const LoopLateness&) = delete;

    // The loop is about to run: its start time goes into the file.
    void loopStarts();
    void sample(std::chrono::steady_clock::duration late);

  private:
    std::string path_;
    double startWallSeconds_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::vector<float> lateMs_;
    std::vector<float> atSeconds_;
};

} // namespace vel
