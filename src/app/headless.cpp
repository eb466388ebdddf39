#include "app/headless.h"

#include <unistd.h>

#include <exception>
#include <iostream>
#include <ostream>

#include "app/poll_loop.h"
#include "app/vel_core.h"
#include "platform/service_manager.h"
#include "platform/term_signals.h"

namespace vel {

int runHeadless(const CommandLine& commandLine, std::ostream& out, bool stampLines) {
    // Installed first, so a signal during start-up still ends in a save.
    platform::TermSignals signals;
    platform::ServiceNotifier service;
    VelCore::Setup setup;
    setup.out = &out;
    VelCore core(std::move(setup));
    if (core.initialise(commandLine) != 0)
        return 1;

    const auto statusLine = [&] {
        out << core.statusLine(stampLines) << std::endl;
        service.status(core.statusLine(false));
    };
    // The first pass (the radio's port looked for) runs at once rather than
    // a second later, so the first status line and the readiness say
    // whether the radio is there.
    core.secondTick();
    bool started = false;
    int seconds = 0;
    PollLoop loop({[&] {
                       core.pollStep();
                       if (!started && core.secondCount() > 0) {
                           started = true;
                           statusLine();
                           service.ready();
                       }
                       service.keepAlive(platform::ServiceNotifier::Clock::now());
                   },
                   [&] {
                       core.secondTick();
                       if (++seconds % kStatusLineSeconds == 0)
                           statusLine();
                   }});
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

int headlessMain(const CommandLine& commandLine) {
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
