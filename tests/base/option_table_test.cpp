/*
 * Checks how options are saved to an INI file and read back: defaults, text and number kinds,
 * sealed passwords and values that must be refused. The fixture gives each test its own temporary
 * folder with an INI path and a key path, and points the program's work folder there. Tests set
 * fields through a ScopedOptions or write a small file by hand, then call load or write and look
 * at both the fields and the file's text. A second ScopedOptions inside a test gives load a new
 * set to fill, so a value found there came from the file or is a default. Problem and debug
 * captures show what was said meanwhile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/option_table.h"
#include "base/options.h"
#include "platform/secret_store.h"
#include "support/capture_sink.h"
#include "support/files.h"
#include "support/problem_capture.h"

namespace {

namespace fs = std::filesystem;
using vel::test::readFile;
using vel::test::writeFile;

// The file without its AutoPass line, whose sealed text differs on every save.
std::string withoutPass(std::string text) {
    const size_t at = text.find("AutoPass = ");
    // The count runs from the key through the line's own CRLF, so the lines around it join without
    // a gap: a key at 10 with its CRLF at 40 erases 40 + 2 - 10 = 32 characters.
    if (at != std::string::npos)
        text.erase(at, text.find("\r\n", at) + 2 - at);
    return text;
}

using CaptureSink = vel::test::CaptureSink;

// The options live as long as the fixture object, so they are still in place while TearDown runs.
struct VelIniFixture : ::testing::Test {
    vel::ScopedOptions opts;
    std::string dir;
    std::string oldWork;
    std::string ini;
    std::string key;
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the template must be a writable array;
        // the name is copied into dir before the array goes away.
        char tmpl[] = "/tmp/vel-opt-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // The old work folder is read before it is replaced, because TearDown has to put it back
        // for the tests that follow in the same process.
        oldWork = vel::workFolder();
        vel::setWorkFolder(dir);
        ini = dir + "/VEL.INI";
        // Neither parent folder of the key is made here, so a test that seals something also
        // relies on the store to create them.
        key = dir + "/cfg/vel/secret.key";
    }
    void TearDown() override {
        vel::setWorkFolder(oldWork);
        fs::remove_all(dir);
    }
    // Each call builds a new object over the same key path, so a load through one engine can
    // unseal what another wrote only by way of the key on disk. Tests that need one object for
    // several steps keep it in a variable.
    vel::VelIniFile engine() { return vel::VelIniFile(vel::platform::SecretStore(key)); }
    std::string errorLogText() const { return readFile(dir + "/VEL/Log/VEL-Debug.log"); }
};

TEST_F(VelIniFixture, MissingFileThenDefaultsWrittenMatchFixture) {
    auto e = engine();
    // A missing file gives 1, while a load or write that worked gives 0. The options still hold
    // their defaults afterwards, which is why the write that follows must match the fixture byte
    // for byte.
    EXPECT_EQ(e.load(ini), 1);
    ASSERT_EQ(e.write(ini), 0);
    EXPECT_EQ(readFile(ini), readFile(VEL_TEST_DATA "/VEL.INI.default"));
    EXPECT_FALSE(fs::exists(key)) << "an empty password needs no key";
}

TEST_F(VelIniFixture, RoundTripKeepsEveryKind) {
    // Several values differ from defaults checked elsewhere here (purgeTimer 300, fwd[2].active
    // 1), so a field that was not saved would show. Two texts contain spaces, to prove that these
    // survive.
    vel::Options& o = opts.get();
    o.debug = 1;
    o.purgeTimer = 12;
    o.logSerialNumber = 1;
    o.logDelStart = 0;
    o.p24FastTelem = 0;
    o.wifiFastTelem = 0;
    std::strcpy(o.logRootFolder, "/var/lib/vel logs");
    std::strcpy(o.device, "/dev/serial/by-id/usb-radio-if00");
    std::strcpy(o.scan[7], "CP210x");
    std::strcpy(o.fwd[1].ip, "127.0.0.1");
    o.fwd[1].active = 1;
    o.fwd[2].active = 0;
    o.fwd[3].mode = 1;
    o.fwdHexDump = 1;
    std::strcpy(o.autoPass, "p a s s");
    // Fills the field to its last usable byte: 511 characters and the terminator, the longest text
    // it can hold. The length check after the load shows that nothing was cut.
    std::memset(o.testString1, 'z', sizeof o.testString1 - 1);
    o.testString1[sizeof o.testString1 - 1] = '\0';
    ASSERT_EQ(engine().write(ini), 0);
    const std::string first = readFile(ini);

    vel::ScopedOptions fresh;
    ASSERT_EQ(engine().load(ini), 0);
    const vel::Options& r = fresh.get();
    EXPECT_EQ(r.debug, 1);
    EXPECT_EQ(r.purgeTimer, 12u);
    EXPECT_EQ(r.logSerialNumber, 1);
    EXPECT_EQ(r.logDelStart, 0);
    EXPECT_EQ(r.p24FastTelem, 0);
    EXPECT_EQ(r.wifiFastTelem, 0);
    EXPECT_STREQ(r.logRootFolder, "/var/lib/vel logs");
    EXPECT_STREQ(r.device, "/dev/serial/by-id/usb-radio-if00");
    EXPECT_STREQ(r.scan[7], "CP210x");
    EXPECT_STREQ(r.fwd[1].ip, "127.0.0.1");
    EXPECT_EQ(r.fwd[1].active, 1u);
    EXPECT_EQ(r.fwd[2].active, 0u);
    EXPECT_EQ(r.fwd[3].mode, 1u);
    EXPECT_STREQ(r.autoPass, "p a s s");
    EXPECT_EQ(std::strlen(r.testString1), 511u);
    ASSERT_EQ(engine().write(ini), 0);
    // Saving what was loaded must give the same file again; only the AutoPass line is left out of
    // the comparison.
    EXPECT_EQ(withoutPass(readFile(ini)), withoutPass(first));
}

TEST_F(VelIniFixture, LongTextCutAndMissingSectionsKeepDefaults) {
    // 100 characters go in and 63 must come out, still terminated. DEVICE is written without
    // quotes, which the reader must accept too.
    writeFile(ini, "[Appearance]\r\nList1FontStyle = \"" + std::string(100, 'f') +
                       "\"\r\n[USB]\r\nDEVICE = /dev/ttyUSB0\r\n");
    ASSERT_EQ(engine().load(ini), 0);
    const vel::Options& o = opts.get();
    EXPECT_EQ(std::string(o.list1FontStyle), std::string(63, 'f'));
    EXPECT_STREQ(o.device, "/dev/ttyUSB0");
    // No [TCP-Fwd]: destination 3 stays on, with no address to send to.
    EXPECT_EQ(o.fwd[2].active, 1u);
    EXPECT_STREQ(o.fwd[2].ip, "0.0.0.0");
    EXPECT_EQ(o.fwd[2].port, 5041u);
    // This default is a single space, not an empty string.
    EXPECT_STREQ(o.xmlIp4, " ");
}

TEST_F(VelIniFixture, PasswordIsSealedOnDiskAndUnsealedInMemory) {
    std::strcpy(opts.get().autoPass, "hunter2");
    std::strcpy(opts.get().mqttPassword, "broker-secret");
    ASSERT_EQ(engine().write(ini), 0);
    const std::string text = readFile(ini);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("broker-secret"), std::string::npos);
    EXPECT_NE(text.find("AutoPass = \"vel-sbx1:"), std::string::npos);
    EXPECT_NE(text.find("[MQTT]"), std::string::npos);
    EXPECT_NE(text.find("Password = \"vel-sbx1:"), std::string::npos);
    // The mask picks out the group and other bits, so only the owner may have access: mode 0600
    // masked with 0077 leaves 0.
    EXPECT_EQ(fs::status(ini).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    vel::ScopedOptions fresh;
    ASSERT_EQ(engine().load(ini), 0);
    EXPECT_STREQ(fresh.get().autoPass, "hunter2");
    EXPECT_STREQ(fresh.get().mqttPassword, "broker-secret");
}

TEST_F(VelIniFixture, PlainMqttPasswordIsTakenNeverTracedAndSealedOnSave) {
    CaptureSink sink;
    vel::LineSink* old = vel::setDebugSink(&sink);
    vel::setDebugOutput(true);
    writeFile(ini, "[MQTT]\r\nEnable = 1\r\nHost = \"127.0.0.1\"\r\nPassword = \"s3cret\"\r\n");
    auto e = engine();
    // Tracing is turned on both globally and in this engine before the load, so that reading the
    // password line happens with traces flowing. The check that the sink is not empty keeps the
    // search below from passing on no output.
    e.engine().debug = 1;
    ASSERT_EQ(e.load(ini), 0);
    ASSERT_EQ(e.write(ini), 0);
    vel::setDebugOutput(false);
    vel::setDebugSink(old);
    EXPECT_EQ(opts.get().mqttEnable, 1u);
    EXPECT_STREQ(opts.get().mqttHost, "127.0.0.1");
    EXPECT_STREQ(opts.get().mqttPassword, "s3cret");
    EXPECT_EQ(readFile(ini).find("s3cret"), std::string::npos);
    EXPECT_FALSE(sink.lines.empty());
    for (const std::string& l : sink.lines)
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
}

TEST_F(VelIniFixture, PlainPasswordFromOlderFileIsTakenAndSealedOnSave) {
    CaptureSink sink;
    vel::LineSink* old = vel::setDebugSink(&sink);
    vel::setDebugOutput(true);
    // The quotes end the value, so the trailing remark after the semicolon must not become part of
    // the password.
    writeFile(ini, "[AutoAdmin]\r\nAutoPass = \"hunter2\" ; old\r\n");
    auto e = engine();
    e.engine().debug = 1;
    ASSERT_EQ(e.load(ini), 0);
    ASSERT_EQ(e.write(ini), 0);
    vel::setDebugOutput(false);
    vel::setDebugSink(old);
    EXPECT_STREQ(opts.get().autoPass, "hunter2");
    EXPECT_EQ(readFile(ini).find("hunter2"), std::string::npos);
    for (const std::string& l : sink.lines)
        EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
}

TEST_F(VelIniFixture, UnsealFailuresKeepTheSealedValue) {
    std::strcpy(opts.get().autoPass, "hunter2");
    ASSERT_EQ(engine().write(ini), 0);
    const std::string sealed = readFile(ini);
    // The marker has 9 characters, so 20 from its start lies 11 characters into the sealed text,
    // clear of the marker itself.
    const size_t at = sealed.find("vel-sbx1:") + 20;

    struct Case {
        const char* what;
        std::string file;
        std::string keyPath;
    };
    std::string tampered = sealed;
    // The swap always changes the character: an A becomes B, anything else becomes A.
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    const Case cases[] = {{"tampered", tampered, key},
                          {"another user's key", sealed, dir + "/other/secret.key"}};
    for (const Case& c : cases) {
        vel::ScopedOptions fresh;
        // The old value is there to be cleared: after a failed unseal the field must be empty, not
        // left at what it held before. A key absent from the file is the other case, and keeps its
        // value.
        std::strcpy(fresh.get().autoPass, "previous");
        writeFile(ini, c.file);
        vel::VelIniFile e{vel::platform::SecretStore(c.keyPath)};
        if (c.keyPath != key) // a second key, so the first one no longer fits
            vel::platform::SecretStore(c.keyPath).seal("x");
        vel::test::ProblemCapture said;
        ASSERT_EQ(e.load(ini), 0) << c.what;
        EXPECT_STREQ(fresh.get().autoPass, "") << c.what;
        // Saved back as it was, not wiped; said once, not on every save.
        ASSERT_EQ(e.write(ini), 0);
        ASSERT_EQ(e.load(ini), 0);
        ASSERT_EQ(e.write(ini), 0);
        // From the key to the end of the file, cut at the first CRLF below. For the tampered case
        // this is the altered line, which must come back exactly as it was read.
        const std::string line = c.file.substr(c.file.find("AutoPass = "));
        EXPECT_NE(readFile(ini).find(line.substr(0, line.find("\r\n"))), std::string::npos)
            << c.what;
        EXPECT_EQ(said.count("could not be unsealed"), 1u) << said.all();
        // A new password replaces it.
        std::strcpy(fresh.get().autoPass, "new one");
        ASSERT_EQ(e.write(ini), 0);
        EXPECT_EQ(readFile(ini).find(line.substr(0, line.find("\r\n"))), std::string::npos);
    }
    // The failure is also written to the debug log under the work folder, naming the option but
    // not the password.
    const std::string log = errorLogText();
    EXPECT_NE(log.find("AutoPass could not be unsealed"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

TEST_F(VelIniFixture, PasswordMissingFromFileKeepsItsValue) {
    std::strcpy(opts.get().autoPass, "kept");
    writeFile(ini, "[AutoAdmin]\r\nAutoUser = \"me\"\r\n");
    ASSERT_EQ(engine().load(ini), 0);
    EXPECT_STREQ(opts.get().autoPass, "kept");
    EXPECT_STREQ(opts.get().autoUser, "me");
}

TEST_F(VelIniFixture, ValuesOutsideTheirRangeFallBackToTheDefault) {
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        // Every getter returns uint32_t, so flags, ports and counters can share one table.
        std::function<uint32_t(const vel::Options&)> get;
        uint32_t expected; // the default, or the value read when it is valid
        // True when the load must report exactly one problem, false when it must stay silent.
        bool said;
    };
    using O = const vel::Options&;
    // 4294967291 is 2^32 - 5, what -5 becomes when wrapped to 32 bits, so both spellings must be
    // refused. 65536 is the first number above the port range. Port 0 is valid for listening but
    // not for MQTT. Text such as 12abc is refused whole, not read as 12.
    const Case cases[] = {
        {"General", "PurgeTimer", "-5", [](O o) { return o.purgeTimer; }, 300, true},
        {"General", "PurgeTimer", "4294967291", [](O o) { return o.purgeTimer; }, 300, true},
        {"General", "PurgeTimer", "600", [](O o) { return o.purgeTimer; }, 600, false},
        {"General", "PurgeTimer", "+42", [](O o) { return o.purgeTimer; }, 42, false},
        {"TCP-Listen", "Port-1", "99999", [](O o) { return o.listenPort1; }, 5041, true},
        {"TCP-Listen", "Port-1", "0", [](O o) { return o.listenPort1; }, 0, false},
        {"TCP-Fwd", "Port-2", "65536", [](O o) { return o.fwd[1].port; }, 5041, true},
        {"TCP-Fwd", "Mode-1", "2", [](O o) { return o.fwd[0].mode; }, 0, true},
        {"USB", "PORT", "banana", [](O o) { return o.port; }, 0, true},
        {"USB", "PORT", "12abc", [](O o) { return o.port; }, 0, true},
        {"USB", "BAUD", "0", [](O o) { return o.baud; }, 115200, true},
        {"USB", "BAUD", "9600", [](O o) { return o.baud; }, 9600, false},
        {"OS-Settings", "ProcessPriority", "4", [](O o) { return o.processPriority; }, 3, true},
        {"Appearance", "DpiAware1", "7", [](O o) { return o.dpiAware1; }, 0, true},
        {"Config2", "Celsius", "", [](O o) { return o.celsius; }, 0, true},
        {"General", "Debug", "maybe", [](O o) { return uint32_t(o.debug); }, 0, true},
        {"General", "Debug", "yes", [](O o) { return uint32_t(o.debug); }, 1, false},
        {"MQTT", "Port", "0", [](O o) { return o.mqttPort; }, 1883, true},
        {"MQTT", "Interval", "0", [](O o) { return o.mqttInterval; }, 10, true},
        {"MQTT", "Enable", "2", [](O o) { return o.mqttEnable; }, 0, true},
        {"MQTT", "TLS", "1", [](O o) { return o.mqttTls; }, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.text);
        vel::ScopedOptions fresh;
        // The file holds just the one key, so any problem reported belongs to it.
        writeFile(ini, std::string("[") + c.section + "]\r\n" + c.key + " = " + c.text + "\r\n");
        vel::test::ProblemCapture said;
        ASSERT_EQ(engine().load(ini), 0);
        EXPECT_EQ(c.get(fresh.get()), c.expected);
        if (c.said) {
            ASSERT_EQ(said.lines.size(), 1u) << said.all();
            const std::string& l = said.lines[0];
            // The space after the value makes sure the whole text was quoted. For PurgeTimer = -5
            // the line must hold "PurgeTimer = -5 " and also "300 used".
            EXPECT_NE(l.find(std::string(c.key) + " = " + c.text + " "), std::string::npos) << l;
            // Debug is reported as On or Off; the other options in the table, even MQTT Enable,
            // are reported as numbers.
            const bool flag = std::strcmp(c.key, "Debug") == 0;
            const std::string used =
                flag ? (c.expected ? "On" : "Off") : std::to_string(c.expected);
            EXPECT_NE(l.find(used + " used"), std::string::npos) << l;
        } else {
            EXPECT_TRUE(said.lines.empty()) << said.all();
        }
    }
}

} // namespace
