// The engine's own threads: accepting inbound connections, and keeping the
// outbound one connected.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/debug.h"
#include "net/tcp.h"
#include "net/tcp_connection.h"

namespace vel {
namespace {
// The accept thread looks at the closing flag and tidies ended connections
// at least this often, even when no one connects.
constexpr int kAcceptPollMs = 1000;
constexpr std::chrono::milliseconds kAcceptRetry{100};
} // namespace

void TCP::acceptLoop() {
    while (!closing_ && listening_) {
        reapFinished();
        pollfd pfd{listenFd_, POLLIN, 0};
        const int n = ::poll(&pfd, 1, kAcceptPollMs);
        if (closing_)
            return;
        if (n <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (closing_)
                return;
            lastError_ = errno;
            // Out of descriptors, or a connection that died in the backlog:
            // wait a little instead of spinning on the same failure.
            std::unique_lock lock(mutex_);
            estCv_.wait_for(lock, kAcceptRetry, [this] { return closing_.load(); });
            continue;
        }
        std::lock_guard lock(mutex_);
        if (closing_) {
            ::close(fd);
            return;
        }
        // One connection per client address: the new one replaces the old.
        const uint32_t address = ntohl(peer.sin_addr.s_addr);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->peerAddress() == address) {
                (*it)->shutdownSocket();
                ended_.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        auto connection = std::make_unique<TcpRxThread>(*this, fd, peer, takeConId(), false);
        TcpRxThread* c = connection.get();
        addConnection(std::move(connection));
        if (!c->start()) {
            // No thread for it: drop the connection (its socket closes).
            auto it = std::find_if(connections_.begin(), connections_.end(),
                                   [&](const auto& x) { return x.get() == c; });
            connections_.erase(it);
        }
    }
}

void TCP::estLoop() {
    std::chrono::milliseconds retry = timing_.firstRetry;
    std::unique_lock lock(mutex_);
    while (!closing_ && outbound_) {
        if (estState_ != 1) {
            estCv_.wait(lock, [this] { return closing_ || !outbound_ || estState_ == 1; });
            continue;
        }
        lock.unlock();
        reapFinished();
        lock.lock();
        if (closing_)
            break;
        if (connectOnce(lock)) {
            retry = timing_.firstRetry;
            continue;
        }
        // A refused or unanswered connect is tried again after a pause that
        // doubles up to a minute: never a busy loop, never a flood.
        estCv_.wait_for(lock, retry, [this] { return closing_ || !outbound_; });
        retry = std::min(retry * 2, timing_.maxRetry);
    }
}

bool TCP::connectOnce(std::unique_lock<std::mutex>& lock) {
    ++connectAttempts_;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(destAddress_);
    estFd_ = fd; // close() shuts it down to end a connect in progress
    const auto timeout = timing_.connectTimeout;
    lock.unlock();

    int error = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            const int n = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
            if (n == 0) {
                error = ETIMEDOUT;
            } else if (n < 0) {
                error = errno;
            } else {
                socklen_t len = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            }
        }
    }

    lock.lock();
    estFd_ = -1;
    if (error != 0 || closing_) {
        lastError_ = error != 0 ? error : ECANCELED;
        ::close(fd);
        return false;
    }
    // The connection's threads use blocking calls.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    estOk(fd, addr);
    return true;
}

void TCP::estOk(int fd, const sockaddr_in& peer) {
    // Engine lock held.
    estState_ = 2;
    auto connection = std::make_unique<TcpRxThread>(*this, fd, peer, takeConId(), true);
    TcpRxThread* c = connection.get();
    estConId_ = c->conId();
    description_ = describe(*c);
    addConnection(std::move(connection));
    VEL_DEBUG(debug_, "EST connect() OK IP:%s Thread:%lu", description_.c_str(),
              static_cast<unsigned long>(pthread_self()));
    if (!c->start()) {
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&](const auto& x) { return x.get() == c; });
        connections_.erase(it);
        estState_ = 1;
        estConId_ = 0;
    }
}

void TCP::estDropped() {
    {
        std::lock_guard lock(mutex_);
        if (estState_ == 2)
            estState_ = 1;
    }
    estCv_.notify_all();
}

} // namespace vel
