// Entry point of veld, VEL for a service: the headless program alone, built
// on the core without any window library, so a site box needs no display
// libraries. Its command line is that of "vel --headless" without the window
// options (app/command_line.h), and it opens only the radio it is given.
#include "app/command_line.h"
#include "app/headless.h"

int main(int argc, char** argv) {
    vel::CommandLine commandLine;
    if (const auto code =
            vel::startCommandLine(argc, argv, "veld", commandLine, vel::ProgramKind::Service))
        return *code;
    return vel::headlessMain(commandLine, "veld");
}
