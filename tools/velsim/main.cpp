// velsim: plays the USB radio of a site of inverters on a pseudo-terminal
// (or into a file, or as an Ethernet gateway's XML page), for demonstrations
// and end-to-end tests of VEL.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "energy_log.h"
#include "gateway.h"
#include "inverter_side.h"
#include "replay.h"
#include "scheduler.h"
#include "sim_options.h"
#include "site.h"
#include "transport.h"
#include "usb_bootloader.h"
#include "usb_radio.h"
#include "xml_gateway.h"

namespace {

// A volatile sig_atomic_t is a type that a signal handler may portably write. The loops poll it,
// and the replay and USB bootloader modes receive it as an argument.
volatile std::sig_atomic_t stopRequested = 0;
void onStopSignal(int) {
    stopRequested = 1;
}

void installSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal; // no SA_RESTART: a wait ends at once
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // whoever read our first line may have gone
}

// Unplugging and plugging in, at fixed times of the run.
struct Control {
    // Seconds since the start of the run; the entries are kept in time order because the main loop
    // walks them with one index.
    double t;
    bool plugIn;
};

// Upper limit of one wait in the main loop, after which the next due time is worked out again.
constexpr double kLongestWait = 0.25;
constexpr size_t kMaxJoiners = 8;

// The site's lines while the USB radio runs its application; nothing while
// its bootloader has the line.
class RadioGate : public velsim::ByteSink {
  public:
    RadioGate(velsim::ByteSink& line, const velsim::UsbRadio& radio) : line_(line), radio_(radio) {}
    bool put(const velsim::Bytes& chunk) override {
        // While the bootloader has the line, the chunk is discarded but reported as taken. Both
        // references must outlive the gate.
        return radio_.inBootloader() || line_.put(chunk);
    }

  private:
    velsim::ByteSink& line_;
    const velsim::UsbRadio& radio_;
};
constexpr double kDrainSeconds = 5.0;

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto parsed = velsim::parseOptions(argc, argv, error);
    if (!parsed) {
        // The error text "help" stands for a request for the usage: it goes to stdout with exit
        // code 0, while real errors go to stderr with 2.
        if (error == "help") {
            std::fputs(velsim::kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "velsim: %s\n%s", error.c_str(), velsim::kUsage);
        return 2;
    }
    velsim::SimOptions o = *parsed;
    // This mode takes over the whole run; no site, seed or inverters are set up for it.
    if (o.usbBootloader) {
        installSignals();
        return velsim::runUsbBootloader(o, stopRequested);
    }
    if (!o.seedGiven) {
        o.seed = static_cast<uint64_t>(std::time(nullptr));
        // Printed so that the same seed can be given again for another run.
        std::fprintf(stderr, "velsim: seed %llu\n", static_cast<unsigned long long>(o.seed));
    }

    // Replay needs no simulated site: it sends the file over a pseudo-terminal and exits with 0,
    // with 1 on an error, or with 3 if some lines were not taken.
    if (!o.replayPath.empty()) {
        velsim::PtyTransport pty(o.linkPath, o.backlog);
        installSignals();
        if (!pty.plugIn(error)) {
            std::fprintf(stderr, "velsim: %s\n", error.c_str());
            return 1;
        }
        velsim::ReplayResult r;
        if (!velsim::replayFile(o.replayPath, o.rate, o.replayWait, pty, stopRequested, r, error)) {
            std::fprintf(stderr, "velsim: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr,
                     "velsim: replayed %llu lines in %.3f s (%.0f lines/s), %llu not taken\n",
                     static_cast<unsigned long long>(r.chunks), r.seconds,
                     r.seconds > 0 ? double(r.chunks) / r.seconds : 0.0,
                     static_cast<unsigned long long>(r.failed));
        // The terminal stays until the reader has had its bytes.
        velsim::HostInput input;
        pty.drain(kDrainSeconds, input);
        return r.failed == 0 ? 0 : 3;
    }

    velsim::Site site(o, o.seed);
    velsim::Scheduler scheduler(site, o, o.seed);
    velsim::EnergyLog log;
    if (!o.logPath.empty() && !log.open(o.logPath, o.logDetail)) {
        std::fprintf(stderr, "velsim: cannot write %s\n", o.logPath.c_str());
        return 1;
    }
    // A null pointer tells the scheduler that no log is wanted.
    velsim::EnergyLog* logp = o.logPath.empty() ? nullptr : &log;

    // With an output file, time is simulated: the main loop jumps from event to event instead of
    // following the clock.
    const bool realTime = o.outPath.empty();
    std::unique_ptr<velsim::Transport> line;
    velsim::GatewayTransport* gateway = nullptr;
    if (!o.gateway.empty()) {
        std::string host;
        uint16_t port = 0;
        velsim::parseHostPort(o.gateway, host, port);
        auto g = std::make_unique<velsim::GatewayTransport>(host, port, o.gatewayFrom, site);
        // line owns the transport; this plain pointer gives access to the gateway's counters at
        // the end and stays valid as long as line does.
        gateway = g.get();
        line = std::move(g);
    } else if (!o.xmlGateway.empty())
        line = std::make_unique<velsim::XmlGatewayTransport>(o.xmlGateway);
    else if (realTime)
        line = std::make_unique<velsim::PtyTransport>(o.linkPath, o.backlog);
    else
        line = std::make_unique<velsim::FileTransport>(o.outPath);
    installSignals();
    if (!line->plugIn(error)) {
        std::fprintf(stderr, "velsim: %s\n", error.c_str());
        return 1;
    }

    if (realTime && o.startOnReader > 0 && !gateway) {
        velsim::HostInput first;
        // Polls in steps of 0.05 s until something is received. The limit is counted in steps, not
        // measured on the clock.
        for (double waited = 0; first.received() == 0 && !stopRequested; waited += 0.05) {
            if (waited > o.startOnReader) {
                std::fprintf(stderr, "velsim: no reader opened the terminal\n");
                return 1;
            }
            line->wait(0.05, first, 0);
        }
        std::fprintf(stderr, "velsim: the reader opened the terminal\n");
    }

    std::vector<Control> controls;
    if (o.unplugAfter) {
        controls.push_back({*o.unplugAfter, false});
        if (o.replugAfter)
            controls.push_back({*o.unplugAfter + *o.replugAfter, true});
    }
    size_t nextControl = 0;
    const double end = o.duration.value_or(1e300);
    // Time zero for the durations and controls, taken after any wait for a reader. The steady
    // clock keeps changes of the system time out of the run.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    velsim::InverterSide inverters(o.inverterSide);
    velsim::UsbRadioOptions radioOptions = o.usbRadio;
    // The serial fills the low half of the EUI and the umac the high half, as the inverters' own
    // EUIs are built.
    radioOptions.eui = (uint64_t(velsim::kInverterUmac) << 32) | site.coordinatorSerial();
    for (int i = 0; i < site.size() && radioOptions.joiners.size() < kMaxJoiners; ++i)
        radioOptions.joiners.push_back(site.inverter(i).serial);
    velsim::UsbRadio radio(radioOptions);
    RadioGate gate(*line, radio);
    // The earliest event of any source. Including end makes simulated time stop exactly there when
    // nothing else is due sooner.
    const auto nextDue = [&] {
        double t = std::min({scheduler.nextTime(), inverters.nextTime(), radio.nextTime(), end});
        if (nextControl < controls.size())
            t = std::min(t, controls[nextControl].t);
        return t;
    };

    velsim::HostInput input;
    input.onBytes = [&](const uint8_t* bytes, size_t n, double t) {
        // The USB radio sees the bytes first, and its result decides whether the inverters get
        // them. Answers wait in their queues until the next pass of the main loop calls advance().
        if (radio.feed(bytes, n, t))
            inverters.feed(bytes, n, t);
    };
    int status = 0;
    while (!stopRequested) {
        // Capped at end so that a late wake-up does not produce events beyond the requested
        // duration.
        const double now = std::min(realTime ? elapsed() : nextDue(), end);
        // Controls take effect at their own times, between the events around them.
        while (nextControl < controls.size() && controls[nextControl].t <= now) {
            const Control c = controls[nextControl++];
            // Brings the site up to the control's own time first. If the loop wakes at 10.2 for an
            // unplug at 10, lines due by 10 still go to the connected line and later ones meet the
            // unplugged one.
            scheduler.advanceTo(c.t, gate, logp);
            if (!c.plugIn)
                line->unplug();
            else if (!line->plugIn(error)) {
                std::fprintf(stderr, "velsim: %s\n", error.c_str());
                status = 1;
                // The flag is tested at the top of the main loop, so the rest of this pass still
                // runs.
                stopRequested = 1;
            }
        }
        scheduler.advanceTo(now, gate, logp);
        inverters.advance(now, gate);
        // Writes to the line directly, because the gate would swallow what the radio sends while
        // in its bootloader.
        radio.advance(now, *line);
        // Tested after the advances, so events due exactly at end are still sent.
        if (now >= end)
            break;
        // The due time is computed afresh because the advances above have moved it. In simulated
        // time there is no wait, and the next pass goes straight to the next event.
        if (realTime)
            line->wait(std::min(kLongestWait, nextDue() - elapsed()), input, now);
    }
    // The last lines are still on their way: closing now would drop them.
    if (auto* pty = dynamic_cast<velsim::PtyTransport*>(line.get());
        pty && realTime && !stopRequested)
        pty->drain(kDrainSeconds, input);
    if (gateway)
        std::fprintf(stderr,
                     "velsim: gateway sent %llu lines, answered %llu reads and %llu writes\n",
                     static_cast<unsigned long long>(gateway->linesSent()),
                     static_cast<unsigned long long>(gateway->answers().reads()),
                     static_cast<unsigned long long>(gateway->answers().writes()));
    // Stays 0 unless plugging back in failed; a stop by signal also ends with 0.
    return status;
}
