// velfw: firmware work from a command line, for a site box without a display
// (VEL stopped, or a port VEL does not hold). Every command runs the same
// engines as VEL.
//
//   velfw --help | --version
//   velfw COMMAND [options] [files]     (velfw COMMAND --help for details)
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "app/vel_core.h"
#include "command.h"

namespace velfw {
namespace {

// Holds the table of commands and dispatches to one of them. Registrar objects in the command
// sources fill the table during static initialisation, whose order across source files is not
// fixed, so the map is a local static built on first use. main then finds the first argument in
// it, answers help itself, and otherwise calls the command's run function with the remaining
// arguments. The helpers for usage errors and help look up the same table for their texts.
std::map<std::string, Command>& registry() {
    static std::map<std::string, Command> r;
    return r;
}

// Goes to stdout when help was asked for and to stderr after a wrong command line, so the caller
// picks the stream.
void printUsage(std::FILE* to) {
    std::fputs("usage: velfw COMMAND [options] [files]\n"
               "       velfw --help | --version\n"
               "Firmware work for VEL's inverters and radios from a command line. Stop VEL\n"
               "first, or use a port VEL does not hold.\n\n"
               "Commands:\n",
               to);
    for (const Command& c : commands())
        std::fprintf(to, "  velfw %s\n", c.synopsis);
    std::fputs("\nExit status: 0 done, 1 the work failed, 2 a wrong command line.\n"
               "'velfw COMMAND --help' explains one command.\n\n",
               to);
    for (const Command& c : commands())
        std::fprintf(to, "velfw %s\n%s\n", c.synopsis, c.help);
}

} // namespace

// A second command with the same name replaces the first. Only the pointers to the texts are
// copied, so the strings must live as long as the program, as literals do.
void registerCommand(const Command& command) {
    registry()[command.name] = command;
}

// The order by name comes from the map's sorted keys.
std::vector<Command> commands() {
    std::vector<Command> out;
    for (const auto& [name, c] : registry())
        out.push_back(c);
    return out;
}

// The pointer refers into the map itself. Map nodes do not move, so later registrations leave it
// valid.
const Command* findCommand(const std::string& name) {
    const auto it = registry().find(name);
    return it == registry().end() ? nullptr : &it->second;
}

// Returning the exit code lets a command report and leave in one statement. An unregistered name
// still gets the message, without the synopsis.
int usageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "velfw %s: %s\n", command, message.c_str());
    if (const Command* c = findCommand(command))
        std::fprintf(stderr, "usage: velfw %s\n", c->synopsis);
    return kExitUsage;
}

bool isHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

int printCommandHelp(const char* command) {
    if (const Command* c = findCommand(command))
        std::printf("usage: velfw %s\n%s", c->synopsis, c->help);
    return kExitOk;
}

} // namespace velfw

int main(int argc, char** argv) {
    if (argc < 2) {
        velfw::printUsage(stderr);
        return velfw::kExitUsage;
    }
    const std::string first = argv[1];
    if (velfw::isHelp(first)) {
        velfw::printUsage(stdout);
        return velfw::kExitOk;
    }
    if (first == "--version") {
        std::printf("velfw %s\n", vel::kProgramVersion);
        return velfw::kExitOk;
    }
    const velfw::Command* command = velfw::findCommand(first);
    if (command == nullptr) {
        std::fprintf(stderr, "velfw: unknown command '%s'\n", first.c_str());
        velfw::printUsage(stderr);
        return velfw::kExitUsage;
    }
    // argc is at least 2 here; with exactly 2 the range is empty and the command gets no
    // arguments.
    const velfw::Args args(argv + 2, argv + argc);
    // Help anywhere on the line wins before the command runs, even in the place of an option's
    // value, as in "ebl --mac -h".
    if (std::any_of(args.begin(), args.end(), velfw::isHelp))
        return velfw::printCommandHelp(command->name);
    return command->run(args);
}
