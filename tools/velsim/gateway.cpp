/*
 * Carries radio lines to a TCP peer and answers the commands that come back. put() rewrites a line
 * and sends it; wait() reconnects when needed, reads what arrived, shows the raw bytes to the host
 * input and passes them through the frame decoder to the answering object, whose replies leave by
 * the same socket. fd_ is the shared state: -1 means unconnected, and each failure path returns it
 * there. put() has no clock, so a failed send times its retry from the moment the last wait()
 * stored.
 */
#include "gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/base64.h"

namespace velsim {
namespace {

constexpr double kRetrySeconds = 1.0;
constexpr int kConnectWaitMs = 5000;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

// host is already overwritten when a later check fails, while port is set only on success. A host
// name is refused, since inet_pton takes numeric addresses only.
bool parseHostPort(const std::string& text, std::string& host, uint16_t& port,
                   bool portZeroAllowed) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = text.substr(0, colon);
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1)
        return false;
    char* end = nullptr;
    const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (end == text.c_str() + colon + 1 || *end != '\0' || p < (portZeroAllowed ? 0 : 1) ||
        p > 65535)
        return false;
    port = static_cast<uint16_t>(p);
    return true;
}

// With xx as the CRC digits, "WS=QUJDxx,S=12" becomes "WS=QUJD", and "WZ=QUJDxx,S=12" becomes
// "WZ=QUJD,S=12xx".
std::string gatewayLine(const Bytes& chunk) {
    // A radio text line: prefix, base64, CRC, optional ",S=<serial>", CR.
    if (chunk.size() < 6 || chunk.back() != '\r')
        return {};
    const std::string line(chunk.begin(), chunk.end() - 1);
    const bool ws = line.compare(0, 3, "WS=") == 0;
    const bool wz = line.compare(0, 3, "WZ=") == 0;
    if (!ws && !wz)
        return {};
    const auto suffixAt = line.find(",S=");
    const std::string head = line.substr(0, suffixAt);
    // Three prefix characters and two CRC digits are the least that the cuts below can work on.
    if (head.size() < 5)
        return {};
    const std::string crc = head.substr(head.size() - 2);
    const std::string body = head.substr(0, head.size() - 2);
    if (ws)
        return body + "\r";
    const std::string suffix = suffixAt == std::string::npos ? "" : line.substr(suffixAt);
    return body + suffix + crc + "\r";
}

bool GatewayFrames::unframe(const std::string& f, std::string& line) {
    // Two length digits, then n + 10 characters, then two CRC digits.
    if (f.size() < 2 + 10 + 2 || !isHex(f[0]) || !isHex(f[1]))
        return false;
    // n includes the ten fixed characters: a 4-character line has n = 14, length digits "0E" and
    // 18 characters in all.
    const std::size_t n = static_cast<std::size_t>(vel::hexPairToByte(f[0], f[1]));
    if (f.size() != 2 + n + 2 || n < 10 || f.compare(2, 10, "0000000001") != 0)
        return false;
    // The CRC covers the fixed characters and the line, but not the length digits.
    const std::string checked = f.substr(2, n);
    const uint8_t crc = vel::crc8(checked.data(), static_cast<int16_t>(checked.size()));
    if (vel::hexPairToByte(f[2 + n], f[3 + n]) != crc)
        return false;
    line = checked.substr(10);
    return true;
}

GatewayTransport::GatewayTransport(std::string host, uint16_t port, std::string from,
                                   const Site& site)
    : host_(std::move(host)), port_(port), from_(std::move(from)), answers_(site) {}

GatewayTransport::~GatewayTransport() {
    unplug();
}

// Drops any earlier connection first, so no descriptor is leaked; a failure leaves fd_ at -1 and
// the reason in error.
bool GatewayTransport::connectNow(std::string& error) {
    unplug();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (!from_.empty()) {
        // Several gateways on one machine each take an address of their own.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from_.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            error = "cannot use source address " + from_ + ": " + std::strerror(errno);
            unplug();
            return false;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    ::inet_pton(AF_INET, host_.c_str(), &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        // The text is built before unplug(), because close() may change errno.
        error = "connect " + host_ + ":" + std::to_string(port_) + ": " + std::strerror(errno);
        unplug();
        return false;
    }
    // Lines are short; without this, Nagle's algorithm could hold one back until earlier data is
    // acknowledged.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

bool GatewayTransport::plugIn(std::string& error) {
    // VEL may still be starting: keep trying for a while.
    for (int waited = 0;; waited += 100) {
        // Tries at 0, 100, ... 5000 ms of counted sleep, 51 in all; time spent inside connect() is
        // not counted. error keeps the last failure.
        if (connectNow(error))
            return true;
        if (waited >= kConnectWaitMs)
            return false;
        ::usleep(100 * 1000);
    }
}

void GatewayTransport::unplug() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool GatewayTransport::sendAll(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // send() may take only part of the bytes, so at marks where to go on. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            unplug();
            retryAt_ = lastNow_ + kRetrySeconds;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

bool GatewayTransport::put(const Bytes& chunk) {
    const std::string line = gatewayLine(chunk);
    if (line.empty())
        return false; // not carried: frames and noise
    if (fd_ < 0)
        return false;
    if (!sendAll(line))
        return false;
    ++linesSent_;
    return true;
}

void GatewayTransport::wait(double seconds, HostInput& input, double now) {
    lastNow_ = now;
    if (fd_ < 0) {
        std::string error;
        // A connection made here goes straight on to the poll below; a failed one postpones the
        // next try.
        if (now >= retryAt_ && !connectNow(error))
            retryAt_ = now + kRetrySeconds;
        if (fd_ < 0) {
            ::usleep(
                static_cast<useconds_t>(std::max(0.0, std::min(seconds, kRetrySeconds)) * 1e6));
            return;
        }
    }
    pollfd pfd{fd_, POLLIN, 0};
    const int ms = static_cast<int>(std::max(0.0, seconds) * 1000);
    // A timeout and an interrupted poll are treated alike: this turn has no input.
    if (::poll(&pfd, 1, ms) <= 0)
        return;
    uint8_t buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        // VEL closed the connection (a restart, or another gateway from this
        // address took its place): connect again after a pause.
        unplug();
        retryAt_ = now + kRetrySeconds;
        return;
    }
    input.feed(buf, static_cast<size_t>(n), now);
    frames_.feed(buf, static_cast<std::size_t>(n), [&](const std::string& line) {
        // Counts each well-formed command, including those that get no reply.
        ++commands_;
        const Bytes reply = answers_.answer(line);
        if (reply.empty())
            return;
        // A reply in the gateway's form: "WS=" and base64, no CRC.
        vel::TBase64 b;
        b.encode(reply.data(), static_cast<uint32_t>(reply.size()));
        sendAll(std::string("WS=") + b.text + "\r");
    });
}

} // namespace velsim
