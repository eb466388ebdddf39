/*
 * Turns the command line into a SimOptions, or into an error text when something is wrong.
 * parseOptions walks argv in pairs of name and value, with number and integer checking the numeric
 * ones, and fills a local SimOptions. The combinations that cannot run together are tested after
 * the last argument, so the order of the options does not matter to those tests. The caller gets a
 * complete set or nothing, never a half-filled one.
 */
#include "sim_options.h"

#include "gateway.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velsim {

// The raw string ends at the first closing parenthesis followed directly by a double quote, so the
// help text must not contain that pair. The defaults quoted in it are plain text: a change to an
// initializer in SimOptions, such as backlog = 2048, has to be repeated here by hand.
const char* const kUsage = R"(usage: velsim [options]
Plays the USB radio of a site of inverters on a pseudo-terminal. The first
line of stdout is the terminal's path (a new line follows after a replug).

  --inverters N       inverters on the site (default 24)
  --interval SECS     seconds between one inverter's reports (default 5)
  --heartbeat SECS    seconds between one radio's heartbeats (default 10)
  --day-seconds S     length of one sine-shaped solar day (default 600)
  --day-phase F       where in the day the run starts, 0..1 (default 0.25)
  --znet K            inverters reporting 2018 blocks in ZNet frames (default 2)
  --bootloader K      inverters held in their bootloader (default 0)
  --crc-errors RATE   fraction of text lines sent with a wrong CRC
  --noise RATE        fraction of lines followed by noise or a broken frame
  --unplug-after S    close the terminal after S seconds
  --replug-after S    open a new terminal S seconds after the unplug
  --seed N            same seed and options, same bytes
  --duration S        end after S seconds
  --log FILE          CSV of every report sent (serial, power, energy)
  --log-detail 0|1    1: the CSV also gives the voltage, frequency, state,
                      temperature and run time of each "WS=" line
  --link PATH         keep a symbolic link at PATH to the current terminal
  --out FILE          write the stream to FILE in simulated time (no terminal;
                      needs --duration)
  --replay FILE       play a stream written with --out through the terminal,
                      starting once the reader has opened it; prints what it
                      sent on stderr at the end
  --rate N            replay N lines a second (default 0: as fast as the
                      reader takes them; nothing is dropped)
  --replay-wait S     seconds to wait for the reader (default 30)
  --start-on-reader S the site's time starts once the reader has opened the
                      terminal and written to it (VEL sends a line feed to a
                      radio it opens); wait at most S seconds
  --gateway HOST:PORT play an IP site gateway: connect to VEL's listening port
                      and send the site's lines over TCP; VID reads and writes
                      from VEL are answered (ZNet frames are not carried)
  --gateway-from ADDR the gateway's own address on this machine (127.x.y.z),
                      so several gateways can run at once
  --backlog BYTES     unread bytes the terminal may hold before they are
                      dropped, as a radio's small buffer would (default 2048;
                      0: never)
  --xml-gateway ADDR:PORT
                      play an Ethernet site gateway instead of a radio: serve
                      the radio's text lines on http://ADDR:PORT/ajax.xml
                      (port 0: any free port; the URL is the first line of
                      stdout); ZNet frames cannot travel this way

The USB radio's standalone bootloader instead of a site:
  --usb-bootloader F  play the bootloader menu and its XModem-CRC receiver on
                      the terminal; F is "none" or a comma list of faults:
                      no-c, nak=K (NAK block K once), nak-always, silence,
                      noise, flood, c-for-ack, no-eot-ack, can=K
  --received FILE     write each uploaded file to FILE (padding included)
  --c-interval SECS   seconds between the receiver's 'C' requests (default 1)
Every inverter answers VID reads and writes and plays its PIC24 bootloader
for over-the-air upgrades:
  --pic24-image FILE  write the blocks a bootloader received to FILE at each
                      verify
  --pic24-latency MS  milliseconds before each answer (default 2)
  --pic24-fault F     spoil the bootloader's answers (repeatable): drop-ack=K,
                      drop-last-ack, stale-acks, bogus-bid=K, silent,
                      verify-mismatch, other-serial, unconfirmed-boot
and each inverter's radio plays its own bootloader for radio firmware (EBL):
  --ebl-image FILE    write the image a radio received to FILE when it has
                      every block
  --ebl-fault F       spoil its answers (repeatable): lost-ack=K,
                      duplicate-ack=K, foreign-ack=K, refuse=K, no-eot,
                      always-fail, early-eot
Each radio also answers the radio console's remote commands and variable
reads, and reads its 128k flash back on request:
  --radio-vids 0|1    answer radio variable reads (VID 7, 257; default 0)
  --radio-flash FILE  write the radio's flash to FILE when it starts sending it
  --radio-fault F     spoil the flash read-back (repeatable): flash-lose=B
                      (lose block B's frame), flash-lose-every=N,
                      flash-lose-end, flash-lose-answers=N (the first N
                      answers to each ask), flash-deaf (asks unanswered)
The USB radio answers its own settings frames and "AT=" commands, reports its
clock ("WD=" lines too) and the joins of the site's radios, and drops into its
standalone bootloader on "AT+BLOAD", "BB" or radio command 20:
  --usb-radio-fault F spoil it (repeatable): short-replies (key, clock and
                      join replies cut short), no-menu (the bootloader stays
                      silent), no-boot (no "BOOT=" line after a reset)
  --usb-radio-reports SECS
                      the radio announces its start (boot line, joins) and
                      reports its clock and a "WD=PAN" line every SECS
                      seconds (default: none of these)
)";

namespace {

// Far beyond any one site, and what the serial numbers drawn leave room for.
constexpr long long kMaxInverters = 1000000;

// Succeeds only when strtod used the whole text: an empty string leaves end at text and "5s"
// leaves it on the s, so both fail. errno is cleared first because strtod sets it on a range error
// but does not reset it on success. isfinite turns away "inf" and "nan", which strtod reads as
// valid; "inf" would otherwise pass a test such as d >= 0.
bool number(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(out);
}

// The whole-text rule of number for integers, with lo and hi themselves allowed. The base is fixed
// at 10, so "010" is ten and "0x10" fails at the x.
bool integer(const char* text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out >= lo && out <= hi;
}

} // namespace

// Help and errors leave the same way: nothing is returned and error says why, the exact word
// "help" being the mark of a request for the usage text. The first problem found ends the parsing.
// When a plain option is given twice, the last value stays.
std::optional<SimOptions> parseOptions(int argc, char** argv, std::string& error) {
    SimOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Tested before the check for a value because these two are the only names that take none.
        if (name == "--help" || name == "-h") {
            error = "help";
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = "missing value for " + std::string(name);
            return std::nullopt;
        }
        // Stepping i here makes the loop's own ++i land on the next name. The value is taken
        // whatever it looks like, so "--log --help" sets the log path to "--help" and shows no
        // usage.
        const char* value = argv[++i];
        // d and n are scratch space, since number and integer write to them even when they fail.
        // ok starts true so that options which keep their text as it is, such as --log, need no
        // check.
        double d = 0;
        long long n = 0;
        bool ok = true;
        // The numeric branches here read left to right: parse, test the range, then assign inside
        // a comma expression whose value is true. A failed step stops the && chain, so with
        // "--day-phase 1.5" the test d <= 1 fails and dayPhase is not touched. Two branches do
        // more than copy: --pic24-latency divides milliseconds by 1000, so 2 is stored as 0.002,
        // and --usb-radio-reports sets clockEvery, diagnosticEvery and announceStart together.
        if (name == "--inverters")
            ok = integer(value, 1, kMaxInverters, n) && ((o.inverters = static_cast<int>(n)), true);
        else if (name == "--znet")
            ok = integer(value, 0, kMaxInverters, n) && ((o.znet = static_cast<int>(n)), true);
        else if (name == "--bootloader")
            ok =
                integer(value, 0, kMaxInverters, n) && ((o.bootloader = static_cast<int>(n)), true);
        else if (name == "--seed") {
            // Seeds use the full unsigned 64-bit range, which integer cannot return, so strtoull
            // is called directly. Base 0 lets the prefix choose the base: "0x10" is 16 and "010"
            // is 8, unlike in the other integer options.
            char* end = nullptr;
            errno = 0;
            o.seed = std::strtoull(value, &end, 0);
            ok = errno == 0 && end != value && *end == '\0';
            // Seed 0 is a valid choice, so this flag is what tells it from no seed given.
            o.seedGiven = true;
        } else if (name == "--interval")
            ok = number(value, d) && d >= 0.01 && ((o.interval = d), true);
        else if (name == "--heartbeat")
            ok = number(value, d) && d >= 0.01 && ((o.heartbeat = d), true);
        else if (name == "--day-seconds")
            ok = number(value, d) && d >= 1 && ((o.daySeconds = d), true);
        else if (name == "--day-phase")
            ok = number(value, d) && d >= 0 && d <= 1 && ((o.dayPhase = d), true);
        else if (name == "--crc-errors")
            ok = number(value, d) && d >= 0 && d <= 1 && ((o.crcErrors = d), true);
        else if (name == "--noise")
            ok = number(value, d) && d >= 0 && d <= 1 && ((o.noise = d), true);
        else if (name == "--unplug-after")
            ok = number(value, d) && d >= 0 && ((o.unplugAfter = d), true);
        else if (name == "--replug-after")
            ok = number(value, d) && d >= 0 && ((o.replugAfter = d), true);
        else if (name == "--duration")
            ok = number(value, d) && d > 0 && ((o.duration = d), true);
        else if (name == "--log")
            o.logPath = value;
        else if (name == "--log-detail")
            ok = integer(value, 0, 1, n) && ((o.logDetail = n != 0), true);
        else if (name == "--link")
            o.linkPath = value;
        else if (name == "--out")
            o.outPath = value;
        else if (name == "--replay")
            o.replayPath = value;
        else if (name == "--rate")
            ok = number(value, d) && d >= 0 && ((o.rate = d), true);
        else if (name == "--replay-wait")
            ok = number(value, d) && d > 0 && ((o.replayWait = d), true);
        else if (name == "--start-on-reader")
            ok = number(value, d) && d > 0 && ((o.startOnReader = d), true);
        else if (name == "--gateway") {
            o.gateway = value;
            // host and port are dropped after the check: the parse only tests the form of the
            // address, and the text itself stays in o.
            std::string host;
            uint16_t port = 0;
            ok = parseHostPort(o.gateway, host, port);
        } else if (name == "--gateway-from")
            o.gatewayFrom = value;
        else if (name == "--backlog")
            ok = integer(value, 0, 1 << 30, n) && ((o.backlog = static_cast<int>(n)), true);
        else if (name == "--xml-gateway")
            o.xmlGateway = value;
        else if (name == "--usb-bootloader")
            o.usbBootloader = value;
        else if (name == "--received")
            o.receivedPath = value;
        else if (name == "--c-interval")
            ok = number(value, d) && d >= 0.01 && d <= 60 && ((o.cInterval = d), true);
        else if (name == "--usb-radio-fault")
            ok = o.usbRadio.addFault(value);
        else if (name == "--usb-radio-reports")
            ok = number(value, d) && d > 0 &&
                 ((o.usbRadio.clockEvery = d), (o.usbRadio.diagnosticEvery = d),
                  (o.usbRadio.announceStart = true), true);
        else if (name == "--pic24-fault")
            ok = o.inverterSide.addFault(value);
        else if (name == "--ebl-fault")
            ok = o.inverterSide.addEblFault(value);
        else if (name == "--radio-fault")
            ok = o.inverterSide.addRadioFault(value);
        else if (name == "--radio-vids")
            ok = integer(value, 0, 1, n) && ((o.inverterSide.radioVids = n != 0), true);
        else if (name == "--radio-flash")
            o.inverterSide.flashPath = value;
        else if (name == "--ebl-image")
            o.inverterSide.eblImagePath = value;
        else if (name == "--pic24-image")
            o.inverterSide.imagePath = value;
        else if (name == "--pic24-latency")
            ok = number(value, d) && d >= 0 && d <= 10000 &&
                 ((o.inverterSide.latency = d / 1000), true);
        else {
            error = "unknown option " + std::string(name);
            return std::nullopt;
        }
        if (!ok) {
            error = "bad value for " + std::string(name) + ": " + value;
            return std::nullopt;
        }
    }
    // Site cuts one list of inverters into three kinds, so the two special kinds must fit in the
    // total. The default of 2 for --znet counts too: "--inverters 1" alone is refused, while
    // "--inverters 1 --znet 0" passes. With each count capped at a million, the sum fits an int.
    if (o.znet + o.bootloader > o.inverters) {
        error = "--znet and --bootloader together exceed --inverters";
        return std::nullopt;
    }
    if (!o.gateway.empty() && (!o.outPath.empty() || !o.replayPath.empty())) {
        error = "--gateway does not go with --out or --replay";
        return std::nullopt;
    }
    // Both are optionals, so the test is whether the option was given, not its value:
    // "--unplug-after 0" satisfies it.
    if (o.replugAfter && !o.unplugAfter) {
        error = "--replug-after needs --unplug-after";
        return std::nullopt;
    }
    if (!o.replayPath.empty() && !o.outPath.empty()) {
        error = "--replay and --out do not go together";
        return std::nullopt;
    }
    // startOnReader above 0 means the option was given, since 0 is the default and the parser
    // refuses it as a value.
    if (!o.xmlGateway.empty() &&
        (!o.outPath.empty() || !o.replayPath.empty() || o.startOnReader > 0)) {
        error = "--xml-gateway goes with none of --out, --replay and --start-on-reader";
        return std::nullopt;
    }
    // Scheduler puts every event back after running it, so a stream has no end of its own and
    // needs this limit.
    if (!o.outPath.empty() && !o.duration) {
        error = "--out needs --duration";
        return std::nullopt;
    }
    return o;
}

} // namespace velsim
