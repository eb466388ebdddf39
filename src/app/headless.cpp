#include "app/headless.h"

#include <ostream>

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
                   }});
    loop.setWakeFd(core.netWakeFd());
    loop.run(signals.fd());
    core.shutdown();
    return 0;
}

} // namespace vel
