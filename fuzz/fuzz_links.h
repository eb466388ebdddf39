#pragma once
// What the PAN server is linked to in the front-end fuzz target: a radio
// port, the consoles, forwarding, the IP gateway's transmit side and the main
// window's list. Each reads every byte and text it is handed, as the real
// parts would, so a wrong length or a stale record shows up under
// AddressSanitizer. checkTable states what must hold of the inverter table
// after any sequence of packets, hide switches, sorts and purges.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "inverter/inverter_record.h"
#include "inverter/inverter_table.h"
#include "inverter/sort_key.h"
#include "pan/zpanserver.h"

namespace fuzzlinks {

inline volatile unsigned gSink;

inline unsigned touch(const uint8_t* p, int n) {
    unsigned s = 0;
    for (int i = 0; i < n; ++i)
        s += p[i];
    return s;
}
inline unsigned touch(std::string_view t) {
    return touch(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int>(t.size()));
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz_frontend: %s\n", what);
    std::abort();
}

// The radio's port: reads hand out what an op queued, writes are read back.
struct Port : vel::ManagedRadioPort {
    bool open = true;
    std::string pending;
    int openAutoResult = 0; // what the next presence check reports
    int storedBaud = 115200;

    bool isOpen() const override { return open; }
    int read(uint8_t* buf, int max) override {
        if (!open || max <= 0)
            return 0;
        const auto n = static_cast<int>(std::min<std::size_t>(pending.size(), std::size_t(max)));
        std::copy_n(pending.data(), n, buf);
        pending.erase(0, std::size_t(n));
        return n;
    }
    int write(const uint8_t* buf, int count) override {
        if (!open)
            return 0;
        gSink = touch(buf, count);
        return count;
    }
    void applyOptions(const vel::Options&) override {}
    int baud() const override { return storedBaud; }
    int setBaud(int b) override {
        storedBaud = b;
        return 0;
    }
    int open_auto() override {
        const int r = openAutoResult;
        openAutoResult = 0;
        if (r == 1)
            open = true;
        return r;
    }
    void close() override { open = false; }
};

struct Links : vel::ForwardLink,
               vel::RadioConsoleLink,
               vel::InverterConsoleLink,
               vel::XModemLink,
               vel::GatewayTxLink {
    bool waiting = false;
    bool xmodemRunning = false;
    bool connected = true;

    void forwardPacket(std::string_view l) override { gSink = touch(l); }
    void bootloaderText(int, std::string_view t) override { gSink = touch(t); }
    void atReply(std::string_view t) override { gSink = touch(t); }
    void blReply(std::string_view t) override { gSink = touch(t); }
    void eblText(std::string_view t) override { gSink = touch(t); }
    void diagnosticText(std::string_view t) override { gSink = touch(t); }
    void setFirmwareVersionText(std::string_view t) override { gSink = touch(t); }
    void znetPacket(const uint8_t* p, int n) override { gSink = touch(p, n); }
    bool waitingForBootloaderOutput() const override { return waiting; }
    void em250VidPacket(const uint8_t* p, int n) override { gSink = touch(p, n); }
    void inverterVidReply(uint32_t, uint8_t, std::string_view v) override { gSink = touch(v); }
    void vidReadReply(uint32_t, uint8_t, const char* v, int n) override {
        gSink = touch(reinterpret_cast<const uint8_t*>(v), n);
    }
    void vidWriteAck(uint32_t, uint8_t, const char* v, int) override {
        gSink = touch(std::string_view(v));
    }
    void telemetryFrame(const uint8_t* p, int n) override { gSink = touch(p, n); }
    bool transferRunning() const override { return xmodemRunning; }
    bool gatewayConnected() const override { return connected; }
    int putTcp(const uint8_t* p, int n) override {
        gSink = touch(p, n);
        return 0;
    }
};

// The inverter list in owner-data mode: it keeps a row count and asks for
// the texts of each row it is told to repaint.
struct Window : vel::PanWindowLink {
    const vel::InverterTable* table = nullptr;

    void drawRow(int row) const {
        const vel::TInverterRecord* r = table->recordAt(row);
        if (!r)
            return;
        const vel::DisplayRow& d = r->listRow;
        gSink = touch(d.serial) + touch(d.name) + touch(d.acWatts) + touch(d.acVolts) +
                touch(d.alarmCodes) + touch(d.frequency) + touch(d.lifetime) +
                touch(d.temperature) + touch(d.runTime) + touch(d.reportTime) + touch(d.firmware) +
                touch(r->rTimerText);
    }
    void setListCount(int count) override {
        if (count != static_cast<int>(table->shownCount()))
            fail("list count differs from the shown list");
    }
    void invalidateRow(int row) override { drawRow(row); }
    void invalidateRows(const vel::RowSpan& span) override {
        if (span.empty())
            return;
        if (span.first > span.last || span.first < 0)
            fail("row span out of order");
        for (int32_t row = span.first; row <= span.last; ++row)
            drawRow(row);
    }
    void refreshList() override {
        for (int32_t row = 0; row < static_cast<int32_t>(table->shownCount()); ++row)
            drawRow(row);
    }
};

// The shown list is whole, each record is found by its serial number, and
// after a sort every shown record sits at its own row in key order.
inline void checkTable(vel::InverterTable& table, bool telemIp) {
    const auto all = table.inverterList();
    const auto visible = table.visibleList();
    if (all.size() != table.inverterCount() || visible.size() != table.visibleCount())
        fail("list sizes differ from their counts");
    const std::unordered_set<const vel::TInverterRecord*> owned(all.begin(), all.end());
    if (owned.size() != all.size())
        fail("a record is twice in inverterList");
    for (const vel::TInverterRecord* r : visible)
        if (!owned.count(r))
            fail("a visible record is not in inverterList");
    for (const vel::TInverterRecord* r : all) {
        const vel::TInverterRecord* found = table.findRecord(r->serial());
        if (!found || found->serial() != r->serial())
            fail("a record is not found by its serial number");
    }

    table.sortList();
    const auto shown = table.shownList();
    if (shown.size() != table.shownCount() || table.recordAt(-1) ||
        table.recordAt(static_cast<int32_t>(shown.size())))
        fail("shown list and row count differ");
    const vel::SortSpec spec =
        vel::SortSpec::make(table.sortColumn(), table.sortReverse(), telemIp);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (table.recordAt(static_cast<int32_t>(i)) != shown[i])
            fail("recordAt differs from the shown list");
        if (shown[i]->listPosition() != static_cast<int32_t>(i))
            fail("a shown record's list position is not its row");
        if (i == 0)
            continue;
        const int c = vel::compareKeys(vel::makeSortKey(*shown[i - 1], spec),
                                       vel::makeSortKey(*shown[i], spec));
        if (spec.reverse ? c < 0 : c > 0)
            fail("the shown list is out of order after a sort");
    }
}

} // namespace fuzzlinks
