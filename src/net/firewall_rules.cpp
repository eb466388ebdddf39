/*
 * Asks the platform layer to open the port, passes its lines to the sink if one is given, and
 * reduces the outcome to 0 or 1.
 */
#include "net/firewall_rules.h"

namespace vel {

int addFirewallRules(LineSink* out, uint16_t port, const platform::FirewallTools& tools) {
    const platform::FirewallResult r = platform::openInboundPort(tools, port, kFirewallRuleName);
    if (out) {
        for (const std::string& line : r.lines)
            out->writeLine(line);
    }
    using Outcome = platform::FirewallResult::Outcome;
    return r.outcome == Outcome::Added || r.outcome == Outcome::AlreadyPresent ? 0 : 1;
}

} // namespace vel
