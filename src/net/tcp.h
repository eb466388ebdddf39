#pragma once
// The TCP engine: carries short text packets between VEL and other programs
// over TCP/IPv4. One engine either listens on a port for any number of
// clients (one connection per client address; a new one from the same
// address replaces the old) or keeps one outbound connection to an address
// and port, connecting again whenever it drops.
//
// Everything the engine exchanges with the rest of the program passes
// through TFifo queues as TcpEvent records, so the socket threads never call
// into the rest of the program. All public calls belong to the main thread
// and never wait on the network: sockets are only used by the engine's own
// threads (one accept or connect thread per engine, and per connection one
// receive and one transmit thread).
//
// Life: inactive -> openListen / openEst -> active -> close -> inactive.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/engine_thread.h"
#include "net/tcp_event.h"
#include "net/tfifo.h"
#include "net/timespan.h"

namespace vel {

class TcpRxThread;

// Result codes of the engine's operations.
enum TcpResult : int {
    kTcpOk = 0,
    kTcpInactive = 1,     // engine inactive, no connection with that id, or a bad address
    kTcpNotConnected = 2, // an outbound engine without its connection
    kTcpEmpty = 3,        // no event waiting
    kTcpBindFailed = 4,   // the listening port could not be bound
    kTcpNotData = 5,      // only data events are sent
};

// The host's name and own IPv4 addresses.
struct LocalAddresses {
    static constexpr std::size_t kMax = 14;
    std::string hostName;
    std::vector<uint32_t> numbers; // host order
    std::vector<std::string> texts;
};
LocalAddresses localAddresses();

class TCP {
  public:
    static constexpr std::size_t kRxQueueSlots = 1024;
    static constexpr std::size_t kTxQueueSlots = 256;
    static constexpr std::size_t kLogSlots = 64;
    static constexpr std::size_t kLogSlotSize = 80;
    // Room for a whole site of gateways reconnecting at once (after a restart
    // or a network outage) without their connects timing out.
    static constexpr int kBacklog = 128;

    // How outbound connecting paces itself; settable so tests need not wait.
    struct Timing {
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds maxRetry{60000};
    };

    // What the engine counts; for reports and tests.
    struct Counters {
        uint64_t connectAttempts = 0; // outbound connects tried
        uint64_t accepted = 0;        // connections made (either way)
        uint64_t rxEvents = 0;        // data events queued to the main thread
        uint64_t txDropped = 0;       // packets dropped by full transmit queues
        uint64_t sendErrors = 0;
    };

    TCP();
    ~TCP();
    TCP(const TCP&) = delete;
    TCP& operator=(const TCP&) = delete;

    // Listens on the port of the given local address (host order; all
    // addresses by default). Port 0 takes a free port (see port()). 0
    // listening; 4 the port could not be bound; otherwise the socket's errno.
    int openListen(uint16_t port, int maxPacket, uint32_t bindAddress = INADDR_ANY);
    // Starts keeping a connection to a dotted IPv4 address. 0 started or
    // already running; 1 the text is not a valid address (255.255.255.255
    // included).
    int openEst(const char* address, uint16_t port, int maxPacket);
    // Stops every engine thread and closes every socket; no engine thread
    // runs once it returns.
    void close();

    // Queues a data event on the connection with its conId. 0 queued;
    // 1 inactive or no such connection; 2 outbound not connected; 5 the kind
    // is not data. A connection whose queue is full loses its oldest packet.
    int putEvent(const TcpEvent& event);
    // Takes the oldest event: 0 taken; 1 inactive; 2 outbound not
    // connected; 3 none waiting.
    int getEvent(TcpEvent& event);
    // Once a second: description, connection log, periodic report.
    void secProc();

    int inboundCount() const;
    int isConnected() const;
    bool hasConnection(uint16_t conId) const;
    // "<Empty>" or the first connection's name and how long it is up.
    std::string connText();
    void connReport(std::ostream& out);

    // Readable while events wait for the main thread (an eventfd); the main
    // loop polls it to wake at once instead of at its next tick. The engine
    // clears it when getEvent finds the queue empty.
    int wakeFd() const { return wakeFd_; }

    bool active() const { return active_; }
    bool listening() const { return listening_; }
    bool outbound() const { return outbound_; }
    // The bound port of a listening engine, the destination port otherwise.
    uint16_t port() const { return port_; }
    // The last socket error (errno).
    int lastError() const { return lastError_; }
    uint16_t currentConId() const;
    Counters counters() const;
    void setDebug(bool on) { debug_ = on; }
    void setTiming(const Timing& t) { timing_ = t; }
    std::size_t queuedEvents() const { return rxq_ ? rxq_->count() : 0; }

  private:
    friend class TcpRxThread;
    friend class TcpTxThread;

    int init(uint16_t port, int maxPacket);
    void acceptLoop();
    void estLoop();
    void estOk(int fd, const sockaddr_in& peer);
    bool connectOnce(std::unique_lock<std::mutex>& lock);

    // Called by connection threads.
    uint16_t takeConId();                                        // engine lock held
    void addConnection(std::unique_ptr<TcpRxThread> connection); // engine lock held
    bool queueEvents(const TcpEvent* events, std::size_t n);     // waits for room
    void queueControl(uint16_t kind, uint16_t conId, uint32_t peer);
    void retire(TcpRxThread* connection);
    void estDropped();
    void logConn(const TcpRxThread& connection, const char* what);
    void signalWake();
    void reapFinished();

    void writeConnectionLog();
    std::string describe(const TcpRxThread& c) const;

    mutable std::mutex mutex_; // the engine lock: lists, state
    std::condition_variable estCv_;
    std::vector<std::unique_ptr<TcpRxThread>> connections_;
    std::vector<std::unique_ptr<TcpRxThread>> ended_; // threads ending or ended
    EngineThread acceptThread_;
    EngineThread estThread_;
    int listenFd_ = -1;
    int estFd_ = -1; // the socket being connected
    uint32_t destAddress_ = 0;
    std::string destText_;
    int estState_ = 0; // 1 connecting, 2 connected
    uint16_t estConId_ = 0;
    uint16_t conCounter_ = 0; // ids are given to connections only

    std::atomic<bool> active_{false};
    std::atomic<bool> listening_{false};
    std::atomic<bool> outbound_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> debug_{false};
    std::atomic<int> lastError_{0};
    std::atomic<uint16_t> port_{0};
    int maxPacket_ = 128;
    Timing timing_;

    std::unique_ptr<TFifo> rxq_;
    TFifo log_{kLogSlots, kLogSlotSize};
    int wakeFd_ = -1;
    int reportTicks_ = 0;
    std::string description_ = "<Empty>";

    std::atomic<uint64_t> connectAttempts_{0};
    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> rxEvents_{0};
    std::atomic<uint64_t> txDropped_{0};
    std::atomic<uint64_t> sendErrors_{0};
};

} // namespace vel
