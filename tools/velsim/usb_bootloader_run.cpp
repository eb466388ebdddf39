// velsim --usb-bootloader: the bootloader model on a pseudo-terminal.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "sim_options.h"
#include "transport.h"
#include "usb_bootloader.h"

namespace velsim {
namespace {

// fclose flushes what is still buffered and can fail where fwrite did not, so both results count.
// The file is closed even after a short write, and empty data leaves an empty file.
bool writeFile(const std::string& path, const BootBytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

// Returns 2 for a bad fault list, 1 when the terminal cannot be set up, and 0 once stop is set or
// the duration is over. o.usbBootloader must hold a value.
int runUsbBootloader(const SimOptions& o, volatile std::sig_atomic_t& stop) {
    BootFaults faults;
    std::string error;
    if (!parseBootFaults(*o.usbBootloader, faults, error)) {
        std::fprintf(stderr, "velsim: %s\n", error.c_str());
        return 2;
    }
    UsbBootloader boot(faults, o.cInterval);
    PtyTransport line(o.linkPath);
    if (!line.plugIn(error)) {
        std::fprintf(stderr, "velsim: %s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double end = o.duration.value_or(1e300);
    bool wasFinished = false;
    // Every answer passes through here. wasFinished limits the write to the moment an upload ends;
    // choosing upload again clears finished, so a later upload overwrites the file.
    const auto deliver = [&](const BootBytes& out) {
        // The file is on disk before the sender can see the last ACK.
        if (boot.finished() && !wasFinished && !o.receivedPath.empty() &&
            !writeFile(o.receivedPath, boot.received()))
            std::fprintf(stderr, "velsim: cannot write %s\n", o.receivedPath.c_str());
        wasFinished = boot.finished();
        if (!out.empty())
            line.put(out);
    };
    HostInput input;
    input.onBytes = [&](const uint8_t* bytes, size_t n, double now) {
        deliver(boot.feed(bytes, n, now));
    };
    deliver(boot.start());
    while (!stop) {
        const double now = elapsed();
        if (now >= end)
            break;
        deliver(boot.tick(now));
        // An idle menu has no wake time of its own, so the cap of 0.25 s is what gets stop looked
        // at regularly. The time tick and deliver used up is taken off the wait, never below zero.
        const double wake = std::min({boot.nextWake(), end, now + 0.25});
        line.wait(std::max(0.0, wake - elapsed()), input, elapsed());
    }
    return 0;
}

} // namespace velsim
