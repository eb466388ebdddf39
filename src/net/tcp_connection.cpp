#include "net/tcp_connection.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "net/tcp.h"

namespace vel {
namespace {

// A peer that vanished without closing (power cut, cable pulled) is noticed
// within a minute: keep-alive probes after 20 s of silence, every 10 s,
// three unanswered end it; unacknowledged data gives up after 60 s.
constexpr int kKeepIdleSecs = 20;
constexpr int kKeepIntervalSecs = 10;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 60000;

void setSocketOptions(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSecs, sizeof kKeepIdleSecs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSecs, sizeof kKeepIntervalSecs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
    // Commands and forwarded lines are small and wanted at once.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

// ---- Transmit ---------------------------------------------------------------

bool TcpTxThread::start() {
    return thread_.start("vel-tcp-tx", [this] { run(); });
}

void TcpTxThread::stop() {
    stop_ = true;
    connection_.txq_.wake();
}

void TcpTxThread::run() {
    while (!stop_) {
        if (!connection_.txq_.getWait(&event_, stop_))
            continue; // woken: look at the stop flag again
        const std::size_t n = std::min<std::size_t>(event_.length, TcpEvent::kMaxData);
        if (!sendAll(event_.data, n)) {
            // The receive side sees the shut-down and ends the connection.
            connection_.shutdownSocket();
            return;
        }
    }
}

bool TcpTxThread::sendAll(const uint8_t* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL: a peer that has gone must not end the program.
        const ssize_t r = ::send(connection_.fd_, data + sent, length - sent, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            connection_.engine_.lastError_ = errno;
            ++connection_.engine_.sendErrors_;
            return false;
        }
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

// ---- Connection and receive -------------------------------------------------

TcpRxThread::TcpRxThread(TCP& engine, int fd, const sockaddr_in& peer, uint16_t conId,
                         bool outbound)
    : engine_(engine), fd_(fd), conId_(conId), outbound_(outbound),
      peerAddress_(ntohl(peer.sin_addr.s_addr)), created_(timepoint::now()),
      txq_(TCP::kTxQueueSlots, sizeof(TcpEvent)), tx_(*this) {
    setSocketOptions(fd_);
    const uint32_t a = peerAddress_;
    name_ = strf("%03u.%03u.%03u.%03u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    if (engine_.port_ != 0)
        name_ += strf(":%u", unsigned(engine_.port_));
}

TcpRxThread::~TcpRxThread() {
    shutdownSocket();
    join();
    ::close(fd_);
}

bool TcpRxThread::start() {
    if (!tx_.start())
        return false;
    if (!thread_.start("vel-tcp-rx", [this] { run(); })) {
        tx_.stop();
        tx_.join();
        return false;
    }
    return true;
}

void TcpRxThread::shutdownSocket() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

void TcpRxThread::join() {
    tx_.stop();
    thread_.join();
    tx_.join();
}

bool TcpRxThread::deliver(const uint8_t* data, std::size_t n) {
    // Cut into events of at most the engine's packet size, in order; all of
    // one block go in together, once there is room for them. Until then this
    // thread reads nothing more and the kernel holds the rest: nothing is
    // lost however long the main thread is busy.
    const std::size_t chunk = static_cast<std::size_t>(engine_.maxPacket_);
    std::size_t count = 0;
    for (std::size_t at = 0; at < n; at += chunk) {
        TcpEvent& e = events_[count++];
        e.peer = peerAddress_;
        e.kind = kTcpData;
        e.conId = conId_;
        e.length = static_cast<uint16_t>(std::min(chunk, n - at));
        std::memcpy(e.data, data + at, e.length);
    }
    return engine_.queueEvents(events_, count);
}

void TcpRxThread::run() {
    engine_.logConn(*this, "Connect");
    engine_.queueControl(kTcpConnected, conId_, peerAddress_);
    while (!stop_) {
        const ssize_t r = ::recv(fd_, buf_, sizeof buf_, 0);
        if (r == 0)
            break; // the peer closed
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (!stop_) {
                engine_.lastError_ = errno;
                engine_.queueControl(kTcpError, conId_, peerAddress_);
            }
            break;
        }
        if (!deliver(buf_, static_cast<std::size_t>(r)))
            break; // the engine is closing
    }
    // Stop sending; a transmit thread blocked on a dead peer wakes up.
    shutdownSocket();
    tx_.stop();
    tx_.join();
    engine_.logConn(*this, "Disconnect");
    engine_.queueControl(kTcpDisconnected, conId_, peerAddress_);
    if (outbound_)
        engine_.estDropped();
    engine_.retire(this);
    finished_ = true;
}

} // namespace vel
