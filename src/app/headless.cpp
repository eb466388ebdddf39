#include "app/headless.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <ostream>

#include "app/loop_lateness.h"
#include "app/poll_loop.h"
#include "app/vel_core.h"
#include "base/debug.h"
#include "base/problems.h"
#include "platform/service_manager.h"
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

int runHeadless(const CommandLine& commandLine, std::ostream& out, bool stampLines) {
    // Installed first, so a signal during start-up still ends in a save.
    platform::TermSignals signals;
    platform::ServiceNotifier service;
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

    const auto statusLine = [&] {
        out << core.statusLine(stampLines) << std::endl;
        service.status(core.statusLine(false));
    };
    // Ready, and the first status line, once the first once-a-second pass
    // has looked for the radio (a second after start, as in the window).
    bool started = false;
    int seconds = 0;
    // A change of the broker connection is said at once, not with the next
    // periodic line: it is what a user setting MQTT up watches for.
    std::string mqttShown;
    PollLoop loop({[&] {
                       core.pollStep();
                       if (!started && core.secondCount() > 0) {
                           started = true;
                           statusLine();
                           service.ready();
                       }
                       // The loop steps at least once a second; a hung step
                       // stops the pings.
                       service.keepAlive(platform::ServiceNotifier::Clock::now());
                   },
                   [&] {
                       core.secondTick();
                       std::string mqtt = core.mqtt().statusText();
                       const bool mqttChanged = started && mqtt != mqttShown;
                       if (started)
                           mqttShown = std::move(mqtt);
                       if (++seconds % kStatusLineSeconds == 0 || mqttChanged)
                           statusLine();
                   },
                   [&] { return core.wakeFd(); }, [&] { return core.wantsTick(); },
                   [&] { return core.intakeCount(); }, [&] { return core.intakeBacklog(); }});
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
        h.netBacklog = [&] { return core.netBacklog(); };
        loop.setHandlers(std::move(h));
    }
    loop.run(signals.fd());
    service.stopping();
    core.shutdown();
    return 0;
}

namespace {

void exceptionLines(const char* what) {
    std::cerr << "Got an exception 1\n" << what << "\nGot an exception 2" << std::endl;
}

} // namespace

int headlessMain(const CommandLine& commandLine, std::string_view program) {
    problems().setProgramName(std::string(program));
    // A journal stamps every line itself.
    problems().setStamped(!platform::writesToJournal(STDERR_FILENO));
    try {
        return runHeadless(commandLine, std::cout, !platform::writesToJournal(STDOUT_FILENO));
    } catch (const std::exception& e) {
        exceptionLines(e.what());
    } catch (...) {
        exceptionLines("Unknown exception");
    }
    return 1;
}

} // namespace vel
