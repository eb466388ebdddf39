/*
 * Gives each test its own temporary directory, pinned options and a fixed clock, and removes the
 * directory afterwards. Tests describe telemetry as a Reading, turn it into a record, and move
 * time by hand between log calls. The options and the clock are replaced through scoped members,
 * so they last as long as the fixture object.
 */
#pragma once
// Shared set-up for the log, totals and report tests: a scratch log root, a
// clock the test moves, and records filled with chosen telemetry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/inverter_record.h"
#include "support/files.h"

namespace veltest {

// Designated initializers in the tests name just the fields that differ from these defaults. They
// must follow the declaration order, so reordering fields here breaks those tests.
struct Reading {
    uint16_t acPower = 0;
    uint16_t acVolt = 240;
    uint8_t acFreq = 60;
    uint16_t lifeK = 0;
    uint16_t lifeW = 0;
    uint8_t tempC = 20;
    uint16_t up = 0;
    uint16_t alarm = 0;
    uint8_t state = 0;
    double dayWh = 0;
};

class LogFixture : public ::testing::Test {
  protected:
    LogFixture() : clock_(vel::LocalTime{2024, 3, 7, 9, 5, 31, 0}), scopedClock_(clock_) {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/vel-logs-XXXXXX";
        EXPECT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        vel::Options& o = opts_.get();
        // The log root sits one level below the temporary directory and is not created here. That
        // leaves room beside it for other roots, such as "direct" and "batched".
        vel::copyText(o.logRootFolder, (dir_ / "root").c_str());
        o.localeGeo = 0;
        o.dateDMY = 0;
        o.celsius = 1;
        o.dateKwh1 = 0;
        vel::copyText(o.acKwh1, "");
    }
    ~LogFixture() override {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    vel::Options& opts() { return opts_.get(); }
    std::filesystem::path root() const { return dir_ / "root"; }

    void setTime(int h, int m, int s, int day = 7) { clock_.set({2024, 3, day, h, m, s, 0}); }
    // Works within one day: 09:05:31 plus 60 is 32731 + 60 = 32791 s, which gives 09:06:31.
    // Nothing carries into the date, so the sum must stay below 86400 s; use setTime to change the
    // day.
    void advance(int seconds) {
        vel::LocalTime t = clock_.now();
        int total = (t.hour * 60 + t.minute) * 60 + t.second + seconds;
        t.hour = total / 3600;
        t.minute = total / 60 % 60;
        t.second = total % 60;
        clock_.set(t);
    }

    std::unique_ptr<vel::TInverterRecord> record(uint32_t serial, const Reading& v) {
        auto r = std::make_unique<vel::TInverterRecord>(
            vel::InverterMac{serial, vel::kInverterUpperMac}, ++created_);
        set(*r, v);
        return r;
    }
    // recompute has to come after the stores, as it works from the values just set. A test that
    // changes firmwareText by hand calls set afterwards for the same reason.
    static void set(vel::TInverterRecord& r, const Reading& v) {
        r.header.acPower = v.acPower;
        r.header.acVolt = v.acVolt;
        r.header.acFreq = v.acFreq;
        r.header.lifeK = v.lifeK;
        r.header.lifeW = v.lifeW;
        r.header.tempC = v.tempC;
        r.header.up = v.up;
        r.header.alarm = v.alarm;
        r.header.state = v.state;
        r.dayEnergy.dayWh = v.dayWh;
        r.recompute();
    }

    static std::string readFile(const std::filesystem::path& p) { return vel::test::readFile(p); }
    // The file's lines without their CR LF ends (a file not ending in CR LF
    // gives a last, partial line).
    static std::vector<std::string> fileLines(const std::filesystem::path& p) {
        const std::string text = readFile(p);
        std::vector<std::string> out;
        std::size_t start = 0;
        // A closing CR LF adds no empty last element: "\r\nA\r\n" gives "" and "A". The line
        // counts in the tests rely on this.
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                out.push_back(text.substr(start));
                break;
            }
            out.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return out;
    }

    vel::ScopedOptions opts_;
    // Must stay declared before scopedClock_, which is built from it and has to be destroyed
    // first.
    vel::FixedClock clock_;
    vel::ScopedClock scopedClock_;
    std::filesystem::path dir_;
    uint32_t created_ = 0;
};

} // namespace veltest
