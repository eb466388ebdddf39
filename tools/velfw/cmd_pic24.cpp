// velfw pic24: an inverter's PIC24 firmware over the air through the USB
// radio, with the upgrade engine VEL's console runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "command.h"
#include "consoles/pic24_session.h"
#include "firmware/pic24_blocks.h"
#include "firmware/pic24_hex.h"
#include "inverter/inverter_mac.h"
#include "progress.h"
#include "radio_link.h"

namespace velfw {
namespace {

// Upgrades an inverter's PIC24 firmware over a radio on a serial port. runPic24 collects the
// options into a vel::Pic24Settings, compiles the HEX file once to rule out an unusable image, and
// only then opens the port. It derives the target address from the serial number and polls a
// vel::Pic24Session until it finishes, the deadline passes or the port closes. Callbacks from the
// session feed stderr and the progress bar, and the session's final verdict decides the exit code.
constexpr const char* kName = "pic24";
// Both bounds lie above zero and fit in 32 bits, so 0 can stand for "no serial given" and the
// later cast to uint32_t loses nothing.
constexpr uint32_t kMinSerial = 100000000;
constexpr uint32_t kMaxSerial = 2100000000;
constexpr auto kPollEvery = std::chrono::milliseconds(1);

int runPic24(const Args& args) {
    std::string device;
    std::string file;
    long long serial = 0;
    long long baud = 115200;
    long long timeout = 3600;
    bool allowTruncated = false;
    vel::Pic24Settings settings;
    // Both are on with no option to turn them off: the loop below only polls, so it has no point
    // at which it would tell the session to erase or transfer.
    settings.autoErase = true;
    settings.autoTransfer = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--device" || a == "--serial" || a == "--baud" || a == "--timeout") {
            if (i + 1 >= args.size())
                return usageError(kName, a + " needs a value");
            // The option's value is consumed here, so the loop does not see it again as a file
            // name or an option.
            const std::string& v = args[++i];
            // A value that parses is stored by the condition itself, which then turns false; the
            // branches after it do not match the option's name, so control simply moves on to the
            // next argument.
            if (a == "--device")
                device = v;
            else if (a == "--serial" && !parseNumber(v, kMinSerial, kMaxSerial, serial))
                return usageError(kName, "not an inverter serial number: " + v);
            else if (a == "--baud" && (!parseNumber(v, 1, 4000000, baud) ||
                                       !vel::platform::isSupportedBaud(static_cast<int>(baud))))
                return usageError(kName, "not a serial speed: " + v);
            else if (a == "--timeout" && !parseNumber(v, 1, 86400, timeout))
                return usageError(kName, "not a number of seconds: " + v);
        } else if (a == "--unicast") {
            settings.unicast = true;
        } else if (a == "--turbo") {
            settings.turbo1 = true;
        } else if (a == "--log-hex") {
            settings.logHex = true;
        } else if (a == "--log-details") {
            settings.logDetails = true;
        } else if (a == "--allow-truncated") {
            allowTruncated = true;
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
    if (serial == 0)
        return usageError(kName, "--serial N is required");
    // The three required inputs are checked after the whole line is read, so options and file may
    // come in any order.
    if (file.empty())
        return usageError(kName, "no HEX file given");

    // A file the upgrade would refuse is refused before the port is touched.
    {
        // This object serves the checks alone and is gone before the port opens. The checks run
        // from general to specific: unreadable, empty, cut short, then bad records or nothing to
        // send.
        vel::TPic24HexFile hex;
        std::ostringstream why;
        if (hex.compile(file, &why, false) != 0) {
            // The compiler's complaints may span several lines; splitting them gives each one the
            // command's prefix.
            std::istringstream lines(why.str());
            for (std::string line; std::getline(lines, line);)
                std::fprintf(stderr, "velfw pic24: %s\n", line.c_str());
            return kExitFailed;
        }
        if (hex.fileSize() == 0) {
            std::fprintf(stderr, "velfw pic24: %s is empty\n", file.c_str());
            return kExitFailed;
        }
        // The override lifts this one check. A truncated file with bad records, or one that yields
        // no blocks, is still refused below.
        if (hex.truncated() && !allowTruncated) {
            std::fprintf(stderr, "velfw pic24: %s: %s (--allow-truncated sends it all the same)\n",
                         file.c_str(), vel::kHexCutShort);
            return kExitFailed;
        }
        // The plan is made here only for its block count: an image can compile without error and
        // still leave nothing to send.
        const vel::Pic24Plan plan = vel::pic24Plan(hex.image());
        if (hex.badRecords() != 0 || plan.totalBlocks == 0) {
            std::fprintf(stderr,
                         "velfw pic24: %s is not an image to send (%u bad records, %u blocks)\n",
                         file.c_str(), hex.badRecords(), plan.totalBlocks);
            return kExitFailed;
        }
    }
    vel::platform::SerialDevice port;
    if (!openRadio(port, kName, device, baud))
        return kExitFailed;
    DevicePort radio(port);
    // The session addresses the inverter by a 64-bit value, built from the serial number and the
    // fixed upper part shared by inverters.
    const uint64_t target =
        vel::InverterMac{static_cast<uint32_t>(serial), vel::kInverterUpperMac}.value();
    ProgressBar bar("pic24");
    const bool verbose = std::getenv("VELFW_VERBOSE") != nullptr;
    vel::Pic24Session::Events events;
    // The lambda captures by reference, so bar and verbose must outlive the session; they are
    // declared before it for that reason. With VELFW_VERBOSE set to anything, even an empty value,
    // the block lines are printed too.
    events.line = [&](std::string_view text) {
        // Each block's line would bury the story; the bar shows the blocks.
        if (!verbose && text.rfind("OTA Block=", 0) == 0)
            return;
        bar.finish();
        std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    };
    events.progress = [&](uint32_t block, uint32_t total) { bar.update(block, total); };
    vel::Pic24Session session(radio, target, settings, file, events);

    const uint64_t start = nowMs();
    // The timeout is widened to 64 bits and turned into milliseconds. With --timeout 60 and a
    // start of 5,000 the deadline is 65,000.
    const uint64_t deadline = start + static_cast<uint64_t>(timeout) * 1000;
    session.start(start);
    // The session is advanced only by poll(), so this loop must keep running for the upgrade to
    // move. The deadline and the port are checked before each poll, and the short sleep keeps the
    // loop from taking a whole processor core.
    while (!session.finished()) {
        const uint64_t now = nowMs();
        if (now >= deadline) {
            bar.finish();
            std::fprintf(stderr, "velfw pic24: no result after %lld seconds\n", timeout);
            return kExitFailed;
        }
        if (!radio.isOpen()) {
            bar.finish();
            std::fprintf(stderr, "velfw pic24: %s is gone\n", device.c_str());
            return kExitFailed;
        }
        session.poll(now);
        std::this_thread::sleep_for(kPollEvery);
    }
    bar.finish();
    // finished() says only that the session has ended; succeeded() tells an upgrade from a
    // failure, whose reason failure() supplies.
    if (!session.succeeded()) {
        std::fprintf(stderr, "velfw pic24: %s\n", session.failure().c_str());
        return kExitFailed;
    }
    const auto& up = session.upgrade();
    // The time covers the whole session from start(), not just the block transfer, so the rate is
    // an overall average: 1200 blocks in 60 seconds prints 20.0 blocks/s. The test for zero avoids
    // a division by zero.
    const double secs = double(nowMs() - start) / 1000.0;
    std::fprintf(stderr,
                 "velfw pic24: inverter %lld upgraded: %u blocks in %.1f s (%.1f blocks/s)\n",
                 serial, up.totalBlocks(), secs, secs > 0 ? up.totalBlocks() / secs : 0.0);
    return kExitOk;
}

// Constructing this object during static initialisation puts the command in the registry before
// main looks it up.
const Registrar reg({kName,
                     "pic24 --device PATH --serial N [--unicast] [--turbo] [--log-hex] "
                     "[--allow-truncated] FILE.hex",
                     "  Replaces the PIC24 firmware of inverter N over the air through the USB\n"
                     "  radio: starts its bootloader, erases the application flash, sends the\n"
                     "  image in 64-byte blocks (each acknowledged, resent when it is not),\n"
                     "  verifies the checksum and waits for the new firmware to report.\n"
                     "  VEL must not hold the port.\n"
                     "  --device PATH  the radio's serial device\n"
                     "  --serial N     the inverter's serial number\n"
                     "  --baud N       line speed (default 115200)\n"
                     "  --unicast      unicast delivery (2 s acknowledgement time-out)\n"
                     "  --turbo        several blocks in flight\n"
                     "  --log-hex      HEX dumps and Pic24-BID.log\n"
                     "  --log-details  every block in Bootload.log\n"
                     "  --allow-truncated  send a file without its end-of-file record (refused\n"
                     "                 otherwise: the file may be cut short)\n"
                     "  --timeout S    give up after S seconds (default 3600)\n"
                     "  Progress goes to stderr; exit 0 only when the bootloader confirmed the\n"
                     "  verified image and the new firmware reported running (a boot report\n"
                     "  before the verify is confirmed exits 1).\n"
                     "  Logs: Log/Pic24/Bootload.log (and with --log-hex Pic24-BID.log,\n"
                     "  Pic24-BL1.log, Pic24-BL2.log).\n",
                     runPic24});

} // namespace
} // namespace velfw
