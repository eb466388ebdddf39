/*
 * Compares the text of the inverter, totals, network, TCP and radio reports character by
 * character, so even a changed space or blank line fails a test. The fixture builds one healthy
 * and one alarmed record and adds both to the site totals; the inverter tests pass these to the
 * report functions and compare caption, text and copy flag. Dates come from the fixture's clock,
 * which is why titles can be spelled out as 03/07/24 09:05:31. The last test leaves the fixture
 * aside and reads the addresses of the machine it runs on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inverter/reports.h"
#include "inverter/site_totals.h"
#include "log_fixture.h"
#include "pan/zigbee_nodes.h"
#include "platform/net_info.h"

namespace {

namespace fs = std::filesystem;
using veltest::LogFixture;
using veltest::Reading;

// Starts with a line break of its own, so the two blank lines that end a report's title are
// followed by a third before the column titles.
const char* const kColumns = "\nSerial-No  ACW  ACV  FRQ  AC-Wh  Life-Kwh  Temp  Hardware  "
                             "Firmware-Ver  Run-Time  Status    Alarm-Mnemonic-Codes  \n"
                             "---------  ---  ---  --  -----  --------  ----  --------  "
                             "------------  --------  --------  ----------------------\n";
// Row of the healthy record: lifeK 14 and lifeW 660 print as 14.66, an up time of 125 minutes as
// 2h  5m, and 1000.7 Wh as 1000, so the fraction is cut off, not rounded.
const char* const kLine1 = "110000001  250  240  60   1000     14.66   30C    480-72    "
                           "HV2.05     2h  5m    RUN-OK  ";
// Alarm 0x0003 has its two lowest bits set and prints one mnemonic for each. A lifeW of 50 prints
// as .05 because it counts thousandths.
const char* const kLine2 = "110000002    0  265  61      0      2.05   20C    240-60    "
                           "HV1.10     0h  0m    RUN-OK  0x03 +[DISC]+[AC+p]";

class ReportTest : public LogFixture {
  protected:
    ReportTest() {
        ok = record(110000001, {});
        // The Hardware and Firmware-Ver columns reflect this text: ZIZ480_72 HV2.05 shows as
        // 480-72 and HV2.05. The number after the underscore is the cell count in the alarm
        // details.
        ok->firmwareText = "ZIZ480_72 HV2.05";
        set(*ok, {.acPower = 250,
                  .acFreq = 60,
                  .lifeK = 14,
                  .lifeW = 660,
                  .tempC = 30,
                  .up = 125,
                  .dayWh = 1000.7});
        alarmed = record(110000002, {});
        alarmed->firmwareText = "ZIZ240_60 HV1.10";
        set(*alarmed,
            {.acPower = 0, .acVolt = 265, .acFreq = 61, .lifeK = 2, .lifeW = 50, .alarm = 0x0003});
        // The records are added but finish() is not called here; the total report test relies on
        // the report doing that itself.
        totals.reset();
        totals.add(*ok);
        totals.add(*alarmed);
    }

    std::unique_ptr<vel::TInverterRecord> ok, alarmed;
    vel::SiteTotals totals;
};

TEST_F(ReportTest, InverterListReport) {
    const vel::ReportText r = vel::inverterListReport({ok.get(), alarmed.get()}, totals);
    EXPECT_EQ(r.caption, "Inverter Report");
    EXPECT_TRUE(r.keepCopy);
    EXPECT_EQ(r.text, std::string("VEL Inverter Report  03/07/24 09:05:31 \n\n\n") + kColumns +
                          kLine1 + "\n" + kLine2 + "\n\nTotal Inverters............ 2\n\n\n\n");
}

// Both records go in, but only the alarmed one gets a row and details, and the footer counts 1.
// The row has the short mnemonics, the details the long names: [DISC] becomes [DISCONNECT].
TEST_F(ReportTest, TroubleReportDetailsOnlyAlarmedInverters) {
    const vel::ReportText r = vel::inverterTroubleReport({ok.get(), alarmed.get()});
    EXPECT_EQ(r.caption, "Inverter Trouble Report");
    EXPECT_TRUE(r.keepCopy);
    EXPECT_EQ(r.text, std::string("VEL Inverter Alarm Trouble Report  03/07/24 09:05:31 \n\n\n") +
                          kColumns + kLine2 +
                          "\n\n"
                          " This ZIZ serial no 110000002 is for 60 cell solar panels.\n"
                          " HV1.10 is the firmware (software) version for serial no. 110000002\n"
                          "\n"
                          " This 110000002 inverter has 2 alarms as follows:\n"
                          " Alarm [DISCONNECT] Inverter output is OFF.\n"
                          " Alarm [OVER_+VOLT] Inverter thinks the AC voltage is over 260V.\n"
                          " <End of detailed report for Serial no 110000002>\n"
                          "\n\nTotal Inverters with trouble Alarms....1\n");
}

TEST_F(ReportTest, AlarmDetailsOfOneAlarmAndUnknownModel) {
    alarmed->firmwareText = "";
    alarmed->model.clear();
    alarmed->model.split("V7");
    set(*alarmed, {.alarm = 0x2000});
    EXPECT_EQ(vel::alarmDetails(*alarmed),
              " This ?? serial no 110000002 is for ?? cell solar panels.\n"
              " V7 is the firmware (software) version for serial no. 110000002\n"
              "\n"
              " This 110000002 inverter only has 1 alarm as follows:\n"
              " Alarm [SURGE] SURGE\n"
              " <End of detailed report for Serial no 110000002>\n");
}

TEST_F(ReportTest, EmptyListStillShowsTitlesAndTotals) {
    vel::SiteTotals none;
    EXPECT_EQ(vel::inverterListReport({}, none).text,
              std::string("VEL Inverter Report  03/07/24 09:05:31 \n\n\n") + kColumns +
                  "\nTotal Inverters............ 0\n\n\n\n");
    // Unlike the list report, the trouble report drops the column titles when it has no row to
    // show.
    EXPECT_EQ(vel::inverterTroubleReport({}).text,
              "VEL Inverter Alarm Trouble Report  03/07/24 09:05:31 \n\n\n"
              "\nTotal Inverters with trouble Alarms....0\n");
    const vel::ReportText t = vel::inverterTotalReport(none);
    EXPECT_EQ(t.text, "Inverter Totals Report\n03/07/24 09:05:31 \n\n\n"
                      "Total solar inverters: 0\nTotal solar wattage AC: 0.00 kwh\n");
}

TEST_F(ReportTest, TotalReportFinishesTheTotalsMonthFirst) {
    // The day-first option is on, yet the title still reads 03/07/24 for 7 March; the interval log
    // does follow this option.
    opts().dateDMY = 1;
    // Stored energy counts only if its day is the current one. The records add up to about 1.00
    // kWh, so a result of 3.75 shows that the report ran finish(), which raises the sum to the
    // stored value.
    opts().dateKwh1 = uint32_t(vel::julianDay(clock_.now()));
    vel::copyText(opts().acKwh1, "3.75");
    const vel::ReportText r = vel::inverterTotalReport(totals);
    EXPECT_EQ(r.caption, "Inverter Total Report");
    EXPECT_FALSE(r.keepCopy);
    EXPECT_EQ(r.text, "Inverter Totals Report\n03/07/24 09:05:31 \n\n\n"
                      "Total solar inverters: 2\nTotal solar wattage AC: 3.75 kwh\n");
}

TEST_F(ReportTest, NetworkReportForOneAndSeveralAddresses) {
    const std::string head =
        "Network Information\n----------------------------\n\nHost name: site-pc\n";
    vel::platform::NetInfo one{"site-pc", {"10.0.0.5"}};
    vel::ReportText r = vel::networkReport(one);
    EXPECT_EQ(r.caption, "Network Information");
    EXPECT_EQ(r.text, head + "IP address: 10.0.0.5\n");
    vel::platform::NetInfo two{"site-pc", {"10.0.0.5", "192.168.7.2"}};
    EXPECT_EQ(vel::networkReport(two).text,
              head + "This machine has more than one IP address. The are: \n"
                     "Adapter 1 IP address: 10.0.0.5\n"
                     "Adapter 2 IP address: 192.168.7.2\n");
}

TEST_F(ReportTest, TcpReportFromItsProviderOrSaysNoEngine) {
    // An empty provider stands for no engine and gives a fixed sentence; otherwise the provider's
    // text is passed on unchanged.
    vel::ReportText r = vel::tcpConnectionReport({});
    EXPECT_EQ(r.caption, "TCP Connection Information");
    EXPECT_EQ(r.text, "No TCP listening engine is running.\n");
    r = vel::tcpConnectionReport(
        [] { return std::string("\n0 Inbound TCP listen connections\n"); });
    EXPECT_EQ(r.text, "\n0 Inbound TCP listen connections\n");
}

TEST_F(ReportTest, NodeReportListsTheRadios) {
    vel::ZigbeeNodeList nodes;
    EXPECT_EQ(vel::nodeReport(nodes).text,
              "EM250 Node Report\n03/07/24 09:05:31 \n\n\nTZigbeeETRX <Empty>\n");
    nodes.addNode(std::make_unique<vel::TZigbeeETRX>(vel::Mac{110000001, 0x34C69A00},
                                                     vel::TZigbeeETRX::Inverter));
    const vel::ReportText r = vel::nodeReport(nodes);
    EXPECT_EQ(r.caption, "EM250 Node Report");
    // The expected body comes from dump() itself, so this line checks only the title before it.
    // The search for the serial then proves that the added radio is listed.
    EXPECT_EQ(r.text, "EM250 Node Report\n03/07/24 09:05:31 \n\n\n" + nodes.dump(true));
    EXPECT_NE(r.text.find("Serial=110000001"), std::string::npos);
}

TEST_F(ReportTest, ReportCopyAppendsWithLogLineEnds) {
    EXPECT_TRUE(vel::keepReportCopy("A\n\nB\n"));
    EXPECT_TRUE(vel::keepReportCopy("C\n"));
    EXPECT_EQ(readFile(root() / "Log/VEL-Report1.log"), "A\r\n\r\nB\r\nC\r\n");
}

TEST(NetInfo, LocalAddressesAreDottedIpv4WithoutDuplicates) {
    const vel::platform::NetInfo info = vel::platform::localNetInfo();
    EXPECT_FALSE(info.hostName.empty());
    EXPECT_LE(info.addresses.size(), vel::platform::kMaxLocalAddresses);
    for (const std::string& a : info.addresses)
        EXPECT_EQ(std::count(a.begin(), a.end(), '.'), 3) << a;
    // adjacent_find sees only equal neighbours, so the copy is sorted first to bring duplicates
    // together.
    std::vector<std::string> sorted = info.addresses;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

} // namespace
