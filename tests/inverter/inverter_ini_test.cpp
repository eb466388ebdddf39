/*
 * Checks how inverter settings and the day's energy survive a restart through an INI file. Records
 * are stored into numbered slots of a TInverterIniManager, written out, read back by a second
 * manager and applied to fresh records. A slot belongs to a serial, and serial 0 marks it free;
 * the first 1000 slots are always in the file, further ones only while used. Saved energy counts
 * only on the day it was stored, so the tests run on a fixed clock, each in its own temporary
 * folder. Damaged, missing and oversized files are read as well.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "inverter/inverter_ini.h"
#include "inverter/inverter_record.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using vel::test::readFile;
using vel::test::writeFile;

// The Julian day number: 2451545 for 1 January 2000, plus 8766 days to 1 January 2024, plus 66
// days to 7 March.
constexpr int32_t kToday = 2460377; // 7 March 2024

class InverterIniTest : public ::testing::Test {
  protected:
    InverterIniTest() : clock_(vel::LocalTime{2024, 3, 7, 12, 0, 0, 0}), scoped_(clock_) {
        // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vel-invini-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        oldWork_ = vel::workFolder();
        vel::setWorkFolder(dir_); // the error log goes below it
    }
    // The work folder is global to the process, so it is put back before the folder it points to
    // is deleted.
    ~InverterIniTest() override {
        vel::setWorkFolder(oldWork_);
        fs::remove_all(dir_);
    }

    std::string path(const char* name = "Inverters.ini") const { return dir_ + "/" + name; }

    // The energy date stays 0, meaning not set, and that is what lets applyIniToRecord fill in
    // saved energy later. The upper MAC is the usual one unless a test changes it.
    static std::unique_ptr<vel::TInverterRecord> record(uint32_t serial, const char* name = "",
                                                        bool hidden = false, bool telem = false,
                                                        double wh = 0) {
        auto r = std::make_unique<vel::TInverterRecord>(
            vel::InverterMac{serial, vel::kInverterUpperMac}, 1);
        r->name = name;
        r->hidden = hidden;
        r->telemLog = telem;
        r->dayEnergy.dayWh = wh;
        return r;
    }

    vel::ScopedOptions opts_;
    vel::FixedClock clock_;
    // Must follow clock_: members are built in declaration order and destroyed in reverse, so the
    // clock outlives the scope that installs it.
    vel::ScopedClock scoped_;
    std::string dir_;
    std::string oldWork_;
};

TEST_F(InverterIniTest, JulianDay) {
    EXPECT_EQ(vel::TInverterIniManager::julianDay(2000, 1, 1), 2451545);
    // Three zeros mean no date and give 0. Otherwise a zero part has a default: year 0 counts as
    // 2000, month 0 and day 0 as 1, so the next two calls both give 2451545.
    EXPECT_EQ(vel::TInverterIniManager::julianDay(0, 0, 0), 0);
    EXPECT_EQ(vel::TInverterIniManager::julianDay(0, 1, 1), 2451545);
    EXPECT_EQ(vel::TInverterIniManager::julianDay(2000, 0, 0), 2451545);
    EXPECT_EQ(vel::TInverterIniManager::today(), kToday);
}

TEST_F(InverterIniTest, FileHoldsAThousandSectionsOfEightKeys) {
    vel::TInverterIniManager m;
    auto r = record(110076862, "East roof", true, true, 1234.9);
    m.storeRecordInIni(*r);
    ASSERT_EQ(m.write(path()), 0);
    const std::string text = readFile(path());
    // rfind with position 0 can match only at the start, so this tests a prefix. The energy of
    // 1234.9 Wh is written as 1234, its fraction cut off, and the second section shows that a free
    // slot is written too, with serial 0.
    EXPECT_EQ(text.rfind("[Inverter01]\r\n"
                         "Serial = 110076862        ; Sets serial number\r\n"
                         "Name = \"East roof\"        ; Sets name\r\n"
                         "Hide = On                 ; Hide this unit\r\n"
                         "Telem = On                ; Log Telemtry\r\n"
                         "UMAC = 885430784          ; Upper MAC address\r\n"
                         "Date = 2460377            ; Encoded date\r\n"
                         "ACW = 1234                ; AC Watts\r\n"
                         "DCW = 0                   ; DC Watts\r\n"
                         "\r\n[Inverter02]\r\n"
                         "Serial = 0                ; Sets serial number\r\n"
                         "Name = \"\"                 ; Sets name\r\n",
                         0),
              0u)
        << text.substr(0, 600);
    // The search text begins with a line end, which the first section lacks, so the loop counts
    // one too few and 1 is added below.
    std::size_t sections = 0, dcw = 0;
    for (std::size_t at = 0; (at = text.find("\r\n[Inverter", at)) != std::string::npos; ++at)
        ++sections;
    for (std::size_t at = 0; (at = text.find("DCW = 0 ", at)) != std::string::npos; ++at)
        ++dcw;
    EXPECT_EQ(sections + 1, 1000u);
    EXPECT_EQ(dcw, 1000u);
    // Section numbers are padded to two digits only: 01, 99, 100, 1000.
    EXPECT_NE(text.find("[Inverter99]\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Inverter100]\r\n"), std::string::npos);
    const std::size_t last = text.rfind("\r\n[");
    // 17 characters: two for the line end, 14 for the bracketed name and one for the carriage
    // return after it.
    EXPECT_EQ(text.substr(last, 17), "\r\n[Inverter1000]\r");
    EXPECT_EQ(r->dayEnergy.date, kToday); // storing dates the record's energy too
}

TEST_F(InverterIniTest, WrittenFileReadsBackToTheSameEntries) {
    vel::TInverterIniManager a;
    const uint32_t serials[] = {110076862, 200000001, 150000000, 2100000000};
    for (uint32_t s : serials) {
        auto r = record(s, s % 2 ? "odd" : "an even name", s % 3 == 0, s % 5 == 0, s % 997);
        // Replaces the usual upper MAC with a value of its own for each serial, 110076862 / 7 =
        // 15725266 for the first, so the comparison below shows that the number really came from
        // the file.
        r->mac.umac = s / 7;
        a.storeRecordInIni(*r);
    }
    ASSERT_EQ(a.write(path()), 0);
    vel::TInverterIniManager b;
    ASSERT_EQ(b.read1(path()), 0);
    // Free slots are compared too, so their empty values must also survive the round trip.
    for (int i = 0; i < vel::TInverterIniManager::kCapacity; ++i) {
        const auto& x = a.entry(i);
        const auto& y = b.entry(i);
        SCOPED_TRACE(i);
        ASSERT_STREQ(x.section, y.section);
        ASSERT_EQ(x.serial, y.serial);
        ASSERT_STREQ(x.name, y.name);
        ASSERT_EQ(x.hide, y.hide);
        ASSERT_EQ(x.telem, y.telem);
        ASSERT_EQ(x.umac, y.umac);
        ASSERT_EQ(x.date, y.date);
        ASSERT_EQ(x.acw, y.acw);
        ASSERT_EQ(y.dcw, 0);
    }
    // Slots are given out in order of storing: the third serial is in slot 2, and after four of
    // them slot 4 is the first free one.
    EXPECT_EQ(b.find(150000000), 2);
    EXPECT_EQ(b.find(123), -1);
    EXPECT_EQ(b.findFree(), 4);
    // Writing what was read gives the same file.
    ASSERT_EQ(b.write(path("again.ini")), 0);
    EXPECT_EQ(readFile(path()), readFile(path("again.ini")));
}

TEST_F(InverterIniTest, RestartRestoresSettingsAndTodaysEnergy) {
    {
        vel::TInverterIniManager m;
        auto east = record(110076862, "East", true, true, 5321.7);
        auto west = record(110076863, "West", false, false, 99);
        m.saveRecordsToIni({east.get(), west.get()}, false);
        ASSERT_EQ(m.write(path()), 0);
    }
    vel::TInverterIniManager m;
    ASSERT_EQ(m.read1(path()), 0);
    auto east = record(110076862);
    m.applyIniToRecord(*east);
    EXPECT_EQ(east->name, "East");
    EXPECT_TRUE(east->hidden);
    EXPECT_TRUE(east->telemLog);
    // 5321.7 was stored as a whole number, so a restart loses the fraction.
    EXPECT_EQ(east->dayEnergy.dayWh, 5321.0);
    EXPECT_EQ(east->dayEnergy.date, kToday);
    EXPECT_EQ(east->dayEnergy.restoredDate, kToday);
    // The answer is true only if the slot has hide set and the second argument is true; the next
    // two lines each take away one of these.
    EXPECT_TRUE(m.isHiddenInIni(110076862, true));
    EXPECT_FALSE(m.isHiddenInIni(110076862, false));
    EXPECT_FALSE(m.isHiddenInIni(110076863, true));

    // The next day the names come back but the energy starts from zero.
    clock_.set(vel::LocalTime{2024, 3, 8, 6, 0, 0, 0});
    auto west = record(110076863);
    m.applyIniToRecord(*west);
    EXPECT_EQ(west->name, "West");
    EXPECT_FALSE(west->hidden);
    // The file holds 99 for this inverter, dated kToday. The clock now says kToday + 1, so the 99
    // is dropped and the record gets the new date.
    EXPECT_EQ(west->dayEnergy.dayWh, 0.0);
    EXPECT_EQ(west->dayEnergy.date, kToday + 1);

    // A record whose energy date is set already keeps its energy.
    auto again = record(110076862);
    again->dayEnergy.date = 5;
    again->dayEnergy.dayWh = 1;
    m.applyIniToRecord(*again);
    EXPECT_EQ(again->dayEnergy.dayWh, 1.0);

    // An inverter without a slot is left alone.
    auto unknown = record(199999999, "mine");
    m.applyIniToRecord(*unknown);
    EXPECT_EQ(unknown->name, "mine");
    EXPECT_EQ(unknown->dayEnergy.date, 0);
}

TEST_F(InverterIniTest, SlotsKeepTheirSerialAndRunOut) {
    vel::TInverterIniManager m;
    for (uint32_t i = 0; i < 1000; ++i)
        m.storeRecordInIni(*record(100000000 + i));
    EXPECT_EQ(m.findFree(), -1);
    EXPECT_EQ(m.find(100000999), 999);
    auto late = record(300000000, "late");
    m.storeRecordInIni(*late); // the fixed slots are taken: a further one is added
    // Slot indexes start at 0 and section numbers at 1, so slot 1000 is section 1001.
    EXPECT_EQ(m.find(300000000), 1000);
    EXPECT_STREQ(m.entry(1000).section, "Inverter1001");
    EXPECT_EQ(m.findFree(), -1);
    // This serial already has slot 500, so storing it updates that slot and takes no new one.
    auto again = record(100000500, "renamed");
    m.storeRecordInIni(*again);
    EXPECT_STREQ(m.entry(500).name, "renamed");

    auto longName = record(100000001, "");
    longName->name.assign(80, 'x');
    m.storeRecordInIni(*longName);
    EXPECT_EQ(std::string(m.entry(1).name), std::string(63, 'x'));

    // clear frees every slot but keeps hide, date and energy.
    auto hidden = record(100000002, "h", true, true, 77);
    m.storeRecordInIni(*hidden);
    m.clear();
    EXPECT_EQ(m.entry(2).serial, 0u);
    EXPECT_STREQ(m.entry(2).name, "");
    EXPECT_EQ(m.entry(2).telem, 0);
    EXPECT_EQ(m.entry(2).umac, 0u);
    EXPECT_EQ(m.entry(2).hide, 1);
    EXPECT_EQ(m.entry(2).acw, 77);
    EXPECT_EQ(m.entry(2).date, kToday);
    EXPECT_EQ(m.findFree(), 0);
    m.saveRecordsToIni({late.get()}, true);
    // A serial isn't tied to its former slot: after clear, the one that had slot 1000 goes into
    // the first free slot.
    EXPECT_EQ(m.find(300000000), 0);
}

TEST_F(InverterIniTest, MissingFileLeavesSlotsFreeUnreadableFileIsLogged) {
    vel::TInverterIniManager m;
    // The return value is 2 for a missing file and for an unreadable one; readError tells them
    // apart, and only the second kind is logged.
    EXPECT_EQ(m.read1(path("absent.ini")), 2);
    EXPECT_EQ(m.readError(), ENOENT);
    EXPECT_EQ(m.findFree(), 0);
    // No such file yet: a first start, nothing to log.
    EXPECT_EQ(readFile(dir_ + "/VEL/Log/VEL-Debug.log").find("load error"), std::string::npos);

    // A directory under the file's name exists but can't be read as a file, whatever rights the
    // user running the tests has.
    std::filesystem::create_directory(path("folder.ini"));
    EXPECT_EQ(m.read1(path("folder.ini")), 2);
    EXPECT_EQ(m.readError(), EISDIR);
    const std::string log = readFile(dir_ + "/VEL/Log/VEL-Debug.log");
    EXPECT_NE(log.find("iniFile->load error " + path("folder.ini")), std::string::npos) << log;
}

TEST_F(InverterIniTest, BrokenFilesLoadWhatTheyCan) {
    struct Case {
        const char* what;
        std::string text;
        // The index from 0, one less than the section number: [Inverter03] is slot 2.
        int slot;
        uint32_t serial;
        const char* name;
        int hide;
    };
    // The length is given because the text has a zero byte inside, where a plain C string would
    // end. It also takes in the literal's closing zero.
    const std::string binary("\x01\x02\xff\xfe[\x00=\x80", 9);
    // Damage costs only the value it touches. A semicolon starts a comment even inside quotes, so
    // "a;b" gives a; an unknown word for Hide gives 0; a serial that isn't a number gives 0,
    // though the name in that section is still loaded.
    const Case cases[] = {
        {"missing keys", "[Inverter03]\r\nSerial = 111111111\r\n", 2, 111111111, "", 0},
        {"junk lines",
         "garbage\r\n= = =\r\n[Inverter05]\r\nnonsense\r\nName = \"Five\"\r\nSerial=555555555\r\n"
         "Hide = maybe\r\n",
         4, 555555555, "Five", 0},
        {"lf only", "[Inverter02]\nSerial = 222222222\nName = \"Two\"\nHide = On\n", 1, 222222222,
         "Two", 1},
        {"semicolon in name", "[Inverter01]\r\nName = \"a;b\"\r\nSerial = 7\r\n", 0, 7, "a", 0},
        {"overlong name",
         "[Inverter07]\r\nName = \"" + std::string(300, 'n') + "\"\r\nSerial = 9\r\n", 6, 9,
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 0},
        {"non-numeric serial", "[Inverter04]\r\nSerial = abc\r\nName = x\r\n", 3, 0, "x", 0},
        {"binary bytes", binary + "\r\n[Inverter06]\r\nSerial = 66\r\n", 5, 66, "", 0},
        {"unterminated section", "[Inverter08\r\nSerial = 88\r\n[Inverter08]\r\nSerial = 8\r\n", 7,
         8, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(), c.text);
        vel::TInverterIniManager m;
        // Damaged content is no read error: the result is 0 as for a good file.
        ASSERT_EQ(m.read1(path()), 0);
        EXPECT_EQ(m.entry(c.slot).serial, c.serial);
        EXPECT_STREQ(m.entry(c.slot).name, c.name);
        EXPECT_EQ(m.entry(c.slot).hide, c.hide);
    }
}

TEST_F(InverterIniTest, ExtraSectionsAndRepeatedSerials) {
    std::string text;
    for (int i = 1; i <= 1001; ++i)
        text += "[Inverter" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                "]\r\nSerial = " + std::to_string(100000000 + i) + "\r\nDCW = 5\r\n";
    // Section 9 comes a second time, with the serial that section 3 already has, so find has two
    // candidates and must return the lower slot.
    text += "[Inverter09]\r\nSerial = 100000003\r\n"; // the same serial in two slots
    writeFile(path(), text);
    vel::TInverterIniManager m;
    ASSERT_EQ(m.read1(path()), 0);
    EXPECT_EQ(m.entry(999).serial, 100001000u);
    EXPECT_EQ(m.find(100001001), 1000); // the 1,001st section is a slot of its own
    EXPECT_EQ(m.find(100000003), 2);    // the first slot wins
    EXPECT_EQ(m.entry(0).dcw, 0);       // one-byte number: never read
    EXPECT_EQ(m.findFree(), -1);
}

// Sites beyond the fixed slots: further sections only while they are used,
// read back on the next start; a site within the fixed slots keeps its file
// exactly as it was; a section number past the limit adds nothing.
TEST_F(InverterIniTest, FurtherSlotsBeyondTheFixedThousand) {
    // The reference for the shrunken file further down: one inverter, so only the fixed slots are
    // written.
    vel::TInverterIniManager small;
    small.storeRecordInIni(*record(100000001, "one"));
    ASSERT_EQ(small.write(path("small.ini")), 0);

    vel::TInverterIniManager m;
    for (uint32_t i = 0; i < 1200; ++i)
        m.storeRecordInIni(*record(100000000 + i, i == 1199 ? "last" : ""));
    ASSERT_EQ(m.slotCount(), 1200);
    ASSERT_EQ(m.write(path()), 0);
    const std::string text = readFile(path());
    EXPECT_NE(text.find("[Inverter1000]\r\nSerial = 100000999"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\n[Inverter1200]\r\nSerial = 100001199"), std::string::npos);
    EXPECT_EQ(text.find("[Inverter1201]"), std::string::npos);

    vel::TInverterIniManager b;
    ASSERT_EQ(b.read1(path()), 0);
    EXPECT_EQ(b.slotCount(), 1200);
    EXPECT_EQ(b.find(100001199), 1199);
    EXPECT_STREQ(b.entry(1199).name, "last");
    ASSERT_EQ(b.write(path("again.ini")), 0);
    // EXPECT_TRUE on the comparison keeps a failure from printing two files of 1200 sections each.
    EXPECT_TRUE(readFile(path()) == readFile(path("again.ini")));

    // Freed further slots are not written: the file has the fixed 1,000
    // sections again.
    b.clear();
    b.storeRecordInIni(*record(100000001, "one"));
    ASSERT_EQ(b.write(path("shrunk.ini")), 0);
    const std::string shrunk = readFile(path("shrunk.ini"));
    EXPECT_EQ(shrunk.find("[Inverter1001]"), std::string::npos);
    // Compares the length from section 1000 to the end of the file, which would grow if anything
    // followed that section. Values are padded to a fixed column, so the date that clear leaves in
    // the slot doesn't change the length.
    EXPECT_EQ(shrunk.size() - shrunk.rfind("[Inverter1000]"),
              readFile(path("small.ini")).size() -
                  readFile(path("small.ini")).rfind("[Inverter1000]"));

    // The section with the huge number is passed over together with its serial, and reading goes
    // on: section 2 still lands in slot 1.
    writeFile(path("huge.ini"),
              "[Inverter999999999]\r\nSerial = 5\r\n[Inverter02]\r\nSerial = 6\r\n");
    vel::TInverterIniManager h;
    ASSERT_EQ(h.read1(path("huge.ini")), 0);
    EXPECT_EQ(h.slotCount(), vel::TInverterIniManager::kCapacity);
    EXPECT_EQ(h.find(6), 1);
    EXPECT_EQ(h.find(5), -1);
}

} // namespace
