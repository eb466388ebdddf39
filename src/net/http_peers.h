#pragma once
// Which peers may use the local HTTP endpoint: a list of networks in CIDR
// form ("127.0.0.0/8 ::1"), IPv4 and IPv6, separated by blanks or commas. A
// peer outside every network is refused, whatever address the server is bound
// to, so binding to all interfaces does not by itself open the site's data to
// the network.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// Only the machine itself, the default.
inline constexpr const char* kLoopbackPeers = "127.0.0.0/8 ::1";

class PeerRule {
  public:
    // The rule of `text`; nothing when a word of it is not a network (the
    // caller says which and keeps the endpoint closed).
    static std::optional<PeerRule> parse(std::string_view text, std::string* bad = nullptr);

    // An address as the server reports its peer: dotted IPv4, IPv6, or IPv6
    // with an embedded IPv4 address (a dual-stack socket's "::ffff:a.b.c.d").
    bool allows(std::string_view address) const;

  private:
    struct Net {
        std::array<uint8_t, 16> addr{}; // IPv4 as IPv4-mapped IPv6
        int prefix = 0;                 // of the 128 bits
    };
    std::vector<Net> nets_;
};

} // namespace vel
