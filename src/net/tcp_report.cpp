// What the engine tells people: connection descriptions, the connection log
// "TCP-CONNECT.log" and the connection report.
#include <arpa/inet.h>

#include <cstring>
#include <ostream>
#include <sstream>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "net/tcp.h"
#include "net/tcp_connection.h"
#include "platform/net_info.h"

namespace vel {
namespace {

constexpr int kReportEverySecs = 900;
constexpr const char* kLogName = "TCP-CONNECT.log";

bool connectionLogOn() {
    return options().tcpLogConnection != 0;
}

// Days and hours appear only when they are not zero, each with its own leading space: 65 seconds
// gives " 01:05", and 2 hours more give " 02: 01:05".
std::string elapsedText(const timespan& s) {
    std::string t;
    if (s.days != 0)
        t += strf(" %02d ", s.days);
    if (s.hours() != 0)
        t += strf(" %02u:", s.hours());
    t += strf(" %02u:%02u", s.minutes(), s.seconds());
    return t;
}

} // namespace

LocalAddresses localAddresses() {
    LocalAddresses a;
    const platform::NetInfo info = platform::localNetInfo();
    a.hostName = info.hostName;
    for (const std::string& text : info.addresses) {
        if (a.texts.size() >= LocalAddresses::kMax)
            break;
        in_addr parsed{};
        if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
            continue;
        a.numbers.push_back(ntohl(parsed.s_addr));
        a.texts.push_back(text);
    }
    return a;
}

std::string TCP::describe(const TcpRxThread& c) const {
    return c.name() + " " + elapsedText(timepoint::now() - c.created());
}

std::string TCP::connText() {
    std::lock_guard lock(mutex_);
    description_ = connections_.empty() ? "<Empty>" : describe(*connections_.front());
    return description_;
}

// Only queues the line; writeConnectionLog() later moves it to the file from secProc().
void TCP::logConn(const TcpRxThread& c, const char* what) {
    char slot[kLogSlotSize] = {};
    const std::string line =
        timeStamp() + " " + c.name() + " " + (c.outbound() ? "EST-OUT" : "LIS-IN") + " " + what;
    // Copies at most one byte less than the slot, which was zeroed above, so a long line is cut
    // but stays terminated.
    std::strncpy(slot, line.c_str(), sizeof slot - 1);
    log_.put(slot); // lost when 64 lines wait unwritten
}

void TCP::writeConnectionLog() {
    std::string text;
    char slot[kLogSlotSize];
    while (log_.get(slot)) {
        slot[sizeof slot - 1] = '\0';
        text += slot;
        text += kLogEol;
    }
    if (!text.empty())
        appendLog({"Log", "TCP"}, kLogName, text);
}

void TCP::secProc() {
    // Called before mutex_ is taken; estLoop() likewise releases the lock around this call.
    reapFinished();
    if (outbound_) {
        std::lock_guard lock(mutex_);
        description_ = connections_.empty() ? "<Empty>" : describe(*connections_.front());
        if (estState_ != 2)
            estConId_ = 0;
    }
    // Packets lost to a peer that stopped reading.
    {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_) {
            // The counter is atomic and may grow meanwhile, so it is read once. With 12 dropped
            // and 5 already told, the line says 7 and 12 is remembered; later drops fall into the
            // next line.
            const uint64_t dropped = c->txDropped;
            if (dropped != c->txDroppedLogged) {
                logConn(*c, strf("Dropped %llu",
                                 static_cast<unsigned long long>(dropped - c->txDroppedLogged))
                                .c_str());
                c->txDroppedLogged = dropped;
            }
        }
    }
    if (!connectionLogOn()) {
        // The lines wait (up to 64) until the switch is turned on.
        reportTicks_ = 0;
        return;
    }
    writeConnectionLog();
    // Counts calls, not time. The old value is compared before it is raised, so after a reset to 0
    // the report comes on the 901st call.
    if (reportTicks_++ >= kReportEverySecs) {
        reportTicks_ = 0;
        std::ostringstream report;
        // connReport() locks mutex_ itself, and the mutex is not recursive, so the lock scopes
        // above must have ended by here.
        connReport(report);
        std::string text;
        for (char ch : report.str()) {
            if (ch == '\n')
                text += kLogEol;
            else
                text += ch;
        }
        appendLog({"Log", "TCP"}, kLogName, text);
    }
}

void TCP::connReport(std::ostream& out) {
    std::lock_guard lock(mutex_);
    out << "\n";
    out << timeStamp() << "Beg TCP Listen/Inbound connection report\n";
    // One moment serves all rows, so their up times can be compared with each other.
    const timepoint now = timepoint::now();
    for (const auto& c : connections_) {
        const timespan s = now - c->created();
        out << "TCP " << c->name() << " (" << c->peerAddress() << ") "
            << " TIME:" << strf(" %02d:%02u:%02u:%02u", s.days, s.hours(), s.minutes(), s.seconds())
            << "\n";
    }
    out << connections_.size() << " Inbound TCP listen connections\n";
    out << "\n";
}

} // namespace vel
