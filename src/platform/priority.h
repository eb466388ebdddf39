#pragma once
// Main-thread priority by the ProcessPriority index, on Linux nice values of
// the calling thread:
//   index 1 "above normal"  -> nice -5
//   index 2 "highest"       -> nice -10
//   index 3 "time-critical" -> nice -15
//   any other index         -> nice 0
// Time-critical is deliberately not a real-time policy (SCHED_RR): the main
// thread polls from the event loop's idle time, and a real-time thread that
// never blocks would starve every other process on the machine.
// Raising priority (a lower nice value) needs root or CAP_SYS_NICE; without
// them the refusal is reported and the program runs on at its priority.
#include <cstdint>
#include <functional>

namespace vel::platform {

// The system calls, replaceable in tests. Each returns 0 or an errno value.
struct PriorityCalls {
    std::function<int(int nice)> setNice;  // for the calling thread
    std::function<int(int* nice)> getNice; // of the calling thread
};
PriorityCalls systemPriorityCalls();

int niceForPriorityIndex(uint32_t index);
// The index whose nice value this is; 0 for any other value.
uint32_t priorityIndexForNice(int nice);

class ThreadPriority {
  public:
    explicit ThreadPriority(PriorityCalls calls = systemPriorityCalls());

    // Sets the calling thread's priority; 0 or the errno value of a refusal.
    // Writes "SetPriority ndx=<index> i=<nice>" to the debug output, and a
    // second line when the system refused.
    int SetPriority(uint32_t index);

    // The calling thread's current priority as an index (0 when unreadable).
    uint32_t currentIndex() const;

    // The once-a-second check: when the current priority differs from the
    // wanted index, set it. An index the system refused is not asked for
    // again until another index is wanted, so an unprivileged run writes the
    // refusal once instead of every second. Returns the last result.
    int follow(uint32_t wanted);

  private:
    PriorityCalls calls_;
    bool refused_ = false;
    uint32_t refusedIndex_ = 0;
    int lastResult_ = 0;
};

} // namespace vel::platform
