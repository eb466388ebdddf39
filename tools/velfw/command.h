#pragma once
// velfw's commands. Each command lives in its own source file and registers
// itself with a static Registrar, so adding a command is adding a file:
//
//   namespace {
//   int runHex(const velfw::Args& args) { ... }
//   const velfw::Registrar reg({"hex", "hex FILE.hex", "Reads ...", runHex});
//   }
//
// Exit codes shared by every command: 0 done, 1 the work failed, 2 the
// command line was wrong (nothing was done).
#include <string>
#include <vector>

namespace velfw {

using Args = std::vector<std::string>; // the arguments after the command name

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Command {
    const char* name;     // "xmodem"
    const char* synopsis; // "xmodem --device PATH FILE.ebl"
    const char* help;     // the paragraph shown by --help, lines ending in \n
    int (*run)(const Args& args);
};

void registerCommand(const Command& command);
// Every registered command, ordered by name.
std::vector<Command> commands();
const Command* findCommand(const std::string& name);

struct Registrar {
    explicit Registrar(const Command& command) { registerCommand(command); }
};

// Helpers for the commands' own option parsing.
// A usage error: prints "velfw CMD: message" and the command's synopsis on
// stderr; returns kExitUsage.
int usageError(const char* command, const std::string& message);
// True for "--help" and "-h".
bool isHelp(const std::string& arg);
// Prints the command's help on stdout; returns kExitOk.
int printCommandHelp(const char* command);

} // namespace velfw
