#pragma once
// Where the radio's bytes go: a pseudo-terminal that VEL opens as its serial
// port, or a file written in simulated time. Either can be unplugged and
// plugged in again; while unplugged nothing is taken.
#include <cstdio>
#include <string>

#include "host_input.h"
#include "wire.h"

namespace velsim {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // True when the whole chunk was taken.
    virtual bool put(const Bytes& chunk) = 0;
};

class Transport : public ByteSink {
  public:
    virtual bool plugIn(std::string& error) = 0;
    virtual void unplug() = 0;
    // Waits up to seconds for bytes from VEL, which go to input (a file
    // transport returns at once: its time is simulated).
    virtual void wait(double seconds, HostInput& input, double now) = 0;
};

class FileTransport : public Transport {
  public:
    explicit FileTransport(std::string path) : path_(std::move(path)) {}
    ~FileTransport() override;
    bool plugIn(std::string& error) override;
    void unplug() override { plugged_ = false; }
    bool put(const Bytes& chunk) override;
    void wait(double, HostInput&, double) override {}

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool plugged_ = false;
};

// A pseudo-terminal in raw mode. Its path is printed as a line on stdout
// each time it is (re)created, and the link, when asked for, is moved to it.
class PtyTransport : public Transport {
  public:
    // Bytes waiting unread on the terminal beyond `backlogLimit` are dropped
    // as a radio's small buffer would (0: never dropped).
    explicit PtyTransport(std::string linkPath, int backlogLimit = kDefaultBacklog)
        : link_(std::move(linkPath)), backlogLimit_(backlogLimit) {}
    ~PtyTransport() override;
    static constexpr int kDefaultBacklog = 2048;
    // Like put, but waits up to `seconds` for room on the terminal instead of
    // failing when it is full (a replay as fast as the reader takes it).
    bool putWaiting(const Bytes& chunk, double seconds);
    // Waits up to `seconds` for the reader to take every byte still waiting
    // (closing the terminal would throw them away).
    void drain(double seconds, HostInput& input);
    bool plugIn(std::string& error) override;
    void unplug() override;
    bool put(const Bytes& chunk) override;
    void wait(double seconds, HostInput& input, double now) override;

  private:
    void dropBacklog();

    std::string link_;
    int backlogLimit_;
    int master_ = -1;
    // Our own hold on the terminal's far side: keeps its raw settings and
    // keeps the master from seeing a hang-up while VEL has it closed.
    int slave_ = -1;
};

} // namespace velsim
