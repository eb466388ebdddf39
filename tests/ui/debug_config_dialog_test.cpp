// The debug-options dialog on the offscreen platform: its boxes and captions,
// OK storing every box and then showing or hiding the debug window, Cancel
// storing nothing, and the boxes and buttons that act at once.
#include <QCheckBox>
#include <QPushButton>
#include <QtTest>
#include <cstring>
#include <memory>

#include "base/options.h"
#include "app/ui/debug_config_dialog.h"

namespace {

// Call counts are kept apart from the shown state, so a test can tell a window that was left alone
// from one that was shown a second time.
struct FakeWindow : vel::DebugWindowControl {
    bool shown = false;
    int shows = 0;
    int hides = 0;
    bool isShown() const override { return shown; }
    void show() override {
        ++shows;
        shown = true;
    }
    void hide() override {
        ++hides;
        shown = false;
    }
};

// Only setVerifyDebug() records anything. The other overrides are there because the interface
// needs them, and they do nothing.
struct FakePort : vel::ConfigPort {
    // One entry per call, in call order, so a repeated or missing call shows as well as a wrong
    // value.
    std::vector<bool> verify;
    void setFixedPort(int) override {}
    void setNameOptions(bool, bool) override {}
    int setBaud(int) override { return 0; }
    void scanReport(vel::LineSink&, bool) override {}
    void debugStep(vel::LineSink&) override {}
    void setVerifyDebug(bool on) override { verify.push_back(on); }
};

// The boxes as the user sees them, restated here so that a changed name or
// caption shows up.
const struct {
    // The Qt object name that child() searches for, also used as the failure message when a stored
    // option is wrong.
    const char* name;
    const char* caption;
    // A pointer to member, so one loop can read any option as vel::options().*b.option.
    vel::Flag vel::Options::*option;
} kBoxes[] = {
    {"CheckBoxDebug", " Debug Window", &vel::Options::debug},
    {"CheckBox1GI", " Main form general info", &vel::Options::genInfo},
    {"CheckBox2SC", " Source code line info", &vel::Options::sourceCode},
    {"CheckBox3IE", " Main form IP events", &vel::Options::ipEvents},
    {"CheckBox4TL", " TCP Listen", &vel::Options::tcpLisDebug},
    {"CheckBox5TE", " TCP Establish", &vel::Options::tcpEstDebug},
    {"CheckBox6LI", " Log inbound Packets to VEL-Rx.log", &vel::Options::inPackets},
    {"CheckBox7LS", " Debug Log for each serial no", &vel::Options::logSerialNumber},
    {"CheckBox8DL", " Delete all debug logs at startup", &vel::Options::logDelStart},
    {"CheckBox9PE", " Packet error log", &vel::Options::logPacketError},
    {"CheckBox10MD", " Main form debug", &vel::Options::mainFormDebug},
    {"CheckBoxPanDebug", " Pan Server module debug", &vel::Options::panServerDebug},
    {"ListRefresh", " Debug List Refresh", &vel::Options::listRefreshDebug},
    {"ETRXPanDebug", " ETRX Pan firmware debug", &vel::Options::etrxPanDebug},
    {"ComPort", " Com serial port debug", &vel::Options::comPortDebug},
    {"CheckBoxB64", " Debug Base64 ", &vel::Options::base64Debug},
    {"CheckBoxDebugWZ", " Debug WZ PAN packets", &vel::Options::panWZDebug},
    {"CheckBoxPic24USBUtil", " Debug Pic24 USB Util", &vel::Options::pic24UsbUtilDebugFlag},
    {"CheckBox_pic24_ota_debug", " Debug Pic24 OTA Console", &vel::Options::pic24OtaDebug},
    {"em250_debug_clone", " Debug em250 clone", &vel::Options::cfgCloneDebug},
    {"CheckBox_bad_mac", " Debug Bad Mac packets", &vel::Options::cfgBadMacPackets},
    {"debug_unicast_ack", " Debug show unicast ack", &vel::Options::cfgUnicastAck},
    {"debug_telem_new", " Debug Telemetry New", &vel::Options::cfgDebugTelemNew},
};

// Finds a descendant by both object name and widget type. A mismatch in either gives null, and
// qFatal() then ends the whole run, so callers use the result without a check.
template <class T> T* child(QWidget& w, const char* name) {
    T* p = w.findChild<T*>(QString::fromUtf8(name));
    if (!p)
        qFatal("no control %s", name);
    return p;
}

} // namespace

class DebugConfigDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init() before and cleanup() after each test slot, so no test sees the dialog
    // or window counts of another.
    void init();
    void cleanup();
    void boxesAndCaptions();
    void okStoresEveryBoxThenShowsTheWindow();
    void okWithDebugOffHidesTheWindow();
    void cancelStoresNothing();
    void verifyBoxReachesThePortAtEveryClick();
    void hexDumpBoxSetsTheSwitchAtOnce();
    void testButtonsRunTheirActions();

  private:
    std::unique_ptr<vel::ScopedOptions> opts_;
    std::unique_ptr<vel::ui::TConfig1> dlg_;
    FakeWindow window_;
};

void DebugConfigDialogTest::init() {
    // The options object must exist before the dialog is built and outlive it; cleanup() resets
    // the two in the opposite order.
    opts_ = std::make_unique<vel::ScopedOptions>();
    // Assigning a fresh value clears the counts and the shown state but keeps the member's
    // address, which the dialog is given below.
    window_ = FakeWindow{};
    dlg_ = std::make_unique<vel::ui::TConfig1>();
    dlg_->setDebugWindow(&window_);
}

void DebugConfigDialogTest::cleanup() {
    dlg_.reset();
    opts_.reset();
}

void DebugConfigDialogTest::boxesAndCaptions() {
    vel::ui::TConfig1& d = *dlg_;
    QCOMPARE(d.windowTitle(), QStringLiteral("Debug Configuration Options"));
    // Captions are compared exactly, including the leading space and the trailing one in " Debug
    // Base64 ".
    for (const auto& b : kBoxes)
        QCOMPARE(child<QCheckBox>(d, b.name)->text(), QString::fromUtf8(b.caption));
    QCOMPARE(child<QCheckBox>(d, "debug_usb_verify")->text(),
             QStringLiteral(" Com serial port VERIFY"));
    QCOMPARE(child<QCheckBox>(d, "CheckBox_rx_hex_dump")->text(),
             QStringLiteral(" Debug RX Hex dump"));
    QCOMPARE(child<QPushButton>(d, "Button_simulate")->text(),
             QStringLiteral("Simulate-Inverters"));
    QCOMPARE(child<QPushButton>(d, "Button_sort_test")->text(), QStringLiteral("Sort Test"));
}

void DebugConfigDialogTest::okStoresEveryBoxThenShowsTheWindow() {
    vel::ui::TConfig1& d = *dlg_;
    // Loads the boxes from the current options. The two checks below expect different states, so a
    // load that set all boxes alike would fail.
    d.setFormData();
    QVERIFY(child<QCheckBox>(d, "CheckBox8DL")->isChecked());
    QVERIFY(!child<QCheckBox>(d, "CheckBoxDebug")->isChecked());
    for (const auto& b : kBoxes)
        child<QCheckBox>(d, b.name)->setChecked(true);
    QTest::mouseClick(child<QPushButton>(d, "ButtonOK"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The stored value must be exactly 1, not merely nonzero.
    for (const auto& b : kBoxes)
        QVERIFY2(vel::options().*b.option == 1, b.name);
    QCOMPARE(window_.shows, 1);

    // Already shown: OK leaves it alone.
    d.setFormData();
    // Debug was stored as 1, so reloading leaves its box checked, and the first OK left the fake
    // window shown. This second OK must therefore add no call: shows stays 1 and hides stays 0.
    QTest::mouseClick(child<QPushButton>(d, "ButtonOK"), Qt::LeftButton);
    QCOMPARE(window_.shows, 1);
    QCOMPARE(window_.hides, 0);
}

void DebugConfigDialogTest::okWithDebugOffHidesTheWindow() {
    vel::ui::TConfig1& d = *dlg_;
    // Options and window state are set before loading, so both boxes start checked and unchecking
    // them is a real change for OK to store.
    vel::options().debug = 1;
    vel::options().panServerDebug = 1;
    window_.shown = true;
    d.setFormData();
    QVERIFY(child<QCheckBox>(d, "CheckBoxPanDebug")->isChecked());
    child<QCheckBox>(d, "CheckBoxDebug")->setChecked(false);
    child<QCheckBox>(d, "CheckBoxPanDebug")->setChecked(false);
    QTest::mouseClick(child<QPushButton>(d, "ButtonOK"), Qt::LeftButton);
    QCOMPARE(vel::options().debug, 0);
    QCOMPARE(vel::options().panServerDebug, 0);
    QCOMPARE(window_.hides, 1);
    QVERIFY(!window_.shown);
}

void DebugConfigDialogTest::cancelStoresNothing() {
    vel::ui::TConfig1& d = *dlg_;
    d.setFormData();
    // Copied after loading and before the boxes change, so the comparison covers only what the
    // toggles and Cancel do.
    const vel::Options before = vel::options();
    // Toggling moves each box away from its loaded state, whether that was on or off, so a stored
    // box would differ from the copy.
    for (const auto& b : kBoxes)
        child<QCheckBox>(d, b.name)->toggle();
    QTest::mouseClick(child<QPushButton>(d, "ButtonCancel"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // Compares the whole object, so a change to an option that has no box here is caught too.
    QVERIFY(std::memcmp(&before, &vel::options(), sizeof before) == 0);
    QCOMPARE(window_.shows + window_.hides, 0);
}

void DebugConfigDialogTest::verifyBoxReachesThePortAtEveryClick() {
    vel::ui::TConfig1& d = *dlg_;
    FakePort port;
    d.setPort(&port);
    auto* box = child<QCheckBox>(d, "debug_usb_verify");
    box->click();
    box->click();
    box->click();
    // The box starts unchecked, so three clicks give on, off, on without OK being pressed. The
    // extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE(port.verify, (std::vector<bool>{true, false, true}));
    // Not an option: OK does not store it and loading does not clear it.
    d.setFormData();
    QVERIFY(box->isChecked());
}

void DebugConfigDialogTest::hexDumpBoxSetsTheSwitchAtOnce() {
    vel::ui::TConfig1& d = *dlg_;
    std::vector<bool> heard;
    d.setRxHexDumpListener([&](bool on) { heard.push_back(on); });
    child<QCheckBox>(d, "CheckBox_rx_hex_dump")->click();
    QCOMPARE(heard, (std::vector<bool>{true}));
    // Cancel does not take the switch back.
    QTest::mouseClick(child<QPushButton>(d, "ButtonCancel"), Qt::LeftButton);
    QCOMPARE(heard, (std::vector<bool>{true}));
    // click() works although the dialog has been closed. The box is still checked after Cancel, so
    // this click reports false.
    child<QCheckBox>(d, "CheckBox_rx_hex_dump")->click();
    QCOMPARE(heard, (std::vector<bool>{true, false}));
}

void DebugConfigDialogTest::testButtonsRunTheirActions() {
    vel::ui::TConfig1& d = *dlg_;
    child<QPushButton>(d, "Button_simulate")->click(); // nothing set: nothing happens
    int simulated = 0;
    int sorted = 0;
    d.setSimulateInverters([&] { ++simulated; });
    d.setSortTest([&] { ++sorted; });
    // One click here and two on the other button give different totals, so swapped actions would
    // show. The earlier click came before the counter was attached, so simulated is 1, not 2.
    child<QPushButton>(d, "Button_simulate")->click();
    child<QPushButton>(d, "Button_sort_test")->click();
    child<QPushButton>(d, "Button_sort_test")->click();
    QCOMPARE(simulated, 1);
    QCOMPARE(sorted, 2);
}

QTEST_MAIN(DebugConfigDialogTest)
#include "debug_config_dialog_test.moc"
