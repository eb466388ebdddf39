#include "replay.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace velsim {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kFrameEnd = 0x04;
// A chunk the terminal has not taken within this long counts as not sent.
constexpr double kPutTimeout = 5.0;
constexpr size_t kBatchBytes = 16384;

// The stream cut after each line end and each frame end (an escaped 0x04
// inside a frame is preceded by 0x05 and does not end it).
std::vector<Bytes> chunks(const Bytes& all) {
    std::vector<Bytes> out;
    Bytes cur;
    for (size_t i = 0; i < all.size(); ++i) {
        cur.push_back(all[i]);
        const bool escaped = i > 0 && all[i - 1] == 0x05;
        if (all[i] == kCr || (all[i] == kFrameEnd && !escaped)) {
            out.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (!cur.empty())
        out.push_back(std::move(cur));
    return out;
}

} // namespace

bool replayFile(const std::string& path, double rate, double waitSeconds, PtyTransport& line,
                const volatile int& stop, ReplayResult& result, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Bytes> parts = chunks(all);

    HostInput input;
    const auto waitStart = std::chrono::steady_clock::now();
    while (!stop && input.received() == 0) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count() >
            waitSeconds) {
            error = "no reader opened the terminal";
            return false;
        }
        line.wait(0.05, input, 0);
    }

    // Lines due by now go out together in one write (up to kBatchBytes), so
    // velsim's own calls do not set the pace; at a set rate it sleeps until
    // the next line is due.
    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    Bytes batch;
    while (next < parts.size() && !stop) {
        size_t due = parts.size();
        if (rate > 0) {
            const double secs =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            due = std::min(parts.size(), static_cast<size_t>(secs * rate) + 1);
            if (due <= next) {
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(double(next) / rate)));
                continue;
            }
        }
        batch.clear();
        size_t taken = 0;
        while (next + taken < due && batch.size() < kBatchBytes) {
            const Bytes& part = parts[next + taken];
            batch.insert(batch.end(), part.begin(), part.end());
            ++taken;
        }
        if (line.putWaiting(batch, kPutTimeout))
            result.chunks += taken;
        else
            result.failed += taken;
        next += taken;
        line.wait(0, input, 0); // keep what VEL writes from filling its side
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

} // namespace velsim
