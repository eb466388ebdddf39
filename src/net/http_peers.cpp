/*
 * Parses a list of networks into 16-byte addresses with prefix lengths and matches peer addresses
 * against them. IPv4 is stored in its IPv4-mapped IPv6 form, so one comparison serves both
 * families. PeerRule::parse() accepts the list as a whole or not at all, and allows() needs just
 * one matching network.
 */
#include "net/http_peers.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace vel {
namespace {

// Parses an address into 16 bytes, IPv4 as ::ffff:a.b.c.d; `v4` says which.
bool parseAddress(std::string_view text, std::array<uint8_t, 16>& out, bool& v4) {
    // inet_pton needs a terminated string and a string_view has none, so the text must fit the
    // buffer with its NUL.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return false;
    char buf[INET6_ADDRSTRLEN] = {};
    std::memcpy(buf, text.data(), text.size());
    in_addr a4{};
    if (::inet_pton(AF_INET, buf, &a4) == 1) {
        out = {};
        out[10] = 0xff;
        out[11] = 0xff;
        std::memcpy(&out[12], &a4, 4);
        v4 = true;
        return true;
    }
    in6_addr a6{};
    if (::inet_pton(AF_INET6, buf, &a6) == 1) {
        std::memcpy(out.data(), &a6, 16);
        v4 = false;
        return true;
    }
    return false;
}

bool samePrefix(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits) {
    int i = 0;
    for (; bits >= 8; bits -= 8, ++i)
        if (a[std::size_t(i)] != b[std::size_t(i)])
            return false;
    // With 128 bits i is now 16, one past the arrays, so this return must come before the last
    // comparison.
    if (bits == 0)
        return true;
    // For 4 bits left, 0xff << 4 cut to a byte is 0xf0: only the upper half is compared.
    const auto mask = static_cast<uint8_t>(0xff << (8 - bits));
    return (a[std::size_t(i)] & mask) == (b[std::size_t(i)] & mask);
}

} // namespace

std::optional<PeerRule> PeerRule::parse(std::string_view text, std::string* bad) {
    PeerRule rule;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == ',' || text[pos] == '\t'))
            ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != ' ' && text[pos] != ',' && text[pos] != '\t')
            ++pos;
        const std::string_view word = text.substr(start, pos - start);
        // Separators at the end of the text leave an empty word, which is no error.
        if (word.empty())
            continue;
        const std::size_t slash = word.find('/');
        Net net;
        bool v4 = false;
        bool ok = parseAddress(word.substr(0, slash), net.addr, v4);
        int prefix = v4 ? 32 : 128;
        if (ok && slash != std::string_view::npos) {
            const std::string_view p = word.substr(slash + 1);
            const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), prefix);
            // The whole of the text after the slash must be a number in range: "/", "/8x", "/-1"
            // and "/33" on an IPv4 address all fail.
            ok = ec == std::errc() && end == p.data() + p.size() && !p.empty() && prefix >= 0 &&
                 prefix <= (v4 ? 32 : 128);
        }
        if (!ok) {
            if (bad)
                *bad = std::string(word);
            return std::nullopt;
        }
        net.prefix = v4 ? prefix + 96 : prefix;
        rule.nets_.push_back(net);
    }
    // A text without any word gives a rule with no networks, which refuses every peer.
    return rule;
}

bool PeerRule::allows(std::string_view address) const {
    std::array<uint8_t, 16> a{};
    bool v4 = false;
    if (!parseAddress(address, a, v4))
        return false;
    for (const Net& n : nets_)
        if (samePrefix(a, n.addr, n.prefix))
            return true;
    return false;
}

} // namespace vel
