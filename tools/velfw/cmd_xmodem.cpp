// velfw xmodem: the USB radio's own firmware through its standalone
// bootloader, with the transfer VEL itself runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/logfiles.h"
#include "base/text.h"
#include "command.h"
#include "firmware/xmodem.h"
#include "firmware/xmodem_lines.h"
#include "platform/serial_device.h"
#include "progress.h"

namespace velfw {
namespace {

// Loads a firmware file into the USB radio over its serial port using XModem. runXModem reads the
// whole file into memory first, then opens and configures the port and hands the bytes to a
// vel::XModemTransfer. Unlike a polled session, the transfer runs to its end inside one call,
// runData. A shared state object links the two sides: the transfer works with it while the
// progress callback and the closing message read it.
constexpr const char* kName = "xmodem";

int runXModem(const Args& args) {
    std::string device;
    std::string file;
    int baud = 115200;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--device" || a == "--baud") {
            if (i + 1 >= args.size())
                return usageError(kName, a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--device") {
                device = v;
            } else {
                // strtol signals bad input only through end: no movement means no digits, and a
                // character left over means junk, as in "9600x". baud keeps its default until the
                // value has passed these tests.
                char* end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                if (end == v.c_str() || *end != '\0' || !vel::platform::isSupportedBaud(int(n)))
                    return usageError(kName, "not a serial speed: " + v);
                baud = static_cast<int>(n);
            }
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
    if (file.empty())
        return usageError(kName, "no file given");

    // The file is checked before the port is touched: nothing reaches the
    // bootloader for a file that cannot be sent.
    std::vector<std::string> why;
    // The reader may give several messages; the last is shown on failure, or the file name if
    // there were none.
    auto data = vel::readXModemFile(file, [&](const std::string& t) { why.push_back(t); });
    if (!data) {
        std::fprintf(stderr, "velfw xmodem: %s\n", why.empty() ? file.c_str() : why.back().c_str());
        return kExitFailed;
    }

    vel::platform::SerialDevice port;
    // A non-zero result is the error code that openErrorText turns into words, so it is kept for
    // the message.
    if (const int err = port.open(device); err != 0) {
        std::fprintf(stderr, "velfw xmodem: cannot open %s: %s\n", device.c_str(),
                     vel::platform::openErrorText(err).c_str());
        return kExitFailed;
    }
    if (!port.configure(baud)) {
        std::fprintf(stderr, "velfw xmodem: %s refuses %d bit/s\n", device.c_str(), baud);
        return kExitFailed;
    }
    // The transfer works through line and shared, so both are declared before it and outlive it.
    vel::DeviceLine line(port);
    vel::XModemShared shared;
    // The state is set to Start before the transfer is built on it and run.
    shared.set(vel::XModemState::Start);
    vel::xmodemLog("Start XModem " + vel::timeStamp() + std::string(vel::kLogEol));
    vel::XModemTransfer transfer(shared, line, vel::steadyTime());
    ProgressBar bar("xmodem");
    transfer.setMemo([&](const std::string& text) {
        // Progress has its bar; the second-by-second wait lines are noise here.
        if (text.rfind("USB secs timer", 0) == 0)
            return;
        bar.finish();
        std::fprintf(stderr, "%s\n", text.c_str());
    });
    // The callback carries no arguments, so the current block and the total are loaded from the
    // shared state at each call.
    transfer.setProgress([&] { bar.update(shared.blockNum.load(), shared.blocks.load()); });
    // The file's bytes are moved into the transfer, so data must not be used after this call.
    const bool ok = transfer.runData(std::move(*data), vel::xmodemDisplayName(file));
    bar.finish();
    // The state name is printed on success and on failure alike; the exit code follows runData's
    // result, not this state.
    std::fprintf(stderr, "USB XModem result=%s\n", vel::xmodemStateName(shared.get()));
    return ok ? kExitOk : kExitFailed;
}

const Registrar reg({kName, "xmodem --device PATH [--baud N] FILE.ebl",
                     "  Loads FILE.ebl into the USB radio through its standalone bootloader:\n"
                     "  selects the menu's upload entry and sends the file with XModem-CRC.\n"
                     "  The radio must show its bootloader menu; VEL must not hold the port.\n"
                     "  --device PATH  the radio's serial device (/dev/ttyUSB0, a by-id link)\n"
                     "  --baud N       line speed (default 115200)\n"
                     "  Progress goes to stderr; exit 0 only when the radio acknowledged the\n"
                     "  end of the transfer. Logs: Log/EM250/Xmodem.log, XModem-Error.log.\n",
                     runXModem});

} // namespace
} // namespace velfw
