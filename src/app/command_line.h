#pragma once
// The program's command line, read before anything is created or written:
//   vel [--headless] [--workdir DIR] [--device PATH]
//       [--screenshot FILE [--screenshot-after SECS]] [DEBUG] [COM=n]
//   veld [--workdir DIR] [--device PATH] [DEBUG] [COM=n]
//   vel|veld --list-ports | --help | --version
// veld, the service, takes no window options; --headless is let through
// (it is what veld is).
// Options take their value as the next argument or after "=". The words
// "DEBUG" and "COM=n" are recognised in any letter case and only recorded;
// nothing acts on them. Option values (a device path, a file name) keep their
// case and are not read as words. The window's toolkit options (-platform,
// -style, ...) are let through for it. Anything else is refused: the program
// then starts nothing and writes nothing.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// The window program (which runs headless on request) or the service.
enum class ProgramKind { Window, Service };

struct CommandLine {
    bool debugArg = false; // an argument "DEBUG"
    int comPortArg = 0;    // the number of a "COM=n" argument (0: none)
    bool headless = false; // --headless
    // --workdir DIR: the folder of VEL.INI, Inverters.ini and the default
    // log root ("": the current folder).
    std::string workdir;
    std::string device; // --device PATH: the radio's device path
    // --screenshot FILE: save an image of the main window after a few
    // seconds, then close the window (documentation and demos).
    std::string screenshot;
    int screenshotAfter = 8; // --screenshot-after SECS
    // Run as the service (veld): the radio only by DEVICE or PORT, never
    // found by a scan.
    bool service = false;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, ListPorts, Error };
    Action action = Action::Run;
    CommandLine options;
    std::string error; // what was wrong, one line (Action::Error)
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv,
                                   ProgramKind kind = ProgramKind::Window);

// The text of --help and of --version.
std::string usageText(std::string_view program, ProgramKind kind = ProgramKind::Window);
std::string versionText();

// Exit status of a refused command line (as most Linux programs use).
inline constexpr int kUsageExitCode = 2;

// Answers --help, --version, --list-ports and a refused command line on out
// and err and returns the exit status; nothing when the program is to run.
std::optional<int> answerCommandLine(const ParsedCommandLine& parsed, std::string_view program,
                                     std::ostream& out, std::ostream& err,
                                     ProgramKind kind = ProgramKind::Window);

// Makes the program's working folder DIR (--workdir), first turning the
// option values that name files relative to the starting folder into
// absolute paths. "" on success, else one line saying why not.
std::string enterWorkFolder(CommandLine& commandLine);

// What every entry point does first: the command line read, --help,
// --version, --list-ports and a refused line answered on standard output and error (the
// exit status returned: the program ends before anything is created or
// written), then the working folder entered (a folder that will not do is
// said and refused). Nothing returned: run with commandLine.
std::optional<int> startCommandLine(int argc, const char* const* argv, std::string_view program,
                                    CommandLine& commandLine,
                                    ProgramKind kind = ProgramKind::Window);

// Whether a display server is at hand (DISPLAY or WAYLAND_DISPLAY set).
bool displayAvailable();

} // namespace vel
