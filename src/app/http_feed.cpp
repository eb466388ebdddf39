/*
 * Keeps the HTTP endpoint in step with the options and feeds it a copy of the program's state.
 * Each call of second first applies the current settings, then, if the endpoint runs, builds a new
 * snapshot from the sources and the options and publishes it. The flag tried_ and the copy
 * applied_ carry the last attempted settings from one call to the next, so start is called again
 * only when something has changed.
 */
#include "app/http_feed.h"

#include <ctime>

#include "app/vel_core.h"
#include "base/options.h"
#include "base/problems.h"
#include "base/version.h"
#include "pan/zpanserver.h"
#include "serial/tcomport.h"

namespace vel {
namespace {

// Reports and clears share this one key, so a successful start or switching the endpoint off
// removes an earlier failure.
constexpr const char* kProblemKey = "http";

// A setting left out of this comparison would not restart the endpoint when it alone changes.
bool sameSettings(const HttpSettings& a, const HttpSettings& b) {
    return a.address == b.address && a.port == b.port && a.allow == b.allow;
}

LinkStatus link(const char* name, const std::string& state, bool enabled, bool up) {
    LinkStatus l;
    l.name = name;
    l.state = state;
    l.enabled = enabled;
    l.up = up;
    return l;
}

} // namespace

void HttpFeed::followSettings() {
    const Options& o = options();
    if (o.httpEnable == 0) {
        // Clearing tried_ makes a later switch-on start afresh, even with the same settings as
        // before.
        if (tried_) {
            endpoint_.stop();
            problems().clear(kProblemKey);
            tried_ = false;
        }
        return;
    }
    HttpSettings wanted;
    wanted.address = o.httpAddress;
    wanted.port = o.httpPort;
    wanted.allow = o.httpAllow;
    // A failed start also counts as applied: the same settings are not tried again each second,
    // only after a change or an off and on.
    if (tried_ && sameSettings(wanted, applied_))
        return;
    tried_ = true;
    applied_ = wanted;
    // Port 0 becomes a failure text without calling start; an empty text means success.
    const std::string failure = wanted.port == 0 ? std::string("port 0 is not a port to listen on")
                                                 : endpoint_.start(wanted);
    if (failure.empty())
        problems().clear(kProblemKey);
    else
        problems().report(kProblemKey,
                          "HTTP endpoint not started: " + failure + " (section [HTTP] of VEL.INI)");
}

std::shared_ptr<HttpSnapshot> HttpFeed::snapshot(const Sources& src) const {
    auto snap = std::make_shared<HttpSnapshot>();
    const int64_t now = std::time(nullptr);
    takeSiteSnapshot(src.server.table(), src.server.siteTotals(), now, snap->site);

    ServiceStatus& st = snap->status;
    st.program = kProgramWord;
    st.title = kProgramTitle;
    st.version = kProgramVersion;
    st.startedUnix = src.startedUnix;
    st.radioOpen = src.port.isOpen();
    // The device name is asked for only while the port is open, and is empty otherwise.
    st.radioDevice = src.port.isOpen() ? src.port.openedDevice() : std::string();
    st.radioBaud = static_cast<uint32_t>(src.port.baud());
    st.radioText = src.texts.usb;

    const Options& o = options();
    LinkStatus listen =
        link("listen", src.texts.listen, o.listenPort1 != 0, src.texts.listenConnected);
    listen.port = o.listenPort1;
    listen.connections = src.connections[0];
    st.links.push_back(listen);
    // Names count from 1 and connections[0] belongs to the listener, so n = 0 gives "fwd1" with
    // connections[1].
    for (std::size_t n = 0; n < src.texts.fwd.size(); ++n) {
        const std::string name = "fwd" + std::to_string(n + 1);
        LinkStatus f =
            link(name.c_str(), src.texts.fwd[n], o.fwd[n].active != 0, src.texts.fwdConnected[n]);
        f.address = o.fwd[n].ip;
        f.port = o.fwd[n].port;
        f.connections = src.connections[n + 1];
        st.links.push_back(f);
    }
    LinkStatus gateway = link("gateway", src.texts.xml, o.xmlEnable != 0, src.texts.xmlFresh);
    gateway.address = o.xmlEnable != 0 ? o.xmlIp4 : "";
    st.links.push_back(gateway);

    const RxCounters rx = src.server.rxCounters();
    const PanCounters& pan = src.server.counters();
    st.linesReceived = rx.lines;
    st.packets = rx.packets;
    st.crcErrors = rx.crcErrors;
    st.linesBySource = {{"serial", rx.serial.lines}, {"ip", rx.ipLines}, {"xml", rx.xmlLines}};
    st.linesDropped = {{"crc", rx.crcErrors},
                       {"size", rx.sizeErrors},
                       {"unknown", rx.unknownLines},
                       {"empty_payload", rx.emptyPayloads},
                       {"overlong", rx.serial.overlongLines},
                       {"broken", rx.serial.linesBroken},
                       {"xml_ignored", rx.xmlIgnored}};
    st.framesDropped = {{"abandoned", rx.serial.framesAbandoned},
                        {"too_long", uint64_t(rx.serial.framesTooLong) + rx.framesTooLong},
                        {"checksum", rx.serial.frameChecksumErrors},
                        {"too_short", pan.framesTooShort}};
    st.telemetryPackets = pan.telemetryPackets;
    st.recordsAdded = pan.recordsAdded;
    st.recordsPurged = pan.recordsPurged;
    st.problems = problems().byImportance();
    return snap;
}

// Settings come first, so an endpoint started in this call gets its first snapshot at once; while
// it is stopped no copy is made.
void HttpFeed::second(const Sources& sources) {
    followSettings();
    if (endpoint_.running())
        endpoint_.publish(snapshot(sources));
}

// With tried_ cleared, a later call of second would start the endpoint again if it is still
// enabled.
void HttpFeed::stop() {
    endpoint_.stop();
    tried_ = false;
}

} // namespace vel
