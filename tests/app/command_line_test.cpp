/*
 * Checks how program arguments become an action plus options, what is printed in answer, and how
 * the work folder is entered. The first four tests run tables of argument lists through the parser
 * and compare the result with the expected row, so a new case usually needs only a new row. The
 * answer test passes the parsed result on to the step that prints and picks the exit status. The
 * last test works on a real scratch folder and moves the whole test process into it, so it must
 * return to the starting folder at its end.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

using Action = vel::ParsedCommandLine::Action;

// Puts a program name at index 0, where argv has it, so the rows hold only the real arguments. The
// list is taken by value, so the insertion leaves the caller's row unchanged for the failure
// message.
vel::ParsedCommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vel");
    return vel::parseCommandLine(static_cast<int>(args.size()), args.data());
}

// Labels a failed check with its arguments, since every row of a table fails at the same source
// line.
std::string joined(const std::vector<const char*>& args) {
    std::string s;
    for (const char* a : args)
        s += std::string(a) + " ";
    return s;
}

TEST(CommandLine, WordsInAnyCaseOptionValuesAsGiven) {
    struct Case {
        std::vector<const char*> args;
        bool debug;
        int com;
        bool headless;
        std::string device;
        std::string workdir;
    };
    // An option's value is not searched for words: "/dev/Radio-COM=3" stays a device path and
    // leaves the port number at 0, and "/tmp/Debug" does not switch debug on.
    const std::vector<Case> cases = {
        {{}, false, 0, false, "", ""},
        {{"debug", "com=7"}, true, 7, false, "", ""},
        {{"Com=0"}, false, 0, false, "", ""},
        {{"XCOM=5"}, false, 0, false, "", ""}, // read from the fifth character: "=5"
        {{"--headless", "--device", "/dev/Radio-COM=3"}, false, 0, true, "/dev/Radio-COM=3", ""},
        {{"--device=/tmp/Debug"}, false, 0, false, "/tmp/Debug", ""},
        {{"--device", "/a", "--device", "/b"}, false, 0, false, "/b", ""}, // the last one
        {{"--workdir", "/srv/Vel", "DEBUG"}, true, 0, false, "", "/srv/Vel"},
        {{"--workdir=rel", "-headless"}, false, 0, true, "", "rel"},
        // The window toolkit's own options are let through.
        {{"-platform", "offscreen", "-reverse", "--style=Fusion"}, false, 0, false, "", ""},
    };
    for (const Case& c : cases) {
        const vel::ParsedCommandLine p = parse(c.args);
        // Ends the test at the first row that is not accepted, as comparing the options of a
        // refused line would only add misleading failures.
        ASSERT_EQ(p.action, Action::Run) << joined(c.args) << p.error;
        const vel::CommandLine& cl = p.options;
        EXPECT_EQ(cl.debugArg, c.debug) << joined(c.args);
        EXPECT_EQ(cl.comPortArg, c.com) << joined(c.args);
        EXPECT_EQ(cl.headless, c.headless) << joined(c.args);
        EXPECT_EQ(cl.device, c.device) << joined(c.args);
        EXPECT_EQ(cl.workdir, c.workdir) << joined(c.args);
    }
    const vel::ParsedCommandLine shot =
        parse({"--screenshot", "Shot.PNG", "--screenshot-after", "3"});
    EXPECT_EQ(shot.options.screenshot, "Shot.PNG");
    EXPECT_EQ(shot.options.screenshotAfter, 3);
}

TEST(CommandLine, HelpVersionAndRefusals) {
    struct Case {
        std::vector<const char*> args;
        Action action;
        std::string error;
    };
    // Order and precedence matter here: an unknown option wins over a later --help, while --help
    // wins over an earlier --version. A shortened name such as "--head" is refused rather than
    // completed, and "-3" is taken as the value of --screenshot-after and then refused as a
    // number, not reported as an unknown option.
    const std::vector<Case> cases = {
        {{"--help"}, Action::Help, ""},
        {{"-h"}, Action::Help, ""},
        {{"--bogus", "--help"}, Action::Error, "unknown option '--bogus'"},
        {{"--headless", "--version"}, Action::Version, ""},
        {{"--version", "--help"}, Action::Help, ""},
        {{"--bogus"}, Action::Error, "unknown option '--bogus'"},
        {{"-x"}, Action::Error, "unknown option '-x'"},
        {{"--head"}, Action::Error, "unknown option '--head'"},
        {{"--device"}, Action::Error, "option '--device' needs a value"},
        {{"--workdir="}, Action::Error, "option '--workdir' needs a value"},
        {{"--headless=1"}, Action::Error, "option '--headless' takes no value"},
        {{"--screenshot-after", "soon"},
         Action::Error,
         "option '--screenshot-after' needs a number of seconds, not 'soon'"},
        {{"--screenshot-after", "-3"},
         Action::Error,
         "option '--screenshot-after' needs a number of seconds, not '-3'"},
        {{"headless"}, Action::Error, "unexpected argument 'headless'"},
    };
    for (const Case& c : cases) {
        const vel::ParsedCommandLine p = parse(c.args);
        EXPECT_EQ(p.action, c.action) << joined(c.args);
        EXPECT_EQ(p.error, c.error) << joined(c.args);
    }
}

TEST(CommandLine, AnswersOnTheRightStreamWithTheRightStatus) {
    struct Case {
        std::vector<const char*> args;
        // Empty when there is nothing to answer and the program should go on to run; otherwise the
        // exit status, 0 for an answered request and 2 for a refused line.
        std::optional<int> code;
        std::string outStart;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: vel [OPTION]... [DEBUG] [COM=n]\n", ""},
        {{"--version"}, 0, "VEL 2.59.1\n", ""},
        {{"--bogus"},
         2,
         "",
         "vel: unknown option '--bogus'\nTry 'vel --help' for more information.\n"},
        {{"--headless"}, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(vel::answerCommandLine(parse(c.args), "vel", out, err), c.code) << joined(c.args);
        // Only the beginning is compared, so the rest of the help text can change without breaking
        // this test.
        EXPECT_EQ(out.str().substr(0, c.outStart.size()), c.outStart) << joined(c.args);
        // An empty expected start would match any output, so this separately demands that nothing
        // was printed when nothing is expected.
        EXPECT_EQ(c.outStart.empty(), out.str().empty()) << joined(c.args);
        EXPECT_EQ(err.str(), c.err) << joined(c.args);
    }
}

// The service takes only what it does: no window options (the toolkit's
// included), --headless let through; both programs list the ports, which
// wins over running but not over --help.
TEST(CommandLine, ServiceOptionsAndThePortListing) {
    struct Case {
        std::vector<const char*> args;
        vel::ProgramKind kind;
        Action action;
        std::string error;
    };
    using K = vel::ProgramKind;
    const std::vector<Case> cases = {
        {{"--screenshot", "a.png"}, K::Service, Action::Error, "unknown option '--screenshot'"},
        {{"--screenshot-after=3"},
         K::Service,
         Action::Error,
         "unknown option '--screenshot-after=3'"},
        {{"-platform", "offscreen"}, K::Service, Action::Error, "unknown option '-platform'"},
        {{"--headless", "--device", "/dev/vel-radio"}, K::Service, Action::Run, ""},
        {{"--list-ports"}, K::Service, Action::ListPorts, ""},
        {{"--list-ports"}, K::Window, Action::ListPorts, ""},
        {{"--list-ports", "--help"}, K::Service, Action::Help, ""},
        {{"--list-ports=yes"}, K::Window, Action::Error, "option '--list-ports' takes no value"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "veld");
        const vel::ParsedCommandLine p =
            vel::parseCommandLine(static_cast<int>(args.size()), args.data(), c.kind);
        EXPECT_EQ(p.action, c.action) << joined(c.args);
        EXPECT_EQ(p.error, c.error) << joined(c.args);
        // The service flag has to follow the program kind for help and port listing too, not just
        // for a normal run.
        if (p.action != Action::Error)
            EXPECT_EQ(p.options.service, c.kind == K::Service) << joined(c.args);
    }

    const std::string service = vel::usageText("veld", K::Service);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check.
    EXPECT_EQ(service.rfind("Usage: veld [OPTION]... [DEBUG] [COM=n]\n", 0), 0u);
    // --headless is accepted by the service, as the table above shows, yet must not be advertised
    // in its help.
    for (const char* absent : {"--screenshot", "--headless", "main window"})
        EXPECT_EQ(service.find(absent), std::string::npos) << absent;
    for (const char* present : {"--workdir", "--device", "--list-ports", "DEVICE"})
        EXPECT_NE(service.find(present), std::string::npos) << present;
    // Without a kind argument the text is the window program's, which does offer --screenshot.
    EXPECT_NE(vel::usageText("vel").find("--screenshot"), std::string::npos);
}

// --workdir moves the program into DIR; file names given relative to the
// starting folder still name the same files afterwards.
TEST(CommandLine, WorkFolder) {
    namespace fs = std::filesystem;
    const fs::path start = fs::current_path();
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path scratch =
        fs::temp_directory_path() / ("vel-workdir-" + std::to_string(getpid()));
    fs::create_directories(scratch / "work");
    fs::current_path(scratch);

    vel::CommandLine cl;
    cl.workdir = "work";
    cl.device = "radio";
    cl.screenshot = "/tmp/shot.png";
    // An empty string means success; a failure comes back as the message to show.
    EXPECT_EQ(vel::enterWorkFolder(cl), "");
    EXPECT_EQ(fs::current_path(), scratch / "work");
    EXPECT_EQ(cl.workdir, (scratch / "work").string());
    // "radio" was given relative to the scratch folder, so it must resolve there and not under
    // "work"; the absolute screenshot path below stays as it was.
    EXPECT_EQ(cl.device, (scratch / "radio").string());
    EXPECT_EQ(cl.screenshot, "/tmp/shot.png");

    vel::CommandLine missing;
    missing.workdir = (scratch / "none").string();
    EXPECT_EQ(vel::enterWorkFolder(missing),
              "--workdir " + missing.workdir + ": No such file or directory");
    std::FILE* f = std::fopen((scratch / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    vel::CommandLine file;
    file.workdir = (scratch / "file").string();
    EXPECT_EQ(vel::enterWorkFolder(file), "--workdir " + file.workdir + ": not a folder");
    // Neither refused folder may move the process: it is still where the first, successful call
    // put it.
    EXPECT_EQ(fs::current_path(), scratch / "work");

    // The current folder belongs to the whole process, so it is put back before the scratch tree
    // is deleted; otherwise later tests would start in a folder that no longer exists.
    fs::current_path(start);
    fs::remove_all(scratch);
}

} // namespace
