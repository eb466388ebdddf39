/*
 * Opens a serial radio at a given speed, reporting failures on stderr, and provides bounded
 * writes, strict number parsing and a monotonic millisecond clock.
 */
#include "radio_link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velfw {
namespace {
constexpr int kWriteTries = 200;
} // namespace

int DevicePort::write(const uint8_t* buf, int count) {
    int done = 0;
    // Passes that make progress count too, so 200 small partial writes end the loop just as 200
    // refusals do; the result can be less than count.
    for (int tries = 0; done < count && tries < kWriteTries && isOpen(); ++tries) {
        const int n = device_.write(buf + done, count - done);
        if (n > 0)
            done += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done;
}

bool openRadio(vel::platform::SerialDevice& port, const char* command, const std::string& device,
               long long baud) {
    if (const int err = port.open(device); err != 0) {
        std::fprintf(stderr, "velfw %s: cannot open %s: %s\n", command, device.c_str(),
                     vel::platform::openErrorText(err).c_str());
        return false;
    }
    if (!port.configure(static_cast<int>(baud))) {
        std::fprintf(stderr, "velfw %s: %s refuses %lld bit/s\n", command, device.c_str(), baud);
        return false;
    }
    return true;
}

bool parseNumber(const std::string& text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    // out is overwritten even when the result is false. The end check refuses empty text and
    // trailing characters, so "12x" fails.
    out = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && out >= lo && out <= hi;
}

uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace velfw
