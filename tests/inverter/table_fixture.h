/*
 * Fills an InverterTable with records for tests that need neither radio nor window. add() builds a
 * record, ties it to a do-nothing owner, applies the Telemetry values through set() and moves it
 * into the table. The constructor redirects the work folder to a new temporary directory, and the
 * destructor puts the old one back before deleting it.
 */
#pragma once
// Shared set-up for the inverter table tests: records with chosen values,
// formatted the way telemetry formats them, under a fixed clock.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "inverter/inverter_record.h"
#include "inverter/inverter_table.h"
#include "inverter/record_owner.h"

namespace veltest {

// Gives each record a real owner to call, while requests, repaints and saves have no effect.
struct NullOwner : vel::RecordOwner {
    void requestVidRead(vel::TInverterRecord&, uint8_t) override {}
    void repaintRow(int32_t) override {}
    void setNodeLink(uint32_t, int) override {}
    void storeRecordInIni(vel::TInverterRecord&) override {}
};

struct Telemetry {
    uint16_t acPower = 0;
    uint16_t acVolt = 240;
    uint16_t alarm = 0;
    uint8_t acFreq = 60;
    uint16_t lifeK = 0;
    uint16_t lifeW = 0;
    uint8_t tempC = 20;
    uint16_t up = 0;
};

// A scratch work folder too: unhiding a record writes to the debug log file.
class TableFixture {
  public:
    TableFixture() : clock_(vel::LocalTime{2024, 3, 7, 9, 5, 31, 0}), scoped_(clock_) {
        opts_.get().localeGeo = 0;
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vel-table-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        oldWork_ = vel::workFolder();
        vel::setWorkFolder(dir_);
    }
    ~TableFixture() {
        vel::setWorkFolder(oldWork_);
        std::filesystem::remove_all(dir_);
    }
    // A copy would delete the same scratch folder a second time and restore the work folder twice.
    TableFixture(const TableFixture&) = delete;
    TableFixture& operator=(const TableFixture&) = delete;

    vel::TInverterRecord& add(uint32_t serial, const Telemetry& t = {}, const char* name = "",
                              bool hidden = false) {
        auto r = std::make_unique<vel::TInverterRecord>(
            vel::InverterMac{serial, vel::kInverterUpperMac}, table.nextRecordIndex());
        r->owner = &owner;
        r->name = name;
        r->hidden = hidden;
        set(*r, t);
        return table.append(std::move(r));
    }

    // Writes every Telemetry field, so those a caller leaves out go back to their defaults.
    // recompute() comes last because it works from the raw header values.
    static void set(vel::TInverterRecord& r, const Telemetry& t) {
        r.header.acPower = t.acPower;
        r.header.acVolt = t.acVolt;
        r.header.alarm = t.alarm;
        r.header.acFreq = t.acFreq;
        r.header.lifeK = t.lifeK;
        r.header.lifeW = t.lifeW;
        r.header.tempC = t.tempC;
        r.header.up = t.up;
        r.recompute();
    }

    std::vector<uint32_t> shownSerials() const {
        std::vector<uint32_t> out;
        for (const vel::TInverterRecord* r : table.shownList())
            out.push_back(r->serial());
        return out;
    }

    vel::ScopedOptions opts_;
    vel::FixedClock clock_;
    vel::ScopedClock scoped_;
    std::string dir_;
    std::string oldWork_;
    // Declared before the table and so destroyed after it, since the table's records point to this
    // owner.
    NullOwner owner;
    vel::InverterTable table;
};

} // namespace veltest
