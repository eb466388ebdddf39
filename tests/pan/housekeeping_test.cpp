// The once-a-second pass, inverters in their bootloader and the hide switch.
#include "server_fixture.h"

namespace {

using namespace pantest;
using Housekeeping = ServerFixture;

WsPacket fromSerial(uint32_t serial, uint16_t watts = 49) {
    WsPacket p;
    p.serial = serial;
    p.acPower = watts;
    return p;
}

TEST_F(Housekeeping, PurgeLimit) {
    struct Case {
        uint32_t purgeTimer;
        int silentSecondsKept; // passes the record survives
    };
    // A limit below 10 acts as 10, so 0, 5 and 10 give the same result. The record outlives the
    // limit by one pass: with 20 it is still there after 21 silent passes and goes in the 22nd.
    const Case cases[] = {{5, 11}, {0, 11}, {10, 11}, {20, 21}};
    for (const Case& c : cases) {
        opts.get().purgeTimer = c.purgeTimer;
        // Each case needs a fresh record. close() empties the table but also closes the port, so
        // the port is marked open again by hand.
        server.close();
        port.open = true;
        sendWs(WsPacket{});
        passes(c.silentSecondsKept);
        EXPECT_NE(record(), nullptr) << c.purgeTimer;
        // Three cases expect the same text with 11, so a message left from an earlier case would
        // satisfy the check below.
        debug.lines.clear();
        passes(1);
        EXPECT_EQ(record(), nullptr) << c.purgeTimer;
        EXPECT_TRUE(debug.has(vel::strf("Purge timer=%d Purging 110076862", c.silentSecondsKept)));
        EXPECT_EQ(server.shownCount(), 0u);
        EXPECT_EQ(window.counts.back(), 0);
    }
}

// The pass walks the shown list in order and hands each record its row:
// the R.Timer texts must name the rows the list really shows, also for a
// reversed sort with equal keys, and after records moved.
TEST_F(Housekeeping, RowTimerTextsFollowTheListOrder) {
    const uint16_t powers[] = {30, 10, 30, 20, 30, 10, 40};
    for (uint32_t i = 0; i < 7; ++i)
        sendWs(WsPacket{.serial = 110076862 + i, .acPower = powers[i]});
    server.table().sortByColumn(2, false); // by power, reversed: equal powers tie
    for (int pass = 0; pass < 3; ++pass) {
        passes(1);
        const auto shown = server.table().shownList();
        ASSERT_EQ(shown.size(), 7u);
        for (std::size_t row = 0; row < shown.size(); ++row) {
            EXPECT_EQ(shown[row]->listPosition(), int32_t(row));
            // Rows count from 0 in listPosition() but from 1 in the text: row 0 with secTimer 1
            // reads "01.1".
            EXPECT_EQ(shown[row]->rTimerText,
                      vel::strf("%.2d.%d", int(row + 1), int(shown[row]->secTimer)))
                << "row " << row << " pass " << pass;
        }
        // This moves a record before the next pass: after pass 0 the first serial drops from 30 to
        // 25 and belongs between the 30s and the 20. It was also just heard, so its secTimer then
        // differs from the others.
        sendWs(WsPacket{.serial = 110076862 + uint32_t(pass), .acPower = 25});
    }
}

TEST_F(Housekeeping, RequestPurgeDropsEveryRecordNotJustHeard) {
    sendWs(fromSerial(110000001));
    sendWs(fromSerial(110000002));
    passes(1);
    sendWs(fromSerial(110000001)); // heard again: secTimer 0
    // The call only leaves a request; the next pass carries it out and clears the flag. Without
    // the packet just above, the first record would have secTimer 1 like the second and be dropped
    // too.
    server.requestPurge();
    EXPECT_TRUE(server.purgePending());
    passes(1);
    EXPECT_NE(record(110000001), nullptr);
    EXPECT_EQ(record(110000002), nullptr);
    EXPECT_FALSE(server.purgePending());
    EXPECT_EQ(server.counters().recordsPurged, 1u);
}

TEST_F(Housekeeping, PortOpenedAnewEmptiesTheTable) {
    sendWs(fromSerial(110000001));
    // The bytes are all zero, so the mark at byte 28 is missing. Such a packet is still counted,
    // as WithoutTheMarkOnlyLogged shows, which gives wzCnt() a value to lose.
    sendLine(withCrc("WZ=" + encode(std::vector<uint8_t>(40))));
    ASSERT_EQ(server.wsCnt(), 1u);
    passes(3);
    port.written.clear();

    port.openAutoResult = 1;
    passes(1);
    EXPECT_EQ(server.table().inverterCount(), 0u);
    EXPECT_EQ(port.written, "\n");
    EXPECT_EQ(server.wsCnt(), 0u);
    EXPECT_EQ(server.wzCnt(), 0u);
    EXPECT_EQ(server.wsIdleSecs(), 0u);
    EXPECT_EQ(server.wzIdleSecs(), 0u);
    EXPECT_EQ(window.counts.back(), 0);
}

TEST_F(Housekeeping, NoPortCheckDuringAnXModemUpload) {
    // While an upload runs the pass leaves the port check out, so the waiting result 1 stays
    // unread and the table keeps its record. The upload itself still gets its tick.
    xmodem.running = true;
    port.openAutoResult = 1;
    sendWs(fromSerial(110000001));
    passes(1);
    EXPECT_EQ(port.openAutoCalls, 0);
    EXPECT_EQ(server.table().inverterCount(), 1u);
    EXPECT_EQ(xmodem.ticks, 1);

    xmodem.running = false;
    passes(1);
    EXPECT_EQ(port.openAutoCalls, 1);
    EXPECT_EQ(server.table().inverterCount(), 0u);
}

TEST_F(Housekeeping, OptionsTakenEverySecond) {
    opts.get().baud = 57600;
    vel::copyText(opts.get().euiPan, "34c69a00068fa3be");
    opts.get().panBootAuto = 1;
    passes(1);
    EXPECT_EQ(port.setBaudCalls, std::vector<int>{57600});
    EXPECT_EQ(server.panEui(), 0x34C69A00068FA3BEull);
    EXPECT_EQ(radioConsole.count("eui 34c69a00068fa3be"), 1);
    EXPECT_TRUE(debug.has("iniCfg.ec_euiPan=34c69a00068fa3be 34c69a00068fa3be"));
    EXPECT_EQ(server.radioAutoBoot(), 1);
    EXPECT_EQ(radioConsole.count("tick"), 1);
    EXPECT_EQ(inverterConsole.events, std::vector<std::string>{"tick"});

    // The speed is set once; the automatic boot flag only at the first pass.
    opts.get().panBootAuto = 0;
    passes(1);
    EXPECT_EQ(port.setBaudCalls.size(), 1u);
    EXPECT_EQ(server.radioAutoBoot(), 1);
    EXPECT_EQ(radioConsole.count("eui 34c69a00068fa3be"), 1); // already known
}

TEST_F(Housekeeping, ConfiguredSpeedWaitsWhileTheConsoleOrAnUploadOwnsIt) {
    opts.get().baud = 19200;
    // This differs from the configured 19200, so a pass that was free to set the speed would do
    // so. That gives the empty call lists below their meaning.
    port.storedBaud = 115200; // set for the radio's bootloader
    radioConsole.holdsSpeed = true;
    passes(2);
    EXPECT_TRUE(port.setBaudCalls.empty());
    radioConsole.holdsSpeed = false;
    // The console lets go just before the upload takes over, so the next pass shows that an upload
    // alone is enough to hold the speed back.
    xmodem.running = true;
    passes(1);
    EXPECT_TRUE(port.setBaudCalls.empty());
    xmodem.running = false;
    passes(1);
    EXPECT_EQ(port.setBaudCalls, std::vector<int>{19200});
}

TEST_F(Housekeeping, ShortEuiTextLeavesThePanEuiUnknown) {
    vel::copyText(opts.get().euiPan, "1234567");
    passes(1);
    EXPECT_EQ(server.panEui(), 0u);
}

TEST_F(Housekeeping, IpGatewayCountsAsAliveForSixtySeconds) {
    const uint8_t source[4] = {1, 0, 0, 10};
    const std::string ws = "WS=" + encode(WsPacket{}.bytes()) + "\n";
    server.handlePacketIp(source, reinterpret_cast<const uint8_t*>(ws.data()),
                          static_cast<int>(ws.size()));
    passes(60);
    EXPECT_TRUE(server.rx().ipAlive);
    passes(1);
    EXPECT_FALSE(server.rx().ipAlive);
}

TEST_F(Housekeeping, DayEnergyTotalsAndTheIniEntry) {
    sendWs(fromSerial(110000001, 3600)); // one watt-hour per second
    sendWs(fromSerial(110000002, 1800));
    passes(3);
    vel::TInverterRecord& a = *record(110000001);
    // Each pass adds the power divided by 3600: three passes give 3 Wh at 3600 W and 1.5 Wh at
    // 1800 W. Together that is 4.5 Wh, the 0.0045 kWh of the site.
    EXPECT_DOUBLE_EQ(a.dayEnergy.dayWh, 3.0);
    EXPECT_DOUBLE_EQ(record(110000002)->dayEnergy.dayWh, 1.5);
    EXPECT_EQ(a.listRow.dayEnergy, "3.00");
    EXPECT_EQ(server.siteTotals().count(), 2);
    EXPECT_EQ(server.siteTotals().wattSum(), 5400);
    EXPECT_DOUBLE_EQ(server.siteTotals().kwh(), 0.0045);
    // Stored in memory every second.
    const int slot = ini.find(110000001);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ini.entry(slot).acw, 3);
    EXPECT_EQ(ini.entry(slot).date, vel::julianDay(2024, 3, 10));
}

TEST_F(Housekeeping, DayEnergyStartsAgainAtMidnight) {
    fixedClock.set({2024, 3, 10, 23, 59, 58, 0});
    sendWs(fromSerial(110000001, 3600));
    passes(2);
    // The reference is used on both sides of midnight, so the record must be reset in place and
    // not replaced.
    vel::TInverterRecord& r = *record(110000001);
    EXPECT_DOUBLE_EQ(r.dayEnergy.dayWh, 2.0);
    EXPECT_EQ(r.dayEnergy.date, vel::julianDay(2024, 3, 10));

    // Telemetry comes before the new day's first pass: it already belongs
    // to the new day, in the record and in the new day's log.
    fixedClock.set({2024, 3, 11, 0, 0, 0, 0});
    sendWs(fromSerial(110000001, 3600));
    EXPECT_DOUBLE_EQ(r.dayEnergy.dayWh, 0.0);
    EXPECT_EQ(r.dayEnergy.date, vel::julianDay(2024, 3, 11));
    const std::string daily = logFile("Log/Month/2024-03-Mar/VEL 2024-03-Mar-11 Day-Time.log");
    const size_t at = daily.find("03/11/24 00:00:00 ");
    ASSERT_NE(at, std::string::npos) << daily;
    // The line is cut at its carriage return and split at blanks: field 0 is the date, 1 the time,
    // 2 the serial and 6 the AC-Wh.
    std::istringstream line(daily.substr(at, daily.find('\r', at) - at));
    std::string field[7];
    for (auto& f : field)
        line >> f;
    EXPECT_EQ(field[2], "110000001");
    EXPECT_EQ(field[6], "0") << "AC-Wh of the new day";
    passes(1);
    EXPECT_DOUBLE_EQ(r.dayEnergy.dayWh, 1.0); // the new day's first second only
    EXPECT_EQ(r.dayEnergy.date, vel::julianDay(2024, 3, 11));
    const int slot = ini.find(110000001);
    EXPECT_EQ(ini.entry(slot).acw, 1);
    EXPECT_EQ(ini.entry(slot).date, vel::julianDay(2024, 3, 11));
}

TEST_F(Housekeeping, AutomaticFirmwareReadsKeepWithinTheSecondsBudget) {
    // 25 inverters without firmware text reach secTimer 2 in the same pass:
    // reads of 26 bytes go out until 500 bytes were sent in that second.
    for (uint32_t i = 0; i < 25; ++i)
        sendWs(fromSerial(110000001 + i));
    // This pass only brings secTimer to 1. Whatever it wrote is cleared, so that the count below
    // covers the following second alone.
    passes(1);
    port.written.clear();
    passes(1);
    int reads = 0;
    for (std::size_t at = port.written.find("WS="); at != std::string::npos;
         at = port.written.find("WS=", at + 1))
        ++reads;
    // The budget is tested before a read and not after it: 19 reads make 494 bytes, still under
    // 500, so a 20th goes out and brings the sum to 520. The other five inverters get none in this
    // pass.
    EXPECT_EQ(reads, 20);
    EXPECT_EQ(server.txBytesThisSecond(), 520u);

    opts.get().pic24AutoReadVersion = 0;
    port.written.clear();
    passes(8); // secTimer 10
    EXPECT_EQ(port.written, "");
}

TEST_F(Housekeeping, BootloaderKeepAlive) {
    iniEntry(110076862, true);
    std::vector<uint8_t> f = znetFrame(110076862, 52, 24);
    f[18] = 3; // version 3.1
    f[19] = 1;
    // The value 125 appears as 2.5 s in the texts below, a ratio of 50 to 1.
    f[20] = 125; // idle seconds, little-endian
    f[21] = 0;
    frame(f);

    vel::TInverterRecord* r = record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bootloaderMode, 1);
    EXPECT_EQ(r->firmwareText, "BL 3.1");
    EXPECT_EQ(r->listRow.firmware, "BL 3.1");
    EXPECT_EQ(r->bootIdleText, "Bootload Idle  2.5s");
    EXPECT_EQ(r->listRow.alarmCodes, "Bootload Idle  2.5s");
    EXPECT_EQ(r->bootIdleSecsText, "2.5s");
    EXPECT_EQ(r->header.state & 0x1F, 8);
    EXPECT_EQ(r->header.acPower, 0);
    // Hidden in Inverters.ini, yet listed while it is in its bootloader.
    EXPECT_EQ(r->hidden, 1);
    EXPECT_TRUE(server.table().inVisibleList(*r));

    // Its next telemetry ends the bootloader state.
    sendWs(WsPacket{});
    EXPECT_EQ(r->bootloaderMode, 0);
    EXPECT_EQ(r->header.acPower, 49);
}

TEST_F(Housekeeping, SetHide) {
    iniEntry(110000002, true);
    sendWs(fromSerial(110000001));
    sendWs(fromSerial(110000002));
    const int before = window.calls();
    // The setting is already off, so the call must leave the window alone.
    server.setHide(false);
    EXPECT_TRUE(debug.has("setHide ignore"));
    EXPECT_EQ(window.calls(), before);

    server.setHide(true);
    EXPECT_EQ(window.counts.back(), 1);
    EXPECT_EQ(window.refreshes, 1);
    EXPECT_TRUE(debug.has("setHide=1 cnt=1"));

    // Hidden records are neither aged nor purged while hidden.
    opts.get().purgeTimer = 10;
    // With a limit of 10 a record survives 11 silent passes, so 15 are enough to drop the visible
    // one.
    passes(15);
    EXPECT_EQ(record(110000001), nullptr);
    ASSERT_NE(record(110000002), nullptr);
    EXPECT_EQ(record(110000002)->secTimer, 0u);
}

TEST_F(Housekeeping, CloseEmptiesTheTableAndClosesThePort) {
    sendWs(WsPacket{});
    server.close();
    EXPECT_EQ(server.table().inverterCount(), 0u);
    EXPECT_EQ(port.closeCalls, 1);
    EXPECT_FALSE(port.open);
}

TEST_F(Housekeeping, NodesAgeEverySecond) {
    passes(1);
    ASSERT_EQ(nodes.nodes().size(), 1u);
    // No packet came in: the first pass itself adds this node. It is aged in that same pass too,
    // since two passes make its age 2.
    EXPECT_EQ(std::string(nodes.nodes()[0]->kindText), "[BROADCAST]");
    passes(1);
    EXPECT_EQ(nodes.nodes()[0]->ageSecs, 2u);
}

} // namespace
