#include "app/headless.h"

#include <ostream>

#include "app/loop_lateness.h"
#include "app/poll_loop.h"
#include "app/vel_core.h"
#include "platform/term_signals.h"

namespace vel {

int runHeadless(const CommandLine& commandLine, std::ostream& out) {
    // Installed first, so a signal during start-up still ends in a save.
    platform::TermSignals signals;
    VelCore::Setup setup;
    setup.out = &out;
    VelCore core(std::move(setup));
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
