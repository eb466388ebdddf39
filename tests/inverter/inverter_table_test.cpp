/*
 * Checks how the inverter table orders, hides, finds and removes records. Tests add records with
 * chosen telemetry through the fixture, sort, and read back the serials in shown order. Adding
 * does not sort: a record's position stays 0 until a sort assigns its row. Sorting starts out
 * descending by serial, and the direction carries over when another column is chosen, so tests
 * that need rising order go through sortAscending().
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "table_fixture.h"

namespace {

using veltest::Telemetry;
using Serials = std::vector<uint32_t>;

class InverterTableTest : public ::testing::Test, public veltest::TableFixture {
  protected:
    // The first call selects the column without toggling. If the direction carried over is
    // descending, the second call names the same column with toggling on and so flips it, which
    // makes the result ascending whatever came before.
    void sortAscending(int column) {
        table.sortByColumn(column, false);
        if (table.sortReverse())
            table.sortByColumn(column, true);
    }
};

TEST_F(InverterTableTest, DefaultOrderIsDescendingBySerial) {
    add(300000000);
    add(100000000);
    add(200000000);
    table.sortList();
    EXPECT_EQ(shownSerials(), (Serials{300000000, 200000000, 100000000}));
    for (int row = 0; row < 3; ++row) {
        ASSERT_NE(table.recordAt(row), nullptr);
        EXPECT_EQ(table.recordAt(row)->listPosition(), row);
    }
    // Rows outside the list give null, on both sides: -1 and, with three records, 3.
    EXPECT_EQ(table.recordAt(-1), nullptr);
    EXPECT_EQ(table.recordAt(3), nullptr);
    EXPECT_EQ(table.findRecord(200000000)->serial(), 200000000u);
    EXPECT_EQ(table.findRecord(123), nullptr);
}

TEST_F(InverterTableTest, HeaderClicksToggleOnlyTheSameColumn) {
    add(100000001, {.acPower = 30});
    add(100000002, {.acPower = 10});
    add(100000003, {.acPower = 20});
    table.sortList();
    // The table is still descending from the serial sort, so the powers come out as 30, 20, 10.
    table.sortByColumn(2, true); // another column: direction kept (descending)
    EXPECT_EQ(shownSerials(), (Serials{100000001, 100000003, 100000002}));
    table.sortByColumn(2, true); // same column: ascending
    EXPECT_EQ(shownSerials(), (Serials{100000002, 100000003, 100000001}));
    EXPECT_FALSE(table.sortReverse());
    // Ascending now carries over from column 2, so the serials rise.
    table.sortByColumn(0, true);
    EXPECT_EQ(shownSerials(), (Serials{100000001, 100000002, 100000003}));
    table.sortByColumn(0, false); // no toggle
    EXPECT_EQ(shownSerials(), (Serials{100000001, 100000002, 100000003}));
}

TEST_F(InverterTableTest, EveryColumnKey) {
    // Two records per key so each key decides, plus a tie broken by serial.
    struct Case {
        int column;
        Telemetry a, b; // a must come first ascending
    };
    // Some pairs guard the comparison itself: 0x8000 would sort first if read as a signed 16-bit
    // value, and lifetime 1/900 against 2/100 would turn around if the fraction were compared
    // alone.
    const Case cases[] = {
        {2, {.acPower = 5}, {.acPower = 6}},
        {3, {.acVolt = 230}, {.acVolt = 250}},
        {4, {.alarm = 1}, {.alarm = 0x8000}},
        {5, {.acFreq = 50}, {.acFreq = 60}},
        {6, {.lifeK = 1, .lifeW = 900}, {.lifeK = 2, .lifeW = 100}},
        {6, {.lifeK = 2, .lifeW = 100}, {.lifeK = 2, .lifeW = 200}},
        {7, {.tempC = 10}, {.tempC = 40}},
        {8, {.up = 59}, {.up = 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        table.clearRecords();
        // The record that must come first gets the higher serial, so a sort that ignored the key
        // and fell back to the serial would give the opposite order.
        add(200000000, c.a); // higher serial, lower key
        add(100000000, c.b);
        sortAscending(c.column);
        EXPECT_EQ(shownSerials(), (Serials{200000000, 100000000}));
    }
}

TEST_F(InverterTableTest, NumericTiesFallBackToSerialExceptVoltage) {
    add(100000002, {.acPower = 7, .acVolt = 240});
    add(100000001, {.acPower = 7, .acVolt = 240});
    add(100000003, {.acPower = 7, .acVolt = 240});
    sortAscending(2); // ties by serial text
    EXPECT_EQ(shownSerials(), (Serials{100000001, 100000002, 100000003}));
    // Ascending carries over, and equal voltages leave the order of the previous sort untouched.
    table.sortByColumn(3, false); // voltage has no fall-back: order kept
    EXPECT_EQ(shownSerials(), (Serials{100000001, 100000002, 100000003}));
}

TEST_F(InverterTableTest, ReversedSortTurnsEqualKeysAroundEveryTime) {
    add(100000001);
    add(100000002);
    add(100000003);
    // With equal keys a descending sort turns the current order around: 1, 2, 3 becomes 3, 2, 1,
    // and the next sort turns it back. Repeated sorts are therefore not neutral here.
    table.sortByColumn(3, false); // reversed, all voltages equal
    EXPECT_EQ(shownSerials(), (Serials{100000003, 100000002, 100000001}));
    table.sortList();
    EXPECT_EQ(shownSerials(), (Serials{100000001, 100000002, 100000003}));
    table.sortList();
    EXPECT_EQ(shownSerials(), (Serials{100000003, 100000002, 100000001}));
    EXPECT_EQ(table.recordAt(0)->listPosition(), 0);
    EXPECT_EQ(table.findRecord(100000001)->listPosition(), 2);
}

TEST_F(InverterTableTest, TextKeysUseTheSlots) {
    opts_.get().dateDMY = 0;
    // The references are used after further adds and sorts, so records must stay at their address
    // while the list grows and is reordered.
    auto& a = add(100000001, {}, "beta");
    auto& b = add(100000002, {}, "alpha");
    add(100000003, {}, "gamma");
    sortAscending(1);
    EXPECT_EQ(shownSerials(), (Serials{100000002, 100000001, 100000003}));

    a.firmwareText = "HV2";
    b.firmwareText = "HV1";
    // The sort reads the formatted slots, so the new firmware texts count only after recompute()
    // has written them.
    a.recompute();
    b.recompute();
    sortAscending(10); // firmware slot; "" first
    EXPECT_EQ(shownSerials(), (Serials{100000003, 100000002, 100000001}));

    clock_.set(vel::LocalTime{2024, 3, 7, 9, 6, 0, 0});
    b.recompute(); // newest report time
    sortAscending(9);
    EXPECT_EQ(shownSerials().back(), 100000002u);
}

TEST_F(InverterTableTest, TelemIpSortsBySourceAddressWhateverTheClicks) {
    opts_.get().telemIP = 1;
    add(100000001).setSourceIp("10.0.0.2", 0x0A000002);
    add(100000002).setSourceIp("10.0.0.1", 0x0A000001);
    add(100000003).setSourceIp("10.0.0.2", 0x0A000002);
    // The direction is still descending here, yet addresses rise, and the two records sharing one
    // address are ordered by rising serial.
    table.sortList();
    const Serials expected{100000002, 100000001, 100000003};
    EXPECT_EQ(shownSerials(), expected);
    table.sortByColumn(2, true);
    table.sortByColumn(2, true);
    EXPECT_EQ(shownSerials(), expected);
    opts_.get().telemIP = 0;
    // The clicks were remembered meanwhile: the first chose column 2 and kept descending, the
    // second made it ascending. Equal powers then fall back to rising serials.
    table.sortList();
    EXPECT_EQ(shownSerials(), (Serials{100000001, 100000002, 100000003}));
}

TEST_F(InverterTableTest, HiddenRecordsAndHideMode) {
    add(100000001);
    add(100000002, {}, "roof", true);
    add(100000003);
    table.sortList();
    EXPECT_EQ(table.inverterCount(), 3u);
    EXPECT_EQ(table.visibleCount(), 2u);
    // Without hide mode a record marked hidden still has its row; only the visible count leaves it
    // out.
    EXPECT_EQ(shownSerials(), (Serials{100000003, 100000002, 100000001}));

    // The result tells whether the mode changed, so setting it again returns false.
    EXPECT_TRUE(table.setHideMode(true));
    EXPECT_FALSE(table.setHideMode(true));
    table.sortList();
    EXPECT_EQ(shownSerials(), (Serials{100000003, 100000001}));
    EXPECT_EQ(table.findRecord(100000002)->serial(), 100000002u); // still found

    // Unhiding puts it back at the end of visibleList and re-sorts.
    vel::TInverterRecord& r = *table.findRecord(100000002);
    // setHide() updates the list and sorts by itself; no sortList() call is needed before the
    // order is checked.
    r.setHide(false);
    EXPECT_TRUE(table.inVisibleList(r));
    EXPECT_EQ(shownSerials(), (Serials{100000003, 100000002, 100000001}));
    std::ostringstream log;
    log << std::ifstream(dir_ + "/VEL/Log/VEL-Debug.log").rdbuf();
    EXPECT_NE(log.str().find(" Add 100000002\r\n"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().rfind("inverter_record.cpp,", 0), 0u) << log.str();
    r.setHide(true);
    EXPECT_FALSE(table.inVisibleList(r));
    EXPECT_EQ(table.shownCount(), 2u);
    EXPECT_EQ(table.inverterCount(), 3u);

    // Without an owner setHide does nothing.
    r.owner = nullptr;
    // The record is hidden from the call above, so the flag staying true shows that this call was
    // ignored.
    r.setHide(false);
    EXPECT_TRUE(r.hidden);
}

TEST_F(InverterTableTest, RemoveAndClear) {
    add(100000001);
    add(100000002);
    add(100000003);
    table.sortList();
    table.remove(*table.findRecord(100000002));
    EXPECT_EQ(table.findRecord(100000002), nullptr);
    EXPECT_EQ(shownSerials(), (Serials{100000003, 100000001}));
    // The rows close up on removal without another sort: this record moves from 2 to 1.
    EXPECT_EQ(table.findRecord(100000001)->listPosition(), 1);
    table.clearRecords();
    EXPECT_EQ(table.shownCount(), 0u);
    EXPECT_EQ(table.findRecord(100000001), nullptr);
    EXPECT_EQ(table.recordAt(0), nullptr);
    add(100000004);
    table.sortList();
    EXPECT_EQ(shownSerials(), (Serials{100000004}));
}

TEST_F(InverterTableTest, PositionsBeforeTheFirstSort) {
    auto& a = add(100000001);
    auto& b = add(100000002);
    // Appended but not yet sorted: rows are list order, positions still 0.
    EXPECT_EQ(table.recordAt(1), &b);
    EXPECT_EQ(a.listPosition(), 0);
    EXPECT_EQ(b.listPosition(), 0);
    // Descending by serial puts b, added last, on row 0 and a on row 1, which the timer texts
    // below show as 01 and 02.
    table.sortList();
    EXPECT_EQ(b.listPosition(), 0);
    EXPECT_EQ(a.listPosition(), 1);
    b.recompute();
    EXPECT_EQ(b.rTimerText, "01.0");
    a.secTimer = 7;
    a.recompute();
    EXPECT_EQ(a.rTimerText, "02.7");
}

TEST_F(InverterTableTest, SortReportsTheRowsThatChanged) {
    for (uint32_t s = 1; s <= 10; ++s)
        add(100000000 + s, {.acPower = uint16_t(s * 10)});
    sortAscending(2);
    auto& r = *table.findRecord(100000003);
    set(r, {.acPower = 75}); // from row 2 to row 6
    // The powers run from 10 to 100, and the changed one moves from 30 to 75, between 70 and 80.
    // Rows 2 to 6 then hold other records, and both ends of the span are included.
    const vel::RowSpan span = table.sortList();
    EXPECT_EQ(span.first, 2);
    EXPECT_EQ(span.last, 6);
    EXPECT_EQ(r.listPosition(), 6);
    set(r, {.acPower = 75}); // unchanged key: nothing moves
    EXPECT_TRUE(table.sortList().empty());
}

} // namespace
