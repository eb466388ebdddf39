/*
 * Turns the program's arguments into a CommandLine, or into an answer to print and an exit code.
 * startCommandLine runs the stages in order: parse, answer, then enter the work folder. A result
 * of nullopt means the program should go on, and a number means it should exit with that code.
 * Parsing touches neither the streams nor the file system, so the printing and the change of
 * folder happen only once the whole line has been accepted. The ProgramKind passed along decides
 * which options are known and which help text is shown.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>
#include <sys/stat.h>

#include "base/logfiles.h"
#include "base/version.h"
#include "platform/paths.h"
#include "serial/port_listing.h"

namespace vel {
namespace {

// Several names may share one value: "help" and "h" are both Help, and each option meant for the
// window toolkit is Toolkit.
enum class Opt {
    Help,
    Version,
    ListPorts,
    Headless,
    Workdir,
    Device,
    Screenshot,
    ScreenshotAfter,
    Toolkit
};

struct OptionSpec {
    std::string_view name; // without dashes
    Opt opt;
    // When true, the value is the text after '=' or else the next argument. When false, a '=' in
    // the argument is refused.
    bool takesValue;
    bool windowOnly = false; // refused by the service, which has no window
};

// Our own options; with one dash or two.
constexpr OptionSpec kOptions[] = {
    {"help", Opt::Help, false},
    {"h", Opt::Help, false},
    {"version", Opt::Version, false},
    {"list-ports", Opt::ListPorts, false},
    {"headless", Opt::Headless, false},
    {"workdir", Opt::Workdir, true},
    {"device", Opt::Device, true},
    {"screenshot", Opt::Screenshot, true, true},
    {"screenshot-after", Opt::ScreenshotAfter, true, true},
    // The window toolkit reads these itself from the same command line.
    {"platform", Opt::Toolkit, true, true},
    {"platformtheme", Opt::Toolkit, true, true},
    {"style", Opt::Toolkit, true, true},
    {"stylesheet", Opt::Toolkit, true, true},
    {"display", Opt::Toolkit, true, true},
    {"geometry", Opt::Toolkit, true, true},
    {"qwindowgeometry", Opt::Toolkit, true, true},
    {"qwindowtitle", Opt::Toolkit, true, true},
    {"reverse", Opt::Toolkit, false, true},
};

// Names must match exactly, case included, and abbreviations are not found. A window-only option
// gives nullptr for the service, so the caller reports it as unknown just like a misspelt one.
const OptionSpec* findOption(std::string_view name, ProgramKind kind) {
    for (const OptionSpec& o : kOptions)
        if (o.name == name)
            return o.windowOnly && kind == ProgramKind::Service ? nullptr : &o;
    return nullptr;
}

std::string upper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The words the program has always taken; false for any other word.
bool takeWord(std::string_view arg, CommandLine& cl) {
    // Words are compared in upper case, so "debug" and "com=3" are taken too.
    const std::string word = upper(arg);
    if (word == "DEBUG") {
        cl.debugArg = true;
        return true;
    }
    // The number is read from the fifth character on, wherever "COM="
    // stands in the argument.
    if (word.find("COM=") != std::string::npos) {
        // "COM=" alone is accepted without setting a port, and so is text that atoi reads as 0;
        // comPortArg then keeps what it had. "com=3" stores 3.
        if (word.size() > 4) {
            const int n = std::atoi(word.c_str() + 4);
            if (n != 0)
                cl.comPortArg = n;
        }
        return true;
    }
    return false;
}

// Builds a fresh result, so the options gathered before the error are dropped.
ParsedCommandLine refuse(std::string message) {
    ParsedCommandLine p;
    p.action = ParsedCommandLine::Action::Error;
    p.error = std::move(message);
    return p;
}

// An empty path stays empty, so an option that was not given still reads as not given.
std::string absolute(const std::string& path, const std::string& from) {
    if (path.empty() || path.front() == '/')
        return path;
    return platform::joinPath(from, path);
}

} // namespace

// The first argument that is refused ends parsing with an Error result, so "--help --bogus" is an
// error even though help came first. When an option is repeated, the last value wins.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, ProgramKind kind) {
    ParsedCommandLine parsed;
    CommandLine& cl = parsed.options;
    cl.service = kind == ProgramKind::Service;
    bool help = false;
    bool version = false;
    bool listPorts = false;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An empty argument and a lone "-" go this way too, and takeWord refuses both.
        if (arg.size() < 2 || arg.front() != '-') {
            if (!takeWord(arg, cl))
                return refuse("unexpected argument '" + std::string(arg) + "'");
            continue;
        }
        // Strips one dash or two: "-h" gives "h" and "--workdir=/srv" gives "workdir=/srv". A bare
        // "--" is too short for the second case, so it leaves "-", which no option is called.
        std::string_view name = arg.substr(arg.size() > 2 && arg[1] == '-' ? 2 : 1);
        std::optional<std::string_view> inlineValue;
        // Splits at the first '=' only, so a value may itself contain '='.
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionSpec* spec = findOption(name, kind);
        if (spec == nullptr)
            return refuse("unknown option '" + std::string(arg) + "'");
        std::string value;
        // The next argument is consumed as the value whatever it looks like, a leading dash
        // included, and ++i keeps the loop from reading it again as a word or an option.
        if (spec->takesValue) {
            if (inlineValue)
                value = std::string(*inlineValue);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return refuse("option '" + std::string(arg) + "' needs a value");
            // Catches both "--device=" and an empty next argument. Toolkit values are let through
            // because nothing here uses them.
            if (value.empty() && spec->opt != Opt::Toolkit)
                return refuse("option '--" + std::string(spec->name) + "' needs a value");
        } else if (inlineValue) {
            return refuse("option '--" + std::string(spec->name) + "' takes no value");
        }
        switch (spec->opt) {
        case Opt::Help:
            help = true;
            break;
        case Opt::Version:
            version = true;
            break;
        case Opt::ListPorts:
            listPorts = true;
            break;
        case Opt::Headless:
            cl.headless = true;
            break;
        case Opt::Workdir:
            cl.workdir = value;
            break;
        case Opt::Device:
            cl.device = value;
            break;
        case Opt::Screenshot:
            cl.screenshot = value;
            break;
        case Opt::ScreenshotAfter: {
            // The whole text must be a number that fits an int and is not negative. "8s" stops
            // before the end, "+8" is not accepted by from_chars, and "-1" parses but fails the
            // last test.
            int secs = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), secs);
            if (ec != std::errc() || end != value.data() + value.size() || secs < 0)
                return refuse("option '--screenshot-after' needs a number of seconds, not '" +
                              value + "'");
            cl.screenshotAfter = secs;
            break;
        }
        // Nothing is stored. The entry exists so that the name is known and its value is skipped
        // rather than refused as an unexpected word.
        case Opt::Toolkit:
            break;
        }
    }
    // Asked for help or the version, the program does only that, whatever
    // else the line holds.
    if (help)
        parsed.action = ParsedCommandLine::Action::Help;
    else if (version)
        parsed.action = ParsedCommandLine::Action::Version;
    else if (listPorts)
        parsed.action = ParsedCommandLine::Action::ListPorts;
    return parsed;
}

namespace {

// Written by hand apart from kOptions, so a new option needs its line here, and in serviceUsage
// too if the service takes it.
std::string windowUsage(const std::string& p) {
    return "Usage: " + p +
           " [OPTION]... [DEBUG] [COM=n]\n"
           "Gateway server for a site of solar micro-inverters: reads the radio's\n"
           "serial stream, keeps the table of inverters, writes logs and reports.\n"
           "\n"
           "  --headless            run without windows (also when no display is set);\n"
           "                        a status line every 10 seconds on standard output\n"
           "  --workdir DIR         keep VEL.INI, Inverters.ini and the logs in DIR\n"
           "                        (an existing folder) instead of the current folder\n"
           "  --device PATH         the radio's serial device; wins over DEVICE in VEL.INI\n"
           "  --list-ports          list the serial devices (stable names, driver, the\n"
           "                        process holding each) and exit; opens none of them\n"
           "  --screenshot FILE     save an image of the main window, then close it\n"
           "  --screenshot-after SECS  when to take it (default 8)\n"
           "  -h, --help            show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "DEBUG and COM=n are accepted and change nothing.\n"
           "SIGTERM, SIGINT or closing the window saves the settings and ends " +
           p +
           ".\n"
           "Failures that need a user (a radio that cannot be opened, a folder that\n"
           "cannot be written) are said on standard error, in the status line and\n"
           "in the main window.\n";
}

std::string serviceUsage(const std::string& p) {
    return "Usage: " + p +
           " [OPTION]... [DEBUG] [COM=n]\n"
           "Gateway server for a site of solar micro-inverters, as a service without\n"
           "windows: reads the radio's serial stream, keeps the table of inverters,\n"
           "writes logs and reports, and prints a status line every 10 seconds.\n"
           "\n"
           "  --workdir DIR         keep VEL.INI, Inverters.ini and the logs in DIR\n"
           "                        (an existing folder) instead of the current folder\n"
           "  --device PATH         the radio's serial device; wins over DEVICE in VEL.INI\n"
           "  --list-ports          list the serial devices (stable names, driver, the\n"
           "                        process holding each) and exit; opens none of them\n"
           "  -h, --help            show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "The radio is the device set by DEVICE (or PORT) in section [USB] of\n"
           "VEL.INI, or by --device; " +
           p +
           " never looks for one on its own.\n"
           "DEBUG and COM=n are accepted and change nothing.\n"
           "SIGTERM or SIGINT saves the settings and ends " +
           p +
           ".\n"
           "Failures that need a user (a radio that cannot be opened, a folder that\n"
           "cannot be written) are said on standard error and in the status line.\n";
}

} // namespace

std::string usageText(std::string_view program, ProgramKind kind) {
    const std::string p(program);
    return kind == ProgramKind::Service ? serviceUsage(p) : windowUsage(p);
}

std::string versionText() {
    return std::string(kProgramWord) + " " + kProgramVersion + "\n";
}

// Only an error goes to err; the texts a user asked for go to out and return 0, so they can be
// piped.
std::optional<int> answerCommandLine(const ParsedCommandLine& parsed, std::string_view program,
                                     std::ostream& out, std::ostream& err, ProgramKind kind) {
    switch (parsed.action) {
    case ParsedCommandLine::Action::Run:
        return std::nullopt;
    case ParsedCommandLine::Action::Help:
        out << usageText(program, kind) << std::flush;
        return 0;
    case ParsedCommandLine::Action::Version:
        out << versionText() << std::flush;
        return 0;
    case ParsedCommandLine::Action::ListPorts:
        // An effective user id of 0 means the program runs as root.
        out << listSerialPorts(platform::SerialPortDirectory(), ::geteuid() == 0) << std::flush;
        return 0;
    case ParsedCommandLine::Action::Error:
        err << program << ": " << parsed.error << "\n"
            << "Try '" << program << " --help' for more information." << std::endl;
        return kUsageExitCode;
    }
    // Every case above returns, so this is reached only by an action value that has no case.
    return kUsageExitCode;
}

// Returns an empty string on success and otherwise the reason. Without a work folder nothing
// changes, and relative paths keep their meaning because the current folder stays the same.
std::string enterWorkFolder(CommandLine& cl) {
    if (cl.workdir.empty())
        return {};
    // Relative paths must be resolved before chdir, since they were typed relative to the starting
    // folder. Started in /home/site with "--workdir /srv --screenshot a.png", the image belongs in
    // /home/site, not in /srv.
    const std::string start = platform::workingFolder();
    cl.device = absolute(cl.device, start);
    cl.screenshot = absolute(cl.screenshot, start);
    struct stat st {};
    if (::stat(cl.workdir.c_str(), &st) != 0)
        return "--workdir " + cl.workdir + ": " + std::strerror(errno);
    // stat follows symbolic links, so a link to a folder passes.
    if (!S_ISDIR(st.st_mode))
        return "--workdir " + cl.workdir + ": not a folder";
    // Can still fail after the checks above, for example when the user has no search permission on
    // the folder.
    if (::chdir(cl.workdir.c_str()) != 0)
        return "--workdir " + cl.workdir + ": " + std::strerror(errno);
    // Read back after the move: a relative name such as "logs" would from now on be looked up
    // inside that very folder.
    cl.workdir = platform::workingFolder();
    return {};
}

// commandLine is left untouched when there is an answer to give, and is filled in before the
// folder is entered. The change of folder affects the whole process, so code that depends on the
// current folder should run after this.
std::optional<int> startCommandLine(int argc, const char* const* argv, std::string_view program,
                                    CommandLine& commandLine, ProgramKind kind) {
    const ParsedCommandLine parsed = parseCommandLine(argc, argv, kind);
    if (const auto code = answerCommandLine(parsed, program, std::cout, std::cerr, kind))
        return code;
    commandLine = parsed.options;
    if (const std::string why = enterWorkFolder(commandLine); !why.empty()) {
        std::cerr << program << ": " << why << std::endl;
        return kUsageExitCode;
    }
    // Done only after enterWorkFolder has succeeded, so the folder handed on is the one read back
    // after the move.
    if (!commandLine.workdir.empty())
        setWorkFolder(commandLine.workdir);
    return std::nullopt;
}

// Looks only at the environment and does not try to connect. A variable that is set but empty
// counts as not set.
bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace vel
