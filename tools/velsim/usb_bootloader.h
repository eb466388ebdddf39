#pragma once
// The USB radio's standalone bootloader as VEL meets it on the serial line:
// a menu ("1. upload ebl", "2. run", "3. ebl info"), an XModem-CRC receiver
// behind entry 1, and faults on request. Bytes and time in, bytes out; the
// caller moves them over a terminal (velsim) or straight to a sender (tests).
#include <cstdint>
#include <string>
#include <vector>

namespace velsim {

using BootBytes = std::vector<uint8_t>;

struct BootFaults {
    bool noC = false;       // never ask for the upload with 'C'
    int nakBlock = 0;       // NAK the first arrival of this block (1 = first)
    bool nakAlways = false; // NAK every block
    bool silence = false;   // ask with 'C', then answer no block
    bool noise = false;     // stray bytes before every answer
    bool flood = false;     // once blocks come, a stream of stray bytes and no answer
    bool cForAck = false;   // 'C' in place of every ACK
    bool noEotAck = false;  // no answer to EOT
    int canBlock = 0;       // CAN CAN in place of this block's ACK, then silence
};

// "none", or a comma list of: no-c, nak=K, nak-always, silence, noise,
// flood, c-for-ack, no-eot-ack, can=K. False with error set on a bad list.
bool parseBootFaults(const std::string& text, BootFaults& out, std::string& error);

class UsbBootloader {
  public:
    UsbBootloader(BootFaults faults, double cIntervalSecs = 1.0);

    // The menu as the bootloader prints it after a reset.
    BootBytes start();
    // Bytes from the host at time now (seconds); returns the answer.
    BootBytes feed(const uint8_t* bytes, size_t n, double now);
    // Time passing: the 'C' requests, a stalled block, the flood.
    BootBytes tick(double now);
    // When tick next has something to do (seconds), or a large value.
    double nextWake() const;

    // The file as received: whole 128-byte blocks, padding included.
    const BootBytes& received() const { return received_; }
    // Every byte the host sent from the upload entry on.
    const BootBytes& uploadBytes() const { return uploadBytes_; }
    bool finished() const { return finished_; }
    // "run" was chosen: the application has the line again.
    bool running() const { return mode_ == Mode::App; }
    int blocksAccepted() const { return accepted_; }

    static const char* const kMenu;
    static const char* const kAppLine;

  private:
    enum class Mode { Menu, Upload, Dead, App };
    BootBytes answer(uint8_t byte);
    BootBytes block(double now);

    BootFaults f_;
    double cInterval_;
    Mode mode_ = Mode::Menu;
    bool started_ = false; // the first block came: no more 'C'
    double nextC_ = 0;
    double lastByte_ = 0;
    bool flooding_ = false;
    double nextFlood_ = 0;
    int expected_ = 1;
    bool nakDone_ = false;
    BootBytes buf_;
    BootBytes received_;
    BootBytes uploadBytes_;
    bool finished_ = false;
    int accepted_ = 0;
};

} // namespace velsim

#include <csignal>

namespace velsim {
struct SimOptions;
// velsim --usb-bootloader: the bootloader on a pseudo-terminal until stop.
int runUsbBootloader(const SimOptions& o, volatile std::sig_atomic_t& stop);
} // namespace velsim
