#pragma once
// The system's firewall, for opening VEL's listening port to the site
// gateways. The first tool present is used: firewalld (firewall-cmd, while
// its daemon runs), ufw, or nftables (nft, into an existing "inet filter"
// input chain). Each is run with an argument vector, never through a shell,
// and only with the right to change the firewall (root or CAP_NET_ADMIN);
// otherwise nothing is run and the caller is told the command that would
// open the port.
//
// A rule is added only when none for that port (and, where the tool keeps
// names, that name) exists, so repeated starts and clicks add nothing more.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vel::platform {

// One program run: its exit status (-1 when it could not be started or was
// stopped for taking too long) and what it wrote to stdout and stderr.
struct RunResult {
    int status = -1;
    std::string output;
};
RunResult runProgram(const std::vector<std::string>& argv,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

enum class FirewallKind { None, Firewalld, Ufw, Nftables };

struct FirewallTools {
    // Paths of the tools; one that is not an executable file counts as absent.
    std::string firewallCmd = "/usr/bin/firewall-cmd";
    std::string ufw = "/usr/sbin/ufw";
    std::string nft = "/usr/sbin/nft";
    // Whether this process may change the firewall (tests say).
    bool privileged = false;
    static FirewallTools system(); // the usual paths and this process's rights
};

struct FirewallResult {
    enum class Outcome { Added, AlreadyPresent, NoTool, NotAllowed, Failed };
    Outcome outcome = Outcome::NoTool;
    FirewallKind kind = FirewallKind::None;
    std::vector<std::string> lines; // what to tell the user, one line each
};

// Opens TCP `port` inbound under the rule name `name`.
FirewallResult openInboundPort(const FirewallTools& tools, uint16_t port, const std::string& name);

} // namespace vel::platform
