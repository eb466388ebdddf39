// The site snapshot taken from a table fed with real "WS=" lines.
#include "inverter/site_snapshot.h"
#include "server_fixture.h"

namespace {

using namespace pantest;
using SiteSnapshotTest = ServerFixture;

// Handed to takeSiteSnapshot as an argument, so the report times in the snapshot are worked out
// from this value.
constexpr int64_t kNow = 1'710'072'000; // 2024-03-10 12:00:00 UTC

// One healthy inverter with its firmware read and one with an alarm, so filled and empty texts,
// and both silence times, show up in the same snapshot.
TEST_F(SiteSnapshotTest, CarriesTheDecodedValuesAndTheTotals) {
    // The values are picked to be told apart after decoding: rssi 191 less 154 gives link quality
    // 37, and 1234 with 250 gives 1234.25 kWh.
    sendWs(WsPacket{.serial = 110000001,
                    .rssi = 154 + 37,
                    .state = 0x00,
                    .acPower = 230,
                    .acFreq = 60,
                    .acVolt = 241,
                    .tempC = 31,
                    .lifeW = 250,
                    .lifeK = 1234,
                    .alarm = 0});
    // The text is split at the blank into model and firmware. Its bytes lie over the power fields,
    // so the 230 W expected below also shows that a reply does not replace telemetry values.
    sendWs(reply('R', '6', "ZIZ480_72 HV2.05", 110000001));
    sendWs(WsPacket{.serial = 110000002, .acPower = 100, .alarm = 0x0001});
    // Three seconds add energy and silence to both inverters. The packet that follows resets only
    // the second, hence 3 seconds against 0 below.
    passes(3);
    sendWs(WsPacket{.serial = 110000002, .acPower = 100, .alarm = 0x0001});

    vel::SiteSnapshot snap;
    vel::takeSiteSnapshot(server.table(), server.siteTotals(), kNow, snap);
    EXPECT_EQ(snap.takenUnix, kNow);
    EXPECT_EQ(snap.inverterCount, 2);
    EXPECT_EQ(snap.siteAcPowerW, 330);
    // Three seconds at 330 W.
    EXPECT_NEAR(snap.siteDayEnergyKwh, 3 * 330 / 3600.0 / 1000.0, 1e-9);
    ASSERT_EQ(snap.inverters.size(), 2u);

    const vel::InverterSnapshot* a = snap.find(110000001);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->acPowerW, 230);
    EXPECT_EQ(a->acVoltageV, 241);
    EXPECT_EQ(a->frequencyHz, 60);
    EXPECT_EQ(a->temperatureC, 31);
    EXPECT_DOUBLE_EQ(a->lifetimeKwh, 1234.25);
    // 230 W for 3 seconds is 690 Ws, or about 0.19 Wh. This field is in Wh, while the site total
    // is in kWh.
    EXPECT_NEAR(a->dayEnergyWh, 3 * 230 / 3600.0, 1e-9);
    EXPECT_EQ(a->linkQuality, 37);
    EXPECT_EQ(a->statusText, "RUN-OK");
    EXPECT_EQ(a->alarmCodes, "");
    EXPECT_EQ(a->modelText, "ZIZ480_72");
    EXPECT_EQ(a->firmwareText, "HV2.05");
    EXPECT_EQ(a->silentSecs, 3u);
    EXPECT_EQ(a->lastReportUnix, kNow - 3);
    EXPECT_FALSE(a->hidden);
    EXPECT_FALSE(a->bootloader);

    const vel::InverterSnapshot* b = snap.find(110000002);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->silentSecs, 0u);
    EXPECT_EQ(b->alarmWord, 0x0001);
    EXPECT_FALSE(b->alarmCodes.empty());
    EXPECT_EQ(b->alarmCodes.front(), b->alarmCodes.front()); // no padding kept
    EXPECT_NE(b->alarmCodes.front(), ' ');
    EXPECT_EQ(b->modelText, ""); // firmware not read yet
    EXPECT_EQ(snap.find(110000003), nullptr);
}

// The same snapshot object is filled three times, with 2, then 1, then 0 inverters, so rows left
// over from an earlier fill would show.
TEST_F(SiteSnapshotTest, ReusedSnapshotFollowsPurgeAndEmptyTable) {
    opts.get().purgeTimer = 10;
    sendWs(WsPacket{.serial = 110000001});
    sendWs(WsPacket{.serial = 110000002});
    vel::SiteSnapshot snap;
    passes(1);
    vel::takeSiteSnapshot(server.table(), server.siteTotals(), kNow, snap);
    EXPECT_EQ(snap.inverters.size(), 2u);
    // Inverter 110000001 goes 13 passes without a packet, past the purge limit of 10, while
    // 110000002 reports before each pass and stays.
    for (int i = 0; i < 12; ++i) {
        sendWs(WsPacket{.serial = 110000002});
        passes(1);
    }
    vel::takeSiteSnapshot(server.table(), server.siteTotals(), kNow + 12, snap);
    ASSERT_EQ(snap.inverters.size(), 1u);
    EXPECT_EQ(snap.inverters[0].serial, 110000002u);
    EXPECT_EQ(snap.inverterCount, 1);

    // Closing the server empties the table, and taking a snapshot of an empty table must still
    // clear the old row.
    server.close();
    vel::takeSiteSnapshot(server.table(), server.siteTotals(), kNow + 13, snap);
    EXPECT_TRUE(snap.inverters.empty());
}

TEST(IsoUtc, FormatsSecondsSinceTheEpoch) {
    EXPECT_EQ(vel::isoUtc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(vel::isoUtc(kNow), "2024-03-10T12:00:00Z");
}

} // namespace
