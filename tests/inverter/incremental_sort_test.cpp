// The table keeps its shown list sorted record by record. These tests run
// random sequences of telemetry updates, arrivals, purges, hiding and header
// clicks against a plain model of the two lists that re-sorts the whole shown
// list with a top-down merge sort on every sort, and require the same order
// in both lists after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <random>
#include <string>

#include "inverter/block2018.h"
#include "table_fixture.h"

namespace {

using Rec = vel::TInverterRecord;

int coll(const std::string& a, const std::string& b) {
    return std::strcoll(a.c_str(), b.c_str());
}

// a before b, ascending, straight from the record's values and slots.
bool ascending(const Rec& a, const Rec& b, int column, bool telemIp) {
    const auto& ra = a.listRow;
    const auto& rb = b.listRow;
    auto numeric = [&](long x, long y) { return x != y ? x < y : coll(ra.serial, rb.serial) < 0; };
    if (telemIp)
        return numeric(long(a.sourceIpNumber), long(b.sourceIpNumber));
    const auto& ha = a.header;
    const auto& hb = b.header;
    switch (column) {
    case 1:
        return coll(ra.name, rb.name) < 0;
    case 2:
        return numeric(ha.acPower, hb.acPower);
    case 3:
        return ha.acVolt < hb.acVolt;
    case 4:
        return numeric(ha.alarm, hb.alarm);
    case 5:
        return numeric(ha.acFreq, hb.acFreq);
    case 6:
        if (ha.lifeK != hb.lifeK)
            return ha.lifeK < hb.lifeK;
        return numeric(ha.lifeW, hb.lifeW);
    case 7:
        return numeric(a.tempC, b.tempC);
    case 8:
        return numeric(ha.up, hb.up);
    case 9:
        return coll(ra.reportTime, rb.reportTime) < 0;
    case 10:
        return coll(ra.firmware, rb.firmware) < 0;
    default: // by number: text and 2018 serials differ in width
        return a.serial() < b.serial();
    }
}

// Top-down merge sort of a linked list; the right element goes first only
// when it is before the left one.
template <class Before> void mergeSortList(std::list<Rec*>& l, const Before& before) {
    if (l.size() < 2)
        return;
    std::list<Rec*> right;
    right.splice(right.begin(), l, std::next(l.begin(), long(l.size() / 2)), l.end());
    mergeSortList(l, before);
    mergeSortList(right, before);
    std::list<Rec*> out;
    while (!l.empty() && !right.empty()) {
        if (before(right.front(), l.front()))
            out.splice(out.end(), right, right.begin());
        else
            out.splice(out.end(), l, l.begin());
    }
    out.splice(out.end(), l);
    out.splice(out.end(), right);
    l.swap(out);
}

struct Model {
    std::vector<Rec*> all;
    std::vector<Rec*> visible;
    bool hideMode = false;
    int column = 0;
    bool reverse = true;

    std::vector<Rec*>& shown() { return hideMode ? visible : all; }

    void sort(bool telemIp) {
        std::list<Rec*> l(shown().begin(), shown().end());
        const int col = column;
        const bool rev = reverse && !telemIp;
        mergeSortList(l, [&](const Rec* a, const Rec* b) {
            const bool less = ascending(*a, *b, col, telemIp);
            return rev ? !less : less;
        });
        shown().assign(l.begin(), l.end());
    }

    static void erase(std::vector<Rec*>& v, Rec* r) {
        auto it = std::find(v.begin(), v.end(), r);
        if (it != v.end())
            v.erase(it);
    }
};

class IncrementalSortTest : public ::testing::Test, public veltest::TableFixture {
  protected:
    std::mt19937 rng;
    Model model;
    uint32_t nextSerial = 100000000;
    int checks = 0;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }
    bool telemIp() { return opts_.get().telemIP != 0; }

    Rec* randomRecord() {
        if (model.all.empty())
            return nullptr;
        return model.all[std::size_t(pick(int(model.all.size())))];
    }

    // Small value ranges, so that equal keys are common.
    void mutate(Rec& r) {
        auto& h = r.header;
        if (chance(60))
            h.acPower = uint16_t(pick(4));
        if (chance(30))
            h.acVolt = uint16_t(239 + pick(3));
        if (chance(20))
            h.alarm = uint16_t(pick(3));
        if (chance(20))
            h.acFreq = uint8_t(59 + pick(2));
        if (chance(20)) {
            h.lifeK = uint16_t(pick(2));
            h.lifeW = uint16_t(pick(3) * 100);
        }
        if (chance(20))
            h.tempC = uint8_t(20 + pick(3));
        if (chance(20))
            h.up = uint16_t(pick(3));
        if (chance(10)) {
            static const char* names[] = {"", "a", "b", "A b"};
            r.name = names[pick(4)];
        }
        if (chance(10)) {
            static const char* firmware[] = {"", "HV1", "HV2"};
            r.firmwareText = firmware[pick(3)];
        }
        if (chance(10)) {
            const auto ip = uint32_t(pick(3));
            r.setSourceIp("10.0.0." + std::to_string(ip), ip);
        }
        if (chance(10))
            clock_.set(vel::LocalTime{2024, 3, 7, 9, pick(2), 10 * pick(2), 0});
        r.recompute();
    }

    void addRecord() {
        const bool hidden = chance(20);
        auto& r = add(nextSerial, {}, "", hidden);
        nextSerial += 1 + uint32_t(pick(3));
        if (chance(10)) { // a few speak the 2018 format, whose serial text is narrower
            uint8_t frame[82] = {};
            std::memcpy(frame, &r.mac.serial, 4);
            r.telem_2018_set(frame, sizeof frame);
        }
        mutate(r);
        model.all.push_back(&r);
        if (!r.hidden)
            model.visible.push_back(&r);
    }

    void sortBoth() {
        table.sortList();
        model.sort(telemIp());
        checkPositions();
    }

    void checkOrder() {
        ++checks;
        ASSERT_EQ(table.inverterList(), model.all);
        ASSERT_EQ(table.visibleList(), model.visible);
        const auto& shown = model.shown();
        ASSERT_EQ(table.shownList(), shown);
        for (std::size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(table.recordAt(int32_t(i)), shown[i]) << i;
    }

    void checkPositions() {
        const auto& shown = model.shown();
        for (std::size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(shown[i]->listPosition(), int32_t(i)) << i;
    }

    // One random step; `clicks` allows header clicks and Telem_IP changes.
    void step(bool clicks) {
        const int op = pick(100);
        Rec* r = randomRecord();
        if (op < 45 && r) { // telemetry of a known inverter
            mutate(*r);
            if (!r->hidden)
                sortBoth();
        } else if (op < 55) { // several records change before the next sort
            const int n = chance(20) ? 40 : 1 + pick(5);
            for (int i = 0; i < n && r; ++i, r = randomRecord())
                mutate(*r);
            sortBoth();
        } else if (op < 65) {
            addRecord();
            sortBoth();
        } else if (op < 72 && r) { // purge
            Model::erase(model.all, r);
            Model::erase(model.visible, r);
            table.remove(*r);
            if (chance(70))
                sortBoth();
        } else if (op < 78 && r) { // hide flag from the console
            const bool hide = chance(50);
            const bool inVisible =
                std::find(model.visible.begin(), model.visible.end(), r) != model.visible.end();
            r->setHide(hide);
            if (!inVisible && !hide) {
                model.visible.push_back(r);
                model.sort(telemIp());
            } else if (inVisible && hide) {
                Model::erase(model.visible, r);
            }
        } else if (op < 82) {
            model.hideMode = !model.hideMode;
            ASSERT_TRUE(table.setHideMode(model.hideMode));
            if (chance(50))
                sortBoth();
        } else if (op < 88 && clicks) {
            const int column = pick(13);
            const bool toggle = chance(70);
            if (column == model.column && toggle)
                model.reverse = !model.reverse;
            model.column = column;
            table.sortByColumn(column, toggle);
            model.sort(telemIp());
            checkPositions();
        } else if (op < 90 && clicks) {
            opts_.get().telemIP = !opts_.get().telemIP;
            sortBoth();
        } else if (op < 95) { // the once-a-second pass: sort, then refresh every record
            sortBoth();
            for (Rec* each : model.shown())
                each->recompute();
        } else {
            sortBoth();
        }
        checkOrder();
    }

    // Empties the table; the model starts from the table's sort state.
    void reset() {
        table.clearRecords();
        model = Model{};
        model.hideMode = table.hideMode();
        model.column = table.sortColumn();
        model.reverse = table.sortReverse();
    }

    void run(unsigned seed, int steps, int startRecords, bool clicks) {
        rng.seed(seed);
        for (int i = 0; i < startRecords; ++i)
            addRecord();
        sortBoth();
        checkOrder();
        for (int i = 0; i < steps && !HasFatalFailure(); ++i)
            step(clicks);
    }
};

// Every key and both directions, fixed for a whole run.
TEST_F(IncrementalSortTest, EachKeyAndDirection) {
    for (int column = 0; column <= 11; ++column) {
        for (bool reverse : {false, true}) {
            for (unsigned seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << "column " << column << " reverse " << reverse << " seed " << seed);
                opts_.get().telemIP = 0;
                table.sortByColumn(column, false);
                if (table.sortReverse() != reverse)
                    table.sortByColumn(column, true);
                reset();
                run(seed * 7919 + unsigned(column) * 31 + reverse, 150, 5 + int(seed) * 8, false);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_F(IncrementalSortTest, SourceAddressOrder) {
    opts_.get().telemIP = 1;
    for (unsigned seed = 1; seed <= 10 && !HasFatalFailure(); ++seed) {
        SCOPED_TRACE(seed);
        reset();
        run(seed, 150, 30, false);
    }
}

// Clicks, hide-mode switches and Telem_IP changes mixed into the updates.
TEST_F(IncrementalSortTest, MixedSequences) {
    for (unsigned seed = 1; seed <= 60 && !HasFatalFailure(); ++seed) {
        SCOPED_TRACE(seed);
        reset();
        opts_.get().telemIP = 0;
        run(seed * 104729u, 250, int(seed % 50), true);
    }
}

// A longer list, so that single updates take the record-by-record path
// rather than the full re-sort that small lists and big batches fall back to.
TEST_F(IncrementalSortTest, LargerList) {
    for (unsigned seed = 1; seed <= 3 && !HasFatalFailure(); ++seed) {
        SCOPED_TRACE(seed);
        reset();
        run(seed + 1000, 400, 600, true);
    }
    EXPECT_GT(checks, 0);
}

// Many records joining one run of equal keys in a single sort: each is put
// between the previous newcomer and the run, which uses up the room between
// their places and makes the run be renumbered on the way.
TEST_F(IncrementalSortTest, ManyRecordsJoiningOneRunAtOnce) {
    for (bool reverse : {false, true}) {
        for (int sortsBefore = 0; sortsBefore < 2; ++sortsBefore) {
            SCOPED_TRACE(testing::Message() << reverse << " " << sortsBefore);
            table.sortByColumn(3, false);
            if (table.sortReverse() != reverse)
                table.sortByColumn(3, true);
            reset();
            std::vector<Rec*> joining;
            for (uint32_t i = 0; i < 1000; ++i) {
                Rec& r = add(100000000 + i, {.acVolt = uint16_t(i % 16 == 0 ? 230 : 240)});
                model.all.push_back(&r);
                model.visible.push_back(&r);
                if (i % 16 == 0)
                    joining.push_back(&r);
            }
            sortBoth();
            for (int i = 0; i < sortsBefore; ++i)
                sortBoth(); // reversed: the runs now read the other way round
            checkOrder();
            for (Rec* r : joining)
                set(*r, {.acVolt = 240});
            sortBoth();
            checkOrder();
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace
