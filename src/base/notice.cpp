#include "base/notice.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "base/debug.h"

namespace vel {
namespace {

struct State {
    std::mutex mutex;
    ProblemSink sink;
    std::set<std::string, std::less<>> said;
    // Lets the common case (nothing said) skip the lock.
    std::atomic<size_t> saidCount{0};
};

State& state() {
    static State s;
    return s;
}

} // namespace

ProblemSink setProblemSink(ProblemSink sink) {
    std::lock_guard lock(state().mutex);
    std::swap(state().sink, sink);
    return sink;
}

void sayProblemOnly(std::string_view text) {
    ProblemSink sink;
    {
        std::lock_guard lock(state().mutex);
        sink = state().sink;
    }
    if (sink) {
        sink(text);
        return;
    }
    // stderr may be closed or a closed pipe: the message is then dropped.
    std::string line = "vel: ";
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void sayProblem(std::string_view text) {
    sayProblemOnly(text);
    errorLog(text);
}

void sayProblemOnce(std::string_view key, std::string_view text) {
    {
        std::lock_guard lock(state().mutex);
        // Marked before saying: saying may itself fail the same way (the debug
        // log is a log file too) and must not recurse.
        if (!state().said.emplace(key).second)
            return;
        state().saidCount.store(state().said.size());
    }
    sayProblem(text);
}

void forgetProblem(std::string_view key) {
    if (state().saidCount.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard lock(state().mutex);
    if (auto it = state().said.find(key); it != state().said.end())
        state().said.erase(it);
    state().saidCount.store(state().said.size());
}

} // namespace vel
