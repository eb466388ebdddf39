// The radio console's remote pages in the console's window on the offscreen
// platform: buttons and lists send the frames they stand for to the
// console's addresses, the interval and key checks hold, replies land in
// their controls, and the router and clone choices go to the console.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "base/options.h"
#include "consoles/remote_extension.h"
#include "consoles/ui/remote_pages.h"
#include "consoles/ui/znet_console_form.h"
#include "consoles/znet_fixture.h"

using vel::RadioMemo;
using vel::RemoteToolsExtension;
using vel::ZNetConsole;
using vel::test::RadioSent;
using vel::ui::TZNet_Console;

namespace {

// Builds the radio console logic, its remote tools extension and its window over a recording
// radio, then works the controls as a user would. Clicks and keys travel through the window to the
// logic and end as entries in radio_->sent, where address, command and parameters are compared.
// Replies take the other way: raw packets are handed to the logic and the test reads the controls
// they change. init() builds the whole chain before each test and cleanup() takes it down from the
// window backwards.
constexpr uint64_t kTarget = 0x34C69A00068FA3BEull;
// The three addresses differ, so a frame sent to the wrong one shows up in the eui comparison.
constexpr uint64_t kRouter = 0x34C69A0006AFA1BEull;
constexpr uint64_t kClone = 0x34C69A0000BC614Eull; // serial 12345678

} // namespace

class RemotePagesTest : public QObject {
    Q_OBJECT
  private slots:
    // The order matters: the logic takes the radio, the extension and the window take the logic,
    // and the pages need both of these. The view can be set only once the window exists.
    void init() {
        opts_ = std::make_unique<vel::ScopedOptions>();
        radio_ = std::make_unique<vel::test::RecordingRadio>();
        // The clock stands still at 1000, so time does not advance by itself during a test.
        logic_ = std::make_unique<ZNetConsole>(*radio_, silent_, [] { return uint64_t(1000); });
        ext_ = std::make_unique<RemoteToolsExtension>(*logic_);
        window_ = std::make_unique<TZNet_Console>(*logic_);
        logic_->setView(*window_);
        // The callback reads picked_ through this at the time it is called, so a test can change
        // the chosen address after the pages are attached.
        vel::ui::attachRemotePages(*window_, *ext_, [this] { return picked_; },
                                   {"QWIMBO-TRELKA-XZ", "MIRABEL-DUNOK-37", "SHORT"});
        logic_->setTarget(kTarget);
        logic_->setRouter(kRouter);
        logic_->setCloneTarget(kClone);
        // Anything sent while the addresses were being set is dropped, so the tests start from an
        // empty record.
        radio_->sent.clear();
    }
    // Users go before what they refer to: window, extension, then logic. The radio stays until the
    // next init() replaces it, when nothing refers to it any more.
    void cleanup() {
        window_.reset();
        ext_.reset();
        logic_.reset();
        opts_.reset();
    }

    void buttonsSendTheirFrames() {
        struct Case {
            const char* name;
            uint64_t eui;
            uint8_t cm1, cm2;
            uint16_t par1;
            bool unicast;
        } cases[] = {
            {"Button_ota_ping", kTarget, 27, 0, 0, false},
            {"Button_geo_ping", kTarget, 27 | 0x80, 1, 900, true},
            {"Button_broad_ping", ~uint64_t(0), 27 | 0x80, 0, 0, true},
            {"Button_em250_reset", kTarget, 36 | 0x80, 0, 0, true},
            {"P24_WDT_Button", kTarget, 70 | 0x80, 0, 0, true},
            {"Button11", kTarget, 107, 0, 0, false},
            {"router_ping_button", kRouter, 100 | 0x80, 0, 0, true},
            {"target_report_button", kTarget, 106 | 0x80, 0, 0, true},
            {"clone_download", kClone, 44 | 0x80, 100, 5120, true},
            {"ebl_print_hdr", kClone, 44 | 0x80, 2, 0, true},
            {"clone_hex_read", kClone, 44 | 0x80, 0, 0x1420, true},
        };
        for (const auto& c : cases) {
            // Clearing before each click lets the size check prove that one click sends exactly
            // one frame.
            radio_->sent.clear();
            auto* b = window_->findChild<QPushButton*>(QString::fromUtf8(c.name));
            QVERIFY2(b, c.name);
            b->click();
            QVERIFY2(radio_->sent.size() == 1, c.name);
            const RadioSent& s = radio_->sent.back();
            QCOMPARE(s.kind, 'Z');
            QCOMPARE(s.eui, c.eui);
            // The 0x80 bit is masked off on both sides, so 27 | 0x80 compares as 27. The unicast
            // flag is compared separately below.
            QCOMPARE(int(s.cm1 & 0x7F), int(c.cm1 & 0x7F));
            QCOMPARE(int(s.cm2), int(c.cm2));
            QCOMPARE(int(s.par1), int(c.par1));
            QCOMPARE(s.unicast, c.unicast);
        }
        // The record was cleared for each case, so the last entry belongs to clone_hex_read, the
        // last row of the table.
        QCOMPARE(int(radio_->sent.back().par2), 32); // the size field
    }

    void listsSendTheChosenEntry() {
        auto* wdt = window_->findChild<QComboBox*>("P24_WDT_Combox");
        QVERIFY(wdt);
        QCOMPARE(wdt->count(), 102);
        QCOMPARE(wdt->itemText(85), QStringLiteral("85"));
        QCOMPARE(wdt->itemText(1), QStringLiteral("01"));
        // The program moves the list to 84, which must stay silent. The Down key then steps to 85
        // as a user would, and that value is expected in par1.
        wdt->setCurrentIndex(84);
        QVERIFY2(radio_->sent.empty(), "a change by the program sends nothing");
        QTest::keyClick(wdt, Qt::Key_Down);
        QCOMPARE(radio_->sent.size(), size_t(1));
        QCOMPARE(int(radio_->sent.back().cm1), 70);
        QCOMPARE(int(radio_->sent.back().par1), 85);

        auto* debug = window_->findChild<QCheckBox*>("checkbox_router");
        QVERIFY(debug);
        debug->click();
        QCOMPARE(int(radio_->sent.back().cm1), 22);
        QCOMPARE(int(radio_->sent.back().cm2), 12);
        // The box is clicked once from its starting state, and par1 = 1 reports it as switched on.
        QCOMPARE(int(radio_->sent.back().par1), 1);
        QVERIFY(window_->memo(RadioMemo::InvSet)->toPlainText().contains("DEBUG ROUTER=1"));
    }

    void intervalAndKeyChecksHold() {
        auto* edit = window_->findChild<QLineEdit*>("Edit_report_interval");
        auto* write = window_->findChild<QPushButton*>("report_interval_write");
        QVERIFY(edit && write);
        edit->setText("2");
        write->click();
        // A value of 2 is not refused: one packet of kind 'P' goes out holding the single byte 4,
        // and the memo carries the warning.
        QCOMPARE(radio_->sent.back().kind, 'P');
        QCOMPARE(radio_->sent.back().text, std::string(1, '\x04'));
        QVERIFY(window_->memo(RadioMemo::InvSet)
                    ->toPlainText()
                    .contains("WARNING report interval secs < 42"));
        // Cleared first, so that an empty record afterwards can only mean that 300 was refused.
        radio_->sent.clear();
        edit->setText("300");
        write->click();
        QVERIFY(radio_->sent.empty());

        auto* keys = window_->findChild<QComboBox*>("ComboBox_ota_key");
        auto* keyWrite = window_->findChild<QPushButton*>("Button_ota_key_write");
        QVERIFY(keys && keyWrite);
        QCOMPARE(keys->itemText(1), QStringLiteral("[1] MIRABEL-DUNOK-37"));
        keys->setCurrentIndex(1);
        keyWrite->click();
        // The list shows the key with its "[1] " prefix, but just the 16 characters of the key may
        // be sent.
        QCOMPARE(radio_->sent.back().text, std::string("MIRABEL-DUNOK-37"));
        radio_->sent.clear();
        // The third key, SHORT, has 5 characters where the other two have 16, and the write must
        // send nothing.
        keys->setCurrentIndex(2);
        keyWrite->click();
        QVERIFY(radio_->sent.empty());
    }

    void repliesLandInTheirControls() {
        std::vector<uint8_t> p(18, 0);
        // The address goes in lowest byte first, so p[0] is 0xBE and p[7] is 0x34.
        for (int i = 0; i < 8; ++i)
            p[size_t(i)] = static_cast<uint8_t>(kTarget >> (8 * i));
        p[11] = 154 + 60;
        // High byte here and low byte in the next one: 1 * 256 + 1 = 257.
        p[13] = 1;
        p[14] = 1; // VID 257
        p[15] = 2;
        p[17] = 15;
        logic_->em250VidPacket(p.data(), 18);
        QCOMPARE(window_->findChild<QLineEdit*>("Edit_report_interval")->text(),
                 QStringLiteral("60"));

        p[13] = 0;
        p[14] = 7; // version 1.15 of the target: a ping without a ping
        p[16] = 1;
        p[17] = 15;
        logic_->em250VidPacket(p.data(), 18);
        QCOMPARE(window_->findChild<QLabel*>("em250_firmware_text")->text(),
                 QStringLiteral("V 1.15"));
        auto* rssi = window_->findChild<QLabel*>("StaticText_rssi");
        // isHidden() tells whether the label itself was hidden. isVisible() would also be false
        // merely because the window is not on screen.
        QVERIFY(rssi && !rssi->isHidden());
        // p[11] still holds 154 + 60 from the first packet, and the label is expected to show the
        // 60.
        QCOMPARE(rssi->text(), QStringLiteral("60"));
        // The seconds are counted by hand: after ten ticks without a new reply the label must be
        // gone.
        for (int i = 0; i < 10; ++i)
            ext_->secondTick();
        QVERIFY(rssi->isHidden());

        // A flash read of the clone target passes the MAC filter.
        std::vector<uint8_t> f(18 + 64, 0xAB);
        for (int i = 0; i < 8; ++i)
            f[size_t(i)] = static_cast<uint8_t>(kClone >> (8 * i));
        // The flash address is low byte first: 0x20 + 0x14 * 256 = 0x1420, as the memo prints it.
        f[10] = 0x20;
        f[11] = 0x14;
        f[14] = 44;
        f[15] = 0;
        // The length byte matches the 64 data bytes placed after the 18-byte header.
        f[17] = 64;
        logic_->znetPacket(f.data(), int(f.size()));
        QVERIFY(window_->memo(RadioMemo::Clone)->toPlainText().contains("EMXX Flash Read 0x1420"));
    }

    void routerAndCloneChoicesGoToTheConsole() {
        picked_ = kClone;
        window_->findChild<QPushButton*>("ebl_repeater_set")->click();
        QCOMPARE(logic_->routerEui(), kClone);
        picked_ = kRouter;
        window_->findChild<QPushButton*>("clone_set_button")->click();
        QCOMPARE(logic_->cloneEui(), kRouter);
        // The router was set to kClone above while the target was still kTarget, so after the swap
        // each holds the other's address.
        window_->findChild<QPushButton*>("eui_swap")->click();
        QCOMPARE(logic_->targetEui(), kClone);
        QCOMPARE(logic_->routerEui(), kTarget);
        window_->findChild<QPushButton*>("Button_mac_filter")->click();
        QVERIFY(!logic_->macFilter());
    }

  private:
    std::unique_ptr<vel::ScopedOptions> opts_;
    std::unique_ptr<vel::test::RecordingRadio> radio_;
    // The logic needs a view when it is built, but the window needs the logic first. This silent
    // view fills the gap until setView().
    vel::SilentRadioConsoleView silent_;
    std::unique_ptr<ZNetConsole> logic_;
    std::unique_ptr<RemoteToolsExtension> ext_;
    std::unique_ptr<TZNet_Console> window_;
    uint64_t picked_ = 0;
};

QTEST_MAIN(RemotePagesTest)
#include "remote_pages_test.moc"
