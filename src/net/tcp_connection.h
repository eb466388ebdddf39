#pragma once
// One open connection of a TCP engine (inside the engine only): its socket,
// its receive thread, which cuts what arrives into data events for the main
// thread, and its transmit thread with the queue of packets to send.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "net/engine_thread.h"
#include "net/tcp_event.h"
#include "net/tfifo.h"
#include "net/timespan.h"

namespace vel {

class TCP;
class TcpRxThread;

// Sends what the main thread queued on one connection, in order, every byte
// of it: a short send is continued, never lost. A send error shuts the
// connection down, so its receive side ends it and the main thread hears of
// it, instead of a half-open connection that looks alive.
class TcpTxThread {
  public:
    explicit TcpTxThread(TcpRxThread& connection) : connection_(connection) {}
    bool start();
    void stop();
    void join() { thread_.join(); }

  private:
    void run();
    bool sendAll(const uint8_t* data, std::size_t length);

    TcpRxThread& connection_;
    EngineThread thread_;
    std::atomic<bool> stop_{false};
    TcpEvent event_;
};

class TcpRxThread {
  public:
    static constexpr std::size_t kReceiveBuffer = 4096;

    TcpRxThread(TCP& engine, int fd, const sockaddr_in& peer, uint16_t conId, bool outbound);
    ~TcpRxThread();
    TcpRxThread(const TcpRxThread&) = delete;
    TcpRxThread& operator=(const TcpRxThread&) = delete;

    bool start();
    // Wakes both threads out of their socket calls; they then end.
    void shutdownSocket();
    // Joins both threads (they must have been told to end).
    void join();

    uint16_t conId() const { return conId_; }
    uint32_t peerAddress() const { return peerAddress_; }
    bool outbound() const { return outbound_; }
    const std::string& name() const { return name_; }
    const timepoint& created() const { return created_; }
    bool finished() const { return finished_; }
    TFifo& txQueue() { return txq_; }
    // Packets the transmit queue dropped, and how many the log has told.
    std::atomic<uint64_t> txDropped{0};
    uint64_t txDroppedLogged = 0; // main thread

  private:
    friend class TcpTxThread;
    void run();
    bool deliver(const uint8_t* data, std::size_t n);

    TCP& engine_;
    const int fd_;
    const uint16_t conId_;
    const bool outbound_;
    const uint32_t peerAddress_; // host order
    std::string name_;
    timepoint created_;
    TFifo txq_;
    TcpTxThread tx_;
    EngineThread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    uint8_t buf_[kReceiveBuffer] = {};
    TcpEvent events_[kReceiveBuffer / TcpEvent::kMaxData + 1];
};

} // namespace vel
