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
    explicit PtyTransport(std::string linkPath) : link_(std::move(linkPath)) {}
    ~PtyTransport() override;
    bool plugIn(std::string& error) override;
    void unplug() override;
    bool put(const Bytes& chunk) override;
    void wait(double seconds, HostInput& input, double now) override;

  private:
    void dropBacklog();

    std::string link_;
    int master_ = -1;
    // Our own hold on the terminal's far side: keeps its raw settings and
    // keeps the master from seeing a hang-up while VEL has it closed.
    int slave_ = -1;
};

} // namespace velsim
