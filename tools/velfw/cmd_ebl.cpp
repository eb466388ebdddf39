// velfw ebl: an inverter radio's firmware over the air from an EBL image,
// through the USB radio, with the update engine VEL's radio console runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "command.h"
#include "consoles/ebl_session.h"
#include "firmware/ebl_file.h"
#include "progress.h"
#include "radio_link.h"

namespace velfw {
namespace {

// Updates a radio's firmware from an EBL image, working through another radio on a serial port.
// runEbl parses the options and test-loads the file before it opens the port, then builds a
// vel::EblSession on that port and drives it by calling poll() about once a millisecond. The
// session reports back through two callbacks, one for text lines and one for the progress bar. The
// loop ends when the session finishes, the deadline passes or the port closes, and each way out
// maps to an exit code.
constexpr const char* kName = "ebl";
constexpr auto kPollEvery = std::chrono::milliseconds(1);

// A 64-bit EUI in hexadecimal (with or without 0x); 0 and junk are refused.
bool parseEui(const std::string& text, uint64_t& out) {
    // Eighteen characters is the longest accepted form: "0x" plus the sixteen digits of a full
    // 64-bit value.
    if (text.empty() || text.size() > 18)
        return false;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 16);
    // strtoull accepts a minus sign and returns the negated value, so "-1" would come back as all
    // ones; the test on the first character refuses it. A stop before the terminator means
    // trailing junk, as in "12zz".
    return end != text.c_str() && *end == '\0' && out != 0 && text[0] != '-';
}

int runEbl(const Args& args) {
    std::string device;
    std::string file;
    uint64_t mac = 0;
    // Stays 0 when --router is absent, and the session is then given that 0.
    uint64_t router = 0;
    long long baud = 115200;
    long long timeout = 3600;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (isHelp(a))
            return printCommandHelp(kName);
        if (a == "--device" || a == "--mac" || a == "--router" || a == "--baud" ||
            a == "--timeout") {
            if (i + 1 >= args.size())
                return usageError(kName, a + " needs a value");
            // Advancing i consumes the value, so the next pass starts after it and a value with a
            // leading dash is not taken for an option.
            const std::string& v = args[++i];
            // The parsers run inside the conditions and store their result as they go. A good
            // value makes its condition false, and the later branches then fail on the option
            // name. The baud range is checked first, so the cast to int cannot lose digits.
            if (a == "--device")
                device = v;
            else if (a == "--mac" && !parseEui(v, mac))
                return usageError(kName, "not a radio MAC: " + v);
            else if (a == "--router" && !parseEui(v, router))
                return usageError(kName, "not a router MAC: " + v);
            else if (a == "--baud" && (!parseNumber(v, 1, 4000000, baud) ||
                                       !vel::platform::isSupportedBaud(static_cast<int>(baud))))
                return usageError(kName, "not a serial speed: " + v);
            else if (a == "--timeout" && !parseNumber(v, 1, 86400, timeout))
                return usageError(kName, "not a number of seconds: " + v);
        } else if (!a.empty() && a[0] == '-') {
            return usageError(kName, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return usageError(kName, "one file only");
        }
    }
    if (device.empty())
        return usageError(kName, "--device PATH is required");
    // parseEui refuses 0, so 0 can only mean that the option was not given.
    if (mac == 0)
        return usageError(kName, "--mac HEX is required");
    if (file.empty())
        return usageError(kName, "no EBL file given");

    // A file the transfer would refuse is refused before the port is touched.
    {
        // Each message overwrites the one before, so the last one is printed. The probe ends with
        // this block; the session is later given the path, not this object.
        vel::EBL_FileBlock probe;
        std::string why;
        if (probe.load(
                file, [&](std::string_view t) { why = std::string(t); }, 0) != 0) {
            std::fprintf(stderr, "velfw ebl: %s: %s\n", file.c_str(), why.c_str());
            return kExitFailed;
        }
    }
    // The port, the bar and the callbacks are declared before the session, so they are destroyed
    // after it.
    vel::platform::SerialDevice port;
    if (!openRadio(port, kName, device, baud))
        return kExitFailed;
    DevicePort radio(port);
    ProgressBar bar("ebl");
    const bool verbose = std::getenv("VELFW_VERBOSE") != nullptr;
    vel::EblSession::Events events;
    // The text is a string_view, which need not end in a NUL, hence the explicit length in the
    // format. rfind with position 0 is a starts-with test.
    events.line = [&](std::string_view text) {
        // A line per block would bury the story; the bar shows the blocks.
        if (!verbose &&
            (text.rfind("Sending OTA Block:", 0) == 0 || text.rfind("Receive ACK Block:", 0) == 0 ||
             text.rfind("Turbo ACK Block:", 0) == 0))
            return;
        bar.finish();
        std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    };
    events.progress = [&](uint32_t block, uint32_t total) { bar.update(block, total); };
    vel::EblSession session(radio, mac, router, file, events);

    const uint64_t start = nowMs();
    // Times are in milliseconds: the default 3600 seconds puts the deadline 3,600,000 after start.
    const uint64_t deadline = start + static_cast<uint64_t>(timeout) * 1000;
    if (!session.start(start)) {
        std::fprintf(stderr, "velfw ebl: %s\n", session.failure().c_str());
        return kExitFailed;
    }
    // finished() is tested ahead of the deadline, so a session that completes in its last poll
    // counts as complete even if time has run out meanwhile.
    while (!session.finished()) {
        const uint64_t now = nowMs();
        if (now >= deadline) {
            bar.finish();
            std::fprintf(stderr, "velfw ebl: no result after %lld seconds\n", timeout);
            return kExitFailed;
        }
        if (!radio.isOpen()) {
            bar.finish();
            std::fprintf(stderr, "velfw ebl: %s is gone\n", device.c_str());
            return kExitFailed;
        }
        session.poll(now);
        std::this_thread::sleep_for(kPollEvery);
    }
    bar.finish();
    // The loop also ends normally for a session that failed, so the outcome has to be asked for
    // separately.
    if (!session.succeeded()) {
        std::fprintf(stderr, "velfw ebl: %s\n", session.failure().c_str());
        return kExitFailed;
    }
    const double secs = double(nowMs() - start) / 1000.0;
    std::fprintf(stderr, "velfw ebl: radio %llx updated: %u blocks in %.1f s\n",
                 static_cast<unsigned long long>(mac), session.update().file().blockCount, secs);
    return kExitOk;
}

const Registrar reg({kName, "ebl --device PATH --mac HEX [--router HEX] FILE.ebl",
                     "  Replaces the firmware of an inverter's radio over the air through the\n"
                     "  USB radio: sends the start, the image in 64-byte blocks (each\n"
                     "  acknowledged by the radio, sent again when it is not) and waits for the\n"
                     "  radio to report the end of the transfer. VEL must not hold the port.\n"
                     "  --device PATH  the USB radio's serial device\n"
                     "  --mac HEX      the radio's MAC (EUI), hexadecimal\n"
                     "  --router HEX   a router radio that relays to it\n"
                     "  --baud N       line speed (default 115200)\n"
                     "  --timeout S    give up after S seconds (default 3600)\n"
                     "  Progress goes to stderr; exit 0 only after the radio acknowledged the\n"
                     "  end of the transfer.\n"
                     "  Logs: Log/EM250/VEL EMX EBL.log and VEL EMx Verbose.log.\n",
                     runEbl});

} // namespace
} // namespace velfw
