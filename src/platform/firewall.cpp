/*
 * Opens an inbound TCP port with whichever firewall tool is usable. plan picks the tool and
 * prepares its query and add commands; openInboundPort then checks the privilege, asks whether the
 * rule exists, and runs the add commands only if it does not. Every command goes through
 * runProgram, which starts it without a shell and collects its output and exit status. Each way
 * out sets an outcome and adds one line for the user.
 */
#include "platform/firewall.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace vel::platform {
namespace {

bool executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

bool hasNetAdmin() {
    if (::geteuid() == 0)
        return true;
    // Version 3 of the capability call fills two 32-bit words, hence the array of two. Process id
    // 0 means the caller itself.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_NET_ADMIN is 12, so this tests bit 12 of word 0. The effective set is the one the kernel
    // checks when an operation is attempted.
    return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

std::string portText(uint16_t port) {
    return std::to_string(port) + "/tcp";
}

// Makes text for messages only; runProgram gets the argument list itself, so the quoting here has
// no effect on what is run.
std::string joined(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) {
        if (!s.empty())
            s += ' ';
        const bool quote = a.find_first_of(" \"'") != std::string::npos;
        s += quote ? "\"" + a + "\"" : a;
    }
    return s;
}

// The last line of a tool's output, for a failure message.
std::string lastLine(const std::string& output) {
    // Trailing line ends go first, otherwise "a\nb\n" would give an empty string instead of "b".
    std::string s = output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    const auto at = s.rfind('\n');
    return at == std::string::npos ? s : s.substr(at + 1);
}

struct Plan {
    FirewallKind kind = FirewallKind::None;
    std::vector<std::string> query; // exit 0 (and `present` in its output) = rule exists
    std::string present;            // text the query's output must hold ("" = exit 0 alone)
    std::vector<std::vector<std::string>> add;
};

Plan plan(const FirewallTools& t, uint16_t port, const std::string& name) {
    Plan p;
    const std::string ports = portText(port);
    // Being installed is not enough for firewalld: its daemon must answer, or the next tool is
    // tried. This check runs even when the caller lacks privileges.
    if (executable(t.firewallCmd) && runProgram({t.firewallCmd, "--state"}).status == 0) {
        // firewalld keeps no rule names: the port itself is the rule.
        p.kind = FirewallKind::Firewalld;
        p.query = {t.firewallCmd, "--permanent", "--query-port=" + ports};
        // The order matters: --permanent changes only the stored configuration, and --reload then
        // brings it into force.
        p.add = {{t.firewallCmd, "--permanent", "--add-port=" + ports},
                 {t.firewallCmd, "--reload"}};
    } else if (executable(t.ufw)) {
        p.kind = FirewallKind::Ufw;
        p.query = {t.ufw, "show", "added"};
        p.present = "allow in " + ports + " comment '" + name + "'";
        p.add = {{t.ufw, "allow", "in", ports, "comment", name}};
    } else if (executable(t.nft)) {
        p.kind = FirewallKind::Nftables;
        p.query = {t.nft, "list", "chain", "inet", "filter", "input"};
        p.present = "tcp dport " + std::to_string(port) + " accept comment \"" + name + "\"";
        p.add = {{t.nft, "add", "rule", "inet", "filter", "input", "tcp", "dport",
                  std::to_string(port), "accept", "comment", name}};
    }
    return p;
}

} // namespace

FirewallTools FirewallTools::system() {
    FirewallTools t;
    // Only the privilege is worked out here; the tool paths keep the defaults of the type.
    t.privileged = hasNetAdmin();
    return t;
}

RunResult runProgram(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    RunResult r;
    if (args.empty())
        return r;
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child, which keeps just the copies
    // made as its standard output and error.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With empty input, a tool that asks a question reads end of file instead of waiting for an
    // answer.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next; while it stayed open, the read loop could not see end
    // of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (err != 0) {
        ::close(pipeFds[0]);
        r.output = std::string("cannot run ") + args[0];
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    bool timedOut = false;
    for (;;) {
        // The time left is worked out anew on each pass, so neither interruptions nor steady
        // output can extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{pipeFds[0], POLLIN, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            timedOut = n == 0;
            break;
        }
        const ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
        if (got <= 0)
            break;
        // Beyond the limit, output is still read but thrown away, so the child does not block on a
        // full pipe. The last append may overshoot, to at most 65535 + 4096 bytes.
        if (r.output.size() < 64 * 1024)
            r.output.append(buf, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    // The kill must come before waitpid, which would otherwise wait for a child that is still
    // running.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout or death by a signal gives -1, so callers that test for 0 treat both as failure.
    r.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

FirewallResult openInboundPort(const FirewallTools& tools, uint16_t port, const std::string& name) {
    FirewallResult result;
    const Plan p = plan(tools, port, name);
    result.kind = p.kind;
    if (p.kind == FirewallKind::None) {
        result.outcome = FirewallResult::Outcome::NoTool;
        result.lines.push_back(
            "Firewall: no firewalld, ufw or nftables found; allow inbound TCP port " +
            std::to_string(port) + " in your firewall if it has one");
        return result;
    }
    // The tool is already known here, so the message can give the exact commands, joined with "&&"
    // so that a later one runs only if the earlier succeeded.
    if (!tools.privileged) {
        result.outcome = FirewallResult::Outcome::NotAllowed;
        std::string how;
        for (const auto& cmd : p.add)
            how += (how.empty() ? "sudo " : " && sudo ") + joined(cmd);
        result.lines.push_back("Firewall: no right to change it; to open port " +
                               std::to_string(port) + " run: " + how);
        return result;
    }
    const RunResult q = runProgram(p.query);
    // For ufw and nftables, exit 0 only says that the listing worked; the rule's text must be in
    // it as well. A rule with another port or name does not match.
    if (q.status == 0 && (p.present.empty() || q.output.find(p.present) != std::string::npos)) {
        result.outcome = FirewallResult::Outcome::AlreadyPresent;
        result.lines.push_back("Firewall inbound rule present: TCP port " + std::to_string(port));
        return result;
    }
    if (p.kind == FirewallKind::Nftables && q.status != 0) {
        // No "inet filter" input chain: nftables filters nothing there, and a
        // rule in a table of our own could not override another table's drop.
        result.outcome = FirewallResult::Outcome::Failed;
        result.lines.push_back("Firewall: nftables has no inet filter input chain; allow inbound "
                               "TCP port " +
                               std::to_string(port) + " in your own rule set");
        return result;
    }
    // Stops at the first failure, so firewalld is not reloaded after a failed --add-port. Commands
    // that already succeeded are not undone.
    for (const auto& cmd : p.add) {
        const RunResult a = runProgram(cmd);
        if (a.status != 0) {
            result.outcome = FirewallResult::Outcome::Failed;
            result.lines.push_back("Firewall inbound rule add failed: " + joined(cmd) + ": " +
                                   lastLine(a.output));
            return result;
        }
    }
    result.outcome = FirewallResult::Outcome::Added;
    result.lines.push_back("Firewall inbound rule add OK");
    return result;
}

} // namespace vel::platform
