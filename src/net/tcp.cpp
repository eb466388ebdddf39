// The engine's set-up, shut-down and the main thread's queue calls.
#include "net/tcp.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/tcp_connection.h"

namespace vel {

// Opens and closes the engine in one of two modes and moves events between the main thread and the
// socket threads. Both open calls go through init, which closes any earlier run and builds a fresh
// receive queue, then set the state under the engine lock before starting their thread. Incoming
// events share that one queue and raise an eventfd; outgoing ones go to the transmit queue of the
// connection they name. A connection passes from the live list to the ended list and is destroyed
// from there, or by close.
TCP::TCP() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// The eventfd outlives close(), because connection threads may write to it until they are joined
// and close() itself drains it.
TCP::~TCP() {
    close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

int TCP::init(uint16_t port, int maxPacket) {
    close();
    port_ = port;
    // The lower bound matters: received blocks are cut in steps of this size, so a packet size of
    // 0 would never advance. A request for 0 becomes 1.
    maxPacket_ = std::clamp(maxPacket, 1, static_cast<int>(TcpEvent::kMaxData));
    closing_ = false;
    // Every slot holds a whole event; the packet size only limits the data.
    rxq_ = std::make_unique<TFifo>(kRxQueueSlots, sizeof(TcpEvent));
    return 0;
}

int TCP::openListen(uint16_t port, int maxPacket, uint32_t bindAddress) {
    if (int rc = init(port, maxPacket); rc != 0)
        return rc;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return lastError_;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(bindAddress);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        lastError_ = errno;
        ::close(fd);
        rxq_.reset();
        return kTcpBindFailed;
    }
    // Asked for port 0, the kernel picks a free one; reading the address back makes port() report
    // the real number.
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
    {
        std::lock_guard lock(mutex_);
        listenFd_ = fd;
        active_ = true;
        listening_ = true;
        outbound_ = false;
    }
    if (!acceptThread_.start("vel-tcp-accept", [this] { acceptLoop(); })) {
        lastError_ = EAGAIN;
        // The state is already active here, so close() does not take its early return and releases
        // the listening socket.
        close();
        return EAGAIN;
    }
    return kTcpOk;
}

// On an engine already running outbound, only the stored destination is replaced: its thread,
// queue and port stay as they are, and the call still returns kTcpOk.
int TCP::openEst(const char* address, uint16_t port, int maxPacket) {
    in_addr parsed{};
    const bool valid =
        address && ::inet_pton(AF_INET, address, &parsed) == 1 && parsed.s_addr != INADDR_NONE;
    {
        std::lock_guard lock(mutex_);
        destText_ = address ? address : "";
        destAddress_ = valid ? ntohl(parsed.s_addr) : 0;
        if (outbound_)
            return kTcpOk;
    }
    if (!valid)
        return kTcpInactive;
    if (int rc = init(port, maxPacket); rc != 0)
        return rc;
    {
        std::lock_guard lock(mutex_);
        destText_ = address;
        destAddress_ = ntohl(parsed.s_addr);
        active_ = true;
        outbound_ = true;
        listening_ = false;
        estState_ = 1;
        description_ = "<Empty>";
    }
    if (!estThread_.start("vel-tcp-est", [this] { estLoop(); })) {
        lastError_ = EAGAIN;
        close();
        return EAGAIN;
    }
    return kTcpOk;
}

// Works in a fixed order: flag and wake every thread, join the accept and connect threads, take
// over the connections, join those, and only then free what they used. A second call on an idle
// engine returns at once.
void TCP::close() {
    std::vector<std::unique_ptr<TcpRxThread>> all;
    {
        std::lock_guard lock(mutex_);
        if (!active_ && !acceptThread_.running() && !estThread_.running() && connections_.empty() &&
            ended_.empty())
            return;
        // Every thread is woken out of its socket call; none is joined while
        // the lock is held, since an ending thread takes it to leave the list.
        closing_ = true;
        active_ = false;
        listening_ = false;
        outbound_ = false;
        if (listenFd_ >= 0)
            ::shutdown(listenFd_, SHUT_RDWR);
        if (estFd_ >= 0)
            ::shutdown(estFd_, SHUT_RDWR);
        for (auto& c : connections_)
            c->shutdownSocket();
        for (auto& c : ended_)
            c->shutdownSocket();
    }
    // Shutting sockets down does not reach a thread waiting on the condition variable or for room
    // in the receive queue, so both are woken here.
    estCv_.notify_all();
    if (rxq_)
        rxq_->wake();
    acceptThread_.join();
    estThread_.join();
    {
        // The accept and connect threads are gone: no connection is added now.
        std::lock_guard lock(mutex_);
        for (auto& c : connections_)
            all.push_back(std::move(c));
        for (auto& c : ended_)
            all.push_back(std::move(c));
        connections_.clear();
        ended_.clear();
    }
    // Joined without the lock, since each receive thread ends by calling retire(), which takes it.
    // By then the lists are empty, so retire() finds nothing and ownership stays here.
    for (auto& c : all)
        c->join();
    all.clear(); // sockets closed
    std::lock_guard lock(mutex_);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    estState_ = 0;
    estConId_ = 0;
    rxq_.reset();
    description_ = "<Empty>";
    // Clears any leftover wake-up, so the next run does not start with a readable descriptor and
    // no events.
    uint64_t drain = 0;
    if (wakeFd_ >= 0)
        (void)!::read(wakeFd_, &drain, sizeof drain);
}

int TCP::putEvent(const TcpEvent& event) {
    if (!active_)
        return kTcpInactive;
    std::lock_guard lock(mutex_);
    if (outbound_ && estState_ != 2)
        return kTcpNotConnected;
    if (event.kind != kTcpData)
        return kTcpNotData;
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& c) { return c->conId() == event.conId; });
    if (it == connections_.end())
        return kTcpInactive;
    // A peer that stopped reading loses its oldest packets, not its newest;
    // the loss is counted and shows in the connection log.
    if ((*it)->txQueue().putDropOldest(&event)) {
        ++(*it)->txDropped;
        ++txDropped_;
    }
    return kTcpOk;
}

int TCP::getEvent(TcpEvent& event) {
    if (!active_ || !rxq_)
        return kTcpInactive;
    // An outbound engine hands out events only while connected; those queued in the meantime stay
    // in the queue.
    if (outbound_) {
        std::lock_guard lock(mutex_);
        if (estState_ != 2)
            return kTcpNotConnected;
    }
    if (rxq_->get(&event))
        return kTcpOk;
    // Empty: clear the wake-up, then look once more, so an event queued in
    // between is not left without one.
    uint64_t drain = 0;
    // One read resets the eventfd to zero however many signals were added, and being non-blocking
    // it returns at once when there were none.
    if (wakeFd_ >= 0)
        (void)!::read(wakeFd_, &drain, sizeof drain);
    return rxq_->get(&event) ? kTcpOk : kTcpEmpty;
}

void TCP::signalWake() {
    if (wakeFd_ < 0)
        return;
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

// Called on a receive thread, which waits here while the queue is full. False means the engine is
// closing, and the caller then ends its connection.
bool TCP::queueEvents(const TcpEvent* events, std::size_t n) {
    bool wasEmpty = false;
    if (!rxq_->putAllWait(events, n, closing_, &wasEmpty))
        return false;
    rxEvents_ += n;
    // Only the step from empty to filled needs a signal: while events remain, the descriptor has
    // not been cleared by getEvent.
    if (wasEmpty)
        signalWake();
    return true;
}

// Connect, disconnect and error notices share the data queue, so they keep their place among a
// connection's packets. They are not counted in rxEvents_.
void TCP::queueControl(uint16_t kind, uint16_t conId, uint32_t peer) {
    TcpEvent e;
    e.peer = peer;
    e.kind = kind;
    e.conId = conId;
    bool wasEmpty = false;
    if (rxq_->putAllWait(&e, 1, closing_, &wasEmpty) && wasEmpty)
        signalWake();
}

int TCP::inboundCount() const {
    if (!listening_)
        return 0;
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

int TCP::isConnected() const {
    std::lock_guard lock(mutex_);
    return outbound_ && estState_ == 2 ? 1 : 0;
}

bool TCP::hasConnection(uint16_t conId) const {
    if (conId == 0)
        return false;
    std::lock_guard lock(mutex_);
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const auto& c) { return c->conId() == conId; });
}

uint16_t TCP::currentConId() const {
    std::lock_guard lock(mutex_);
    return estConId_;
}

TCP::Counters TCP::counters() const {
    // Each counter is read on its own, so the set is not one consistent moment while threads are
    // running.
    return {connectAttempts_, accepted_, rxEvents_, txDropped_, sendErrors_};
}

uint16_t TCP::takeConId() {
    // Ids belong to connections only; they wrap, skipping 0 and ids in use,
    // so a long-lived connection never shares its id with a new one.
    for (;;) {
        ++conCounter_;
        // The 16-bit counter goes from 65535 to 0, which is passed over, so the next candidate is
        // 1. hasConnection relies on 0 never being an id.
        if (conCounter_ == 0)
            continue;
        const uint16_t id = conCounter_;
        auto inUse = [id](const auto& c) { return c->conId() == id; };
        if (std::none_of(connections_.begin(), connections_.end(), inUse) &&
            std::none_of(ended_.begin(), ended_.end(), inUse))
            return id;
    }
}

void TCP::addConnection(std::unique_ptr<TcpRxThread> connection) {
    // Kept sorted by peer address, as the connection report lists them.
    auto at = std::upper_bound(
        connections_.begin(), connections_.end(), connection,
        [](const auto& a, const auto& b) { return a->peerAddress() < b->peerAddress(); });
    connections_.insert(at, std::move(connection));
    ++accepted_;
}

// Runs on the connection's own receive thread, so it only moves the object to the ended list.
// Destroying it here would make the thread join itself.
void TCP::retire(TcpRxThread* connection) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& c) { return c.get() == connection; });
    if (it != connections_.end()) {
        ended_.push_back(std::move(*it));
        connections_.erase(it);
    }
}

void TCP::reapFinished() {
    std::vector<std::unique_ptr<TcpRxThread>> done;
    {
        std::lock_guard lock(mutex_);
        // An entry can be in the ended list while its thread still runs, because finished_ is set
        // only after retire() returns. Those stay in front; the finished tail is moved out and
        // destroyed after the lock is released.
        auto keep = std::stable_partition(ended_.begin(), ended_.end(),
                                          [](const auto& c) { return !c->finished(); });
        for (auto it = keep; it != ended_.end(); ++it)
            done.push_back(std::move(*it));
        ended_.erase(keep, ended_.end());
    }
    // Their threads have returned: joining them does not wait.
    done.clear();
}

} // namespace vel
