// The radio console's remote pages on the offscreen platform: buttons and
// lists send the frames they stand for, the interval and key checks hold in
// the form, replies land in their controls, and the clone page's download
// button starts the read-back of the clone target.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "base/options.h"
#include "consoles/ui/remote_pages.h"
#include "support/remote_fixture.h"

using vel::CloneTools;
using vel::RadioRemoteTools;
using vel::test::RadioSent;

namespace {

constexpr uint64_t kTarget = 0x34C69A00068FA3BEull;
constexpr uint64_t kRouter = 0x34C69A0006AFA1BEull;
constexpr uint64_t kClone = 0x34C69A0000BC614Eull; // serial 12345678

} // namespace

class RemotePagesTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        opts_ = std::make_unique<vel::ScopedOptions>();
        sender_ = std::make_unique<vel::test::RecordingRadioSender>();
        view_ = std::make_unique<vel::test::RecordingRemoteView>();
        tools_ = std::make_unique<RadioRemoteTools>(*sender_, *view_);
        tools_->addresses.target = kTarget;
        tools_->addresses.router = kRouter;
        clone_ = std::make_unique<CloneTools>(*sender_, [this](std::string_view t) {
            if (clonePage_)
                clonePage_->line(t);
        });
        clone_->setTarget(kClone);
        settings_ = std::make_unique<vel::ui::RemoteSettingsPage>(*tools_);
        router_ = std::make_unique<vel::ui::RouterToolsGroup>(*tools_);
        clonePage_ = std::make_unique<vel::ui::CloneToolsPage>(*clone_);
        display_ = std::make_unique<vel::ui::RemoteToolsDisplay>(*settings_, *router_, *clonePage_);
        tools_->setView(*display_);
        settings_->setKeys({"QWIMBO-TRELKA-XZ", "MIRABEL-DUNOK-37", "SHORT"});
    }
    void cleanup() {
        display_.reset();
        clonePage_.reset();
        router_.reset();
        settings_.reset();
        clone_.reset();
        tools_.reset();
    }

    void buttonsSendTheirFrames() {
        struct Case {
            QWidget* page;
            const char* name;
            uint64_t eui;
            uint8_t cm1, cm2;
            uint16_t par1;
            bool unicast;
        } cases[] = {
            {settings_.get(), "Button_ota_ping", kTarget, 27, 0, 0, false},
            {settings_.get(), "Button_geo_ping", kTarget, 27, 1, 900, true},
            {settings_.get(), "Button_broad_ping", ~uint64_t(0), 27, 0, 0, true},
            {settings_.get(), "Button_em250_reset", kTarget, 36, 0, 0, true},
            {settings_.get(), "P24_WDT_Button", kTarget, 70, 0, 0, true},
            {settings_.get(), "Button11", kTarget, 107, 0, 0, false},
            {router_.get(), "router_ping_button", kRouter, 100, 0, 0, true},
            {router_.get(), "target_report_button", kTarget, 106, 0, 0, true},
            {clonePage_.get(), "clone_download", kClone, 44, 100, 5120, true},
            {clonePage_.get(), "ebl_print_hdr", kClone, 44, 2, 0, true},
            {clonePage_.get(), "clone_hex_read", kClone, 44, 0, 0x1420, true},
        };
        for (const auto& c : cases) {
            sender_->sent.clear();
            auto* b = c.page->findChild<QPushButton*>(QString::fromUtf8(c.name));
            QVERIFY2(b, c.name);
            b->click();
            QVERIFY2(sender_->sent.size() == 1, c.name);
            const RadioSent& s = sender_->sent.back();
            QCOMPARE(s.kind, 'Z');
            QCOMPARE(s.eui, c.eui);
            QCOMPARE(int(s.cm1), int(c.cm1));
            QCOMPARE(int(s.cm2), int(c.cm2));
            QCOMPARE(int(s.par1), int(c.par1));
            QCOMPARE(s.unicast, c.unicast);
        }
        QCOMPARE(int(sender_->sent.back().par2), 32); // the size field
    }

    void listsSendTheChosenEntry() {
        auto* wdt = settings_->findChild<QComboBox*>("P24_WDT_Combox");
        QVERIFY(wdt);
        QCOMPARE(wdt->count(), 102);
        QCOMPARE(wdt->itemText(85), QStringLiteral("85"));
        QCOMPARE(wdt->itemText(1), QStringLiteral("01"));
        wdt->setFocus();
        wdt->setCurrentIndex(84);
        QVERIFY2(sender_->sent.empty(), "a change by the program sends nothing");
        QTest::keyClick(wdt, Qt::Key_Down);
        QCOMPARE(sender_->sent.size(), size_t(1));
        QCOMPARE(int(sender_->sent.back().cm1), 70);
        QCOMPARE(int(sender_->sent.back().par1), 85);

        auto* debug = settings_->findChild<QCheckBox*>("checkbox_router");
        QVERIFY(debug);
        debug->click();
        QCOMPARE(int(sender_->sent.back().cm1), 22);
        QCOMPARE(int(sender_->sent.back().cm2), 12);
        QCOMPARE(int(sender_->sent.back().par1), 1);
        QVERIFY(settings_->memo()->toPlainText().contains("DEBUG ROUTER=1"));
    }

    void intervalAndKeyChecksHoldInTheForm() {
        auto* edit = settings_->findChild<QLineEdit*>("Edit_report_interval");
        auto* write = settings_->findChild<QPushButton*>("report_interval_write");
        QVERIFY(edit && write);
        edit->setText("2");
        write->click();
        QCOMPARE(sender_->sent.back().data, std::string(1, '\x04'));
        QVERIFY(settings_->memo()->toPlainText().contains("WARNING report interval secs < 42"));
        sender_->sent.clear();
        edit->setText("300");
        write->click();
        QVERIFY(sender_->sent.empty());

        auto* keys = settings_->findChild<QComboBox*>("ComboBox_ota_key");
        auto* keyWrite = settings_->findChild<QPushButton*>("Button_ota_key_write");
        QVERIFY(keys && keyWrite);
        QCOMPARE(keys->itemText(1), QStringLiteral("[1] MIRABEL-DUNOK-37"));
        keys->setCurrentIndex(1);
        keyWrite->click();
        QCOMPARE(sender_->sent.back().data, std::string("MIRABEL-DUNOK-37"));
        sender_->sent.clear();
        keys->setCurrentIndex(2);
        keyWrite->click();
        QVERIFY(sender_->sent.empty());
    }

    void repliesLandInTheirControls() {
        RadioRemoteTools shown(*sender_, *display_);
        shown.addresses.target = kTarget;
        std::vector<uint8_t> p(18, 0);
        for (int i = 0; i < 8; ++i)
            p[size_t(i)] = static_cast<uint8_t>(kTarget >> (8 * i));
        p[11] = 154 + 60;
        p[14] = 1; // VID 257
        p[13] = 1;
        p[15] = 2;
        p[17] = 15;
        shown.vidPacket(p.data(), 18);
        QCOMPARE(settings_->reportInterval()->text(), QStringLiteral("60"));
        QCOMPARE(settings_->reportGroup()->title(), QStringLiteral("Report Interval=60s"));

        p[13] = 0;
        p[14] = 7; // version 1.15 of the target: a ping without a ping
        p[16] = 1;
        p[17] = 15;
        shown.vidPacket(p.data(), 18);
        QCOMPARE(settings_->em250Firmware()->text(), QStringLiteral("V 1.15"));
        QVERIFY(!settings_->rssi()->isHidden());
        QCOMPARE(settings_->rssi()->text(), QStringLiteral("60"));
        for (int i = 0; i < 10; ++i)
            shown.secondTick();
        QVERIFY(settings_->rssi()->isHidden());

        auto* mute = settings_->findChild<QPushButton*>("Button_geo_mute");
        QVERIFY(mute);
        RadioRemoteTools toggler(*sender_, *display_);
        toggler.toggleGeoMute();
        QCOMPARE(mute->text(), QStringLiteral("GEO BEEP"));
    }

    void routerSwapAndClonePicks() {
        router_->setPicker([] { return kClone; });
        auto* set = router_->findChild<QPushButton*>("ebl_repeater_set");
        QVERIFY(set);
        set->click();
        QCOMPARE(tools_->addresses.router, kClone);
        QCOMPARE(router_->findChild<QLineEdit*>("repeater_mac_edit")->text(),
                 QStringLiteral("34C69A0000BC614E"));
        QVERIFY(router_->group()->title().startsWith("Router  SN:12345678"));

        clonePage_->setPicker([] { return kRouter; });
        uint64_t stored = 0;
        clonePage_->onTargetChosen = [&](uint64_t eui) { stored = eui; };
        clonePage_->findChild<QPushButton*>("clone_set_button")->click();
        QCOMPARE(clone_->target(), kRouter);
        QCOMPARE(stored, kRouter);
        QVERIFY(clonePage_->memo()->toPlainText().contains("You have chosen 34C69A0006AFA1BE"));
    }

  private:
    std::unique_ptr<vel::ScopedOptions> opts_;
    std::unique_ptr<vel::test::RecordingRadioSender> sender_;
    std::unique_ptr<vel::test::RecordingRemoteView> view_;
    std::unique_ptr<RadioRemoteTools> tools_;
    std::unique_ptr<CloneTools> clone_;
    std::unique_ptr<vel::ui::RemoteSettingsPage> settings_;
    std::unique_ptr<vel::ui::RouterToolsGroup> router_;
    std::unique_ptr<vel::ui::CloneToolsPage> clonePage_;
    std::unique_ptr<vel::ui::RemoteToolsDisplay> display_;
};

QTEST_MAIN(RemotePagesTest)
#include "remote_pages_test.moc"
