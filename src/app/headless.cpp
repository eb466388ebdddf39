#include "app/headless.h"

#include <cstdio>
#include <mutex>
#include <ostream>

#include "app/loop_lateness.h"
#include "app/poll_loop.h"
#include "app/vel_core.h"
#include "base/debug.h"
#include "platform/term_signals.h"

namespace vel {
namespace {

// Without a debug window, debug lines go to standard error, whole lines
// only (the TCP and transfer threads write debug lines too).
class StandardErrorLines : public LineSink {
  public:
    void writeLine(std::string_view line) override {
        std::string out(line);
        out += '\n';
        std::lock_guard lock(mutex_);
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }

  private:
    std::mutex mutex_;
};

// The debug sink for the program's life: put back once the core is gone.
class DebugToStandardError {
  public:
    DebugToStandardError() = default;
    ~DebugToStandardError() { off(); }
    DebugToStandardError(const DebugToStandardError&) = delete;
    DebugToStandardError& operator=(const DebugToStandardError&) = delete;

    void on() {
        if (!on_)
            previous_ = setDebugSink(&lines_);
        on_ = true;
        setDebugOutput(true);
    }
    void off() {
        if (!on_)
            return;
        setDebugOutput(false);
        setDebugSink(previous_);
        on_ = false;
    }

  private:
    StandardErrorLines lines_;
    LineSink* previous_ = nullptr;
    bool on_ = false;
};

} // namespace

int runHeadless(const CommandLine& commandLine, std::ostream& out) {
    // Installed first, so a signal during start-up still ends in a save.
    platform::TermSignals signals;
    // With the Debug option on, debug lines go to standard error, where a
    // window would show them.
    DebugToStandardError debugLines;
    VelCore::Setup setup;
    setup.out = &out;
    VelCore core(std::move(setup));
    ShellHooks hooks;
    hooks.showDebugWindow = [&] { debugLines.on(); };
    hooks.hideDebugWindow = [&] { debugLines.off(); };
    core.setHooks(std::move(hooks));

    if (core.initialise(commandLine) != 0)
        return 1;

    int seconds = 0;
    PollLoop loop({[&] { core.pollStep(); },
                   [&] {
                       core.secondTick();
                       if (++seconds % kStatusLineSeconds == 0)
                           out << core.statusLine() << std::endl;
                   },
                   [&] { return core.wakeFd(); }, [&] { return core.wantsTick(); },
                   [&] { return core.intakeCount(); }});
    // Benchmarks ask for the loop's lateness through the environment.
    const auto probe = LoopLateness::fromEnvironment();
    if (probe) {
        PollLoop::Handlers h = loop.handlers();
        h.lateness = [&](std::chrono::steady_clock::duration late) { probe->sample(late); };
        loop.setHandlers(std::move(h));
        probe->loopStarts();
    }
    {
        PollLoop::Handlers h = loop.handlers();
        h.netWakeFd = [&] { return core.netWakeFd(); };
        loop.setHandlers(std::move(h));
    }
    loop.run(signals.fd());
    core.shutdown();
    return 0;
}

} // namespace vel
