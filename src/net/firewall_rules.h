#pragma once
// VEL's firewall rule: inbound TCP on the listening port, for the IP site
// gateways, added only when missing and only with the right to do so.
#include <cstdint>

#include "base/debug.h"
#include "platform/firewall.h"

namespace vel {

inline constexpr const char* kFirewallRuleName = "VEL SOLAR APP";

// 0 when the rule is in place (added now or already there); 1 otherwise.
// Every outcome is written to out as one or more lines.
int addFirewallRules(LineSink* out, uint16_t port,
                     const platform::FirewallTools& tools = platform::FirewallTools::system());

} // namespace vel
