// The configuration dialog on the offscreen platform: what OK stores, what
// Cancel leaves alone, the edits' input rules and keys, and the controls
// that act on the serial port, the DPI choice and the auto-login setting at
// once.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "app/ui/config_dialog.h"
#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "support/capture_sink.h"

namespace {

using Lines = std::vector<std::string>;

using CaptureSink = vel::test::CaptureSink;

// Stands in for the serial port and notes each setting the dialog hands over, in order, so tests
// can check both the values and the number of calls.
struct FakePort : vel::ConfigPort {
    std::vector<int> fixedPorts;
    // The first value follows the port_api_posix box and the second the port_api_lpn box.
    std::vector<std::pair<bool, bool>> nameOptions;
    std::vector<int> bauds;
    std::vector<bool> verify;
    void setFixedPort(int port) override { fixedPorts.push_back(port); }
    void setNameOptions(bool s, bool l) override { nameOptions.emplace_back(s, l); }
    int setBaud(int baud) override {
        bauds.push_back(baud);
        return 0;
    }
    // The two answers differ so that a test can tell which button asked: the load button wants
    // bare names, the report button the full line.
    void scanReport(vel::LineSink& out, bool namesOnly) override {
        if (namesOnly) {
            out.writeLine("Silabser0");
            out.writeLine("ttyUSB0");
        } else {
            out.writeLine("COM3=\\Device\\Silabser0  [ Silabser0 ]");
        }
    }
    // A fixed run that ends in an error, enough to show that each line reaches the memo.
    void debugStep(vel::LineSink& out) override {
        out.writeLine("1) using LOCKED port 0");
        out.writeLine("Fatal error. Test aborted...");
    }
    void setVerifyDebug(bool on) override { verify.push_back(on); }
};

// Takes the place of the writer that changes system files. It keeps the user names it is given,
// and its interface has no place for a password.
struct FakeAutoLogin : vel::AutoLoginWriter {
    std::vector<std::string> users;
    Result writeUser(const std::string& user) override {
        users.push_back(user);
        // Two different codes, so a memo that swapped the open and write results would be noticed.
        return {13, 0, {"file=/etc/lightdm/lightdm.conf.d/50-vel-autologin.conf"}};
    }
};

// Reports success through the sink without touching firewall rules.
struct FakeFirewall : vel::FirewallRules {
    int addRules(vel::LineSink& out) override {
        out.writeLine("Firewall inbound rule add OK");
        return 0;
    }
};

// Looks a control up by type and object name. A missing one ends the whole run with its name in
// the message, which spares each caller a null check. The dialog owns the result, so it must not
// be used after cleanup().
template <class T> T* child(QWidget& w, const char* name) {
    T* p = w.findChild<T*>(QString::fromUtf8(name));
    if (!p)
        qFatal("no control %s", name);
    return p;
}

// A missing file gives a marker text, so it cannot be mistaken for an empty one.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, each on a freshly built dialog.
// The helper below is not a slot, so it is not run as a test.
class ConfigDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test knows init() and cleanup() by name and calls them around each test function.
    void init();
    void cleanup();
    void captionsAndNames();
    void okStoresEveryControl();
    void cancelKeepsOptionsButSpeedApplies();
    void numericEditsTakeDigitsOnly();
    void emptyNumericEditsStoreZeroAndTimerTen();
    void octetKeysMoveFocus();
    void portListSwitchesScanGroup();
    void loadingAFixedPortShowsTheGroupDisabled();
    void scanListButtons();
    void portReportAndDebugStep();
    void forwardGroupsLoadAndSave();
    void autoLoginButtonReportsCodesNeverThePassword();
    void firewallButton();
    void dpiChoice();

  private:
    std::unique_ptr<vel::ScopedOptions> opts_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::string oldWork_;
    // Lives as long as the test object, across all tests, which is why init() empties it.
    CaptureSink debug_;
    vel::LineSink* oldSink_ = nullptr;
    // Holds a pointer to port_, which is declared later and so would be destroyed earlier;
    // cleanup() therefore drops the dialog after each test.
    std::unique_ptr<vel::ui::TConfig2> dlg_;
    FakePort port_;

    // Group files count from 1 while the options count from 0: groupFile(2) is VEL/tcpfwd2.txt and
    // belongs to fwd[1].
    QString groupFile(int n) const {
        return dir_->filePath(QStringLiteral("VEL/tcpfwd%1.txt").arg(n));
    }
};

// Sets up options, work folder and debug capture before the dialog is built, so nothing it does
// falls on the real ones.
void ConfigDialogTest::init() {
    opts_ = std::make_unique<vel::ScopedOptions>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    oldWork_ = vel::workFolder();
    vel::setWorkFolder(dir_->path().toStdString());
    oldSink_ = vel::setDebugSink(&debug_);
    vel::setDebugOutput(true);
    debug_.lines.clear();
    // A new fake with empty lists, so calls noted in one test do not show up in the next.
    port_ = FakePort{};
    dlg_ = std::make_unique<vel::ui::TConfig2>();
    // Must come before the first setFormData(), which already hands the name boxes to the port.
    dlg_->setPort(&port_);
}

// Undoes init() with the dialog first, while the port, the sink and the folder it may use are
// still there.
void ConfigDialogTest::cleanup() {
    dlg_.reset();
    vel::setDebugOutput(false);
    vel::setDebugSink(oldSink_);
    // Put back before the temporary folder is deleted, so the work folder never names a folder
    // that is gone.
    vel::setWorkFolder(oldWork_);
    dir_.reset();
    opts_.reset();
}

// Checks the dialog as built, without loading options into it. The lookups also prove the object
// names the other tests depend on.
void ConfigDialogTest::captionsAndNames() {
    vel::ui::TConfig2& d = *dlg_;
    QCOMPARE(d.windowTitle(), QStringLiteral("Configuration Options"));
    auto* tabs = child<QTabWidget>(d, "PageControl1");
    QStringList titles;
    // The order counts as well as the titles: octetKeysMoveFocus() opens the TCP page by its
    // index, 1.
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, (QStringList{"General", "TCP", "Zigbee", "Windows", "USB COM", "DPI", "MQTT",
                                  "HTTP"}));

    // Dots and trailing spaces are part of the captions and are compared exactly.
    const struct {
        const char* name;
        const char* caption;
    } boxes[] = {
        {"CheckBoxTcpPurge", "Purge on Tcp connect ........................."},
        {"CheckBoxWattHrs", "Reset daily accumulated watt hours."},
        {"CheckBoxCelsius", "Display temperature as Celsius........."},
        {"CheckBoxDMY", "Display date as DD/MM/YY............."},
        {"CheckBoxUseGeo", "Use system locale country code....."},
        {"telem_2018_filter", "Telem 2018 display filter..............."},
        {"telem_use_ip", "Use IP address in telemetry"},
        {"telem_2018_log", "Telem 2018 log files........................."},
        {"nid_2022", "Unicast OCT-2022 mode........................."},
        {"CheckBox_join_traffic", "Display Leave/Join traffic mode........................."},
        {"p24_fast_telem", "P24 fast telemetry ..............................."},
        {"wifi_fast_telem", "Wifi fast telemetry ..............................."},
        {"gateway_emulation_log", "Log TCP forward to:  TCP-FWD.LOG "},
        {"tcp_connection_log", "Log TCP connect to: TCP-CONNECT.log"},
        {"fwd_hex_dump", "Hex dump"},
        {"fwd3_active", "Active"},
        {"fwd3_filter", "Filter"},
        {"autoReadFirmP24", "Auto read p24 inverter firmware version........"},
        {"autoReadFirmZig", "Auto read Zigbee firmware version........"},
        {"PanBLCheckBox", "Auto start PAN bootloader ................."},
        {"auto_logon", "Auto Logon"},
        {"auto_check", "Auto check          "},
        {"auto_download", "Auto download"},
        {"auto_restart", "Auto restart app"},
        {"show_timer", "Show timer"},
        {"port_api_posix", "POSIX-compliant"},
        {"port_api_lpn", R"(LPN systax \\.\)"},
        {"port_api_debug_step", "Debug Step"},
    };
    for (const auto& b : boxes)
        QCOMPARE(child<QCheckBox>(d, b.name)->text(), QString::fromUtf8(b.caption));

    const struct {
        const char* name;
        const char* label;
    } labels[] = {
        {"EditPurge_label", "Purge timer seconds:"},
        {"Edit_rpt_lines_label", "Report header line rollover........."},
        {"Edit_report1_secs_label", "Timed report 1 interval seconds"},
        {"Edit_log_folder_label", "Log Folder Path  ..........................."},
        {"EditPort1_label", "TCP-Inbound port"},
        {"edit_ebl_auto_ver_label", "Firmware version........."},
        {"edit_ebl_auto_rss_label", "RSS minimum......."},
        {"auto_user_label", "User:"},
        {"auto_pass_label", "Password:"},
        {"timer1_label", "Timer:       "},
    };
    for (const auto& l : labels)
        QCOMPARE(child<QLabel>(d, l.name)->text(), QString::fromUtf8(l.label));

    // The position in this list matters elsewhere: index 3 stands for 460800 in the cancel test.
    auto* baud = child<QComboBox>(d, "usb_baud");
    QCOMPARE(baud->count(), 5);
    QCOMPARE(baud->itemText(0), QStringLiteral("19.2K "));
    QCOMPARE(baud->itemText(4), QStringLiteral("921 K"));
    auto* ports = child<QComboBox>(d, "usb_port_num");
    // AUTO SCAN plus COM 1 to COM 75, which makes the index equal to the port number, with 0 for
    // scanning.
    QCOMPARE(ports->count(), 76);
    QCOMPARE(ports->itemText(0), QStringLiteral("AUTO SCAN"));
    QCOMPARE(ports->itemText(75), QStringLiteral("COM 75"));
    QCOMPARE(child<QComboBox>(d, "fwd2_mode")->itemText(1),
             QStringLiteral("02-VEL IDEAL MODE 2018"));
    QCOMPARE(child<QComboBox>(d, "windows_priority_ComboBox1")->itemText(3),
             QStringLiteral("04-Realtime"));
    QCOMPARE(child<QComboBox>(d, "dpi_aware1")->itemText(4), QStringLiteral("5 - GDI scaling"));
    // The placeholder a group memo shows when no file has been loaded into it.
    QCOMPARE(child<QPlainTextEdit>(d, "fwd4_group")->toPlainText(), QStringLiteral("<EMPTY>"));
    QCOMPARE(child<QLineEdit>(d, "auto_pass")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(d, "mqtt_password")->echoMode(), QLineEdit::Password);
    // Compares pointers: the accessors must return these very labels, not others with the same
    // text.
    QVERIFY(d.radioText() == child<QLabel>(d, "usb_radio_text"));
    QVERIFY(d.radioPortText() == child<QLabel>(d, "usb_radio_port_text"));
}

// Loads the defaults, changes nearly every control, presses OK and then reads the options and the
// group files back.
void ConfigDialogTest::okStoresEveryControl() {
    vel::ui::TConfig2& d = *dlg_;
    d.setFormData();

    // Every box flipped from what it showed: a box wired to the wrong option
    // (or to none) leaves some option unflipped.
    using O = vel::Options;
    // Each getter captures nothing and so fits a plain function pointer. The same one reads the
    // defaults before the click and the stored options after it.
    const struct {
        const char* name;
        int64_t (*get)(const O&);
    } boxes[] = {
        {"CheckBoxTcpPurge", [](const O& o) -> int64_t { return o.purgeTcpConnect; }},
        {"CheckBoxWattHrs", [](const O& o) -> int64_t { return o.kwhReset; }},
        {"CheckBoxCelsius", [](const O& o) -> int64_t { return o.celsius; }},
        {"CheckBoxDMY", [](const O& o) -> int64_t { return o.dateDMY; }},
        {"CheckBoxUseGeo", [](const O& o) -> int64_t { return o.localeGeo; }},
        {"telem_2018_filter", [](const O& o) -> int64_t { return o.telem2018Filter; }},
        {"telem_use_ip", [](const O& o) -> int64_t { return o.telemIP; }},
        {"telem_2018_log", [](const O& o) -> int64_t { return o.telem2018Log; }},
        {"nid_2022", [](const O& o) -> int64_t { return o.nid2022Mode; }},
        {"CheckBox_join_traffic", [](const O& o) -> int64_t { return o.joinTrafficShow; }},
        {"p24_fast_telem", [](const O& o) -> int64_t { return o.p24FastTelem; }},
        {"wifi_fast_telem", [](const O& o) -> int64_t { return o.wifiFastTelem; }},
        {"gateway_emulation_log", [](const O& o) -> int64_t { return o.tcpLogFwd; }},
        {"tcp_connection_log", [](const O& o) -> int64_t { return o.tcpLogConnection; }},
        {"fwd_hex_dump", [](const O& o) -> int64_t { return o.fwdHexDump; }},
        {"fwd1_active", [](const O& o) -> int64_t { return o.fwd[0].active; }},
        {"fwd2_active", [](const O& o) -> int64_t { return o.fwd[1].active; }},
        {"fwd3_active", [](const O& o) -> int64_t { return o.fwd[2].active; }},
        {"fwd4_active", [](const O& o) -> int64_t { return o.fwd[3].active; }},
        {"fwd1_filter", [](const O& o) -> int64_t { return o.fwd[0].filter; }},
        {"fwd2_filter", [](const O& o) -> int64_t { return o.fwd[1].filter; }},
        {"fwd3_filter", [](const O& o) -> int64_t { return o.fwd[2].filter; }},
        {"fwd4_filter", [](const O& o) -> int64_t { return o.fwd[3].filter; }},
        {"autoReadFirmP24", [](const O& o) -> int64_t { return o.pic24AutoReadVersion; }},
        {"autoReadFirmZig", [](const O& o) -> int64_t { return o.zigbeeAutoReadVersion; }},
        {"PanBLCheckBox", [](const O& o) -> int64_t { return o.panBootAuto; }},
        {"auto_logon", [](const O& o) -> int64_t { return o.autoLogon; }},
        {"auto_check", [](const O& o) -> int64_t { return o.updateAutoCheck; }},
        {"firewall_at_start", [](const O& o) -> int64_t { return o.firewallAtStart; }},
        {"auto_download", [](const O& o) -> int64_t { return o.updateAutoDownload; }},
        {"auto_restart", [](const O& o) -> int64_t { return o.updateAutoRestart; }},
        {"show_timer", [](const O& o) -> int64_t { return o.updateAutoTimerShow; }},
        {"port_api_posix", [](const O& o) -> int64_t { return o.posix; }},
        {"port_api_lpn", [](const O& o) -> int64_t { return o.lpn; }},
        {"mqtt_enable", [](const O& o) -> int64_t { return o.mqttEnable; }},
        {"mqtt_tls", [](const O& o) -> int64_t { return o.mqttTls; }},
        {"mqtt_discovery", [](const O& o) -> int64_t { return o.mqttDiscovery; }},
        {"http_enable", [](const O& o) -> int64_t { return o.httpEnable; }},
    };
    // A fresh Options gives the expected starting state, so this test relies on the current
    // options still being at their defaults.
    const vel::Options defaults;
    for (const auto& b : boxes) {
        auto* box = child<QCheckBox>(d, b.name);
        // Checked before the flip, so loading is proved as well as storing.
        QCOMPARE(box->isChecked(), b.get(defaults) != 0);
        box->setChecked(!box->isChecked());
    }

    // Some values are awkward on purpose: an empty octet, an octet of 300 and an address with
    // spaces around it.
    const struct {
        const char* name;
        const char* text;
    } edits[] = {
        {"EditPurge", "120"},
        {"Edit_rpt_lines", "40"},
        {"Edit_report1_secs", "90"},
        {"Edit_log_folder", "Logs"},
        {"EditPort1", "6001"},
        {"fwd1_ip1", "10"},
        {"fwd1_ip2", "1"},
        {"fwd1_ip3", ""},
        {"fwd1_ip4", "300"},
        {"fwd1_port", "7001"},
        {"fwd4_ip1", "192"},
        {"fwd4_ip2", "168"},
        {"fwd4_ip3", "5"},
        {"fwd4_ip4", "9"},
        {"fwd4_port", "7004"},
        {"edit_ebl_auto_ver", "1.17"},
        {"edit_ebl_auto_rss", "65"},
        {"auto_user", "solar"},
        {"auto_pass", "s3cret"},
        {"timer1", "600"},
        {"mqtt_host", "broker.lan"},
        {"mqtt_port", "8883"},
        {"mqtt_user", "vel"},
        {"mqtt_password", "mq-secret"},
        {"mqtt_ca_file", "/etc/vel/ca.pem"},
        {"mqtt_topic", "site/north"},
        {"mqtt_interval", "30"},
        {"http_address", " 0.0.0.0 "},
        {"http_port", "9100"},
        {"http_allow", "127.0.0.0/8 192.168.1.0/24"},
    };
    // setText() does not go through the key checks; those are tested by
    // numericEditsTakeDigitsOnly().
    for (const auto& e : edits)
        child<QLineEdit>(d, e.name)->setText(QString::fromUtf8(e.text));
    child<QComboBox>(d, "fwd2_mode")->setCurrentIndex(1);
    child<QComboBox>(d, "windows_priority_ComboBox1")->setCurrentIndex(1);
    // Index 12 is COM 12 and is stored as 12.
    child<QComboBox>(d, "usb_port_num")->setCurrentIndex(12);
    child<QComboBox>(d, "dpi_aware1")->setCurrentIndex(4);
    child<QPlainTextEdit>(d, "usb_scan_memo")->setPlainText(QStringLiteral("FTDI\nCP210x"));
    child<QPlainTextEdit>(d, "fwd2_group")->setPlainText(QStringLiteral("100000001\n100000002"));

    // Goes through the real button, so the test covers both storing the values and closing with
    // Accepted.
    QTest::mouseClick(child<QPushButton>(d, "ButtonOK"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));

    const vel::Options& o = vel::options();
    // Each option must now be the opposite of its default, stored as exactly 0 or 1. The box's
    // name is printed on failure.
    for (const auto& b : boxes)
        QVERIFY2(b.get(o) == (b.get(defaults) != 0 ? 0 : 1), b.name);
    QCOMPARE(o.purgeTimer, 120u);
    QCOMPARE(o.reportHeaderLines, 40u);
    QCOMPARE(o.report1IntervalTimerSeconds, 90u);
    QCOMPARE(QString(o.logRootFolder), QStringLiteral("Logs"));
    QCOMPARE(o.listenPort1, 6001u);
    // The four edits 10, 1, empty and 300 are joined with dots; the empty one becomes 0 and 300 is
    // stored as typed.
    QCOMPARE(QString(o.fwd[0].ip), QStringLiteral("10.1.0.300"));
    QCOMPARE(o.fwd[0].port, 7001u);
    QCOMPARE(QString(o.fwd[3].ip), QStringLiteral("192.168.5.9"));
    QCOMPARE(o.fwd[3].port, 7004u);
    // Connection 2 had only its mode and group changed, so its address must still be the default.
    QCOMPARE(QString(o.fwd[1].ip), QStringLiteral("0.0.0.0"));
    QCOMPARE(o.fwd[1].mode, 1u);
    // Shows that the mode chosen for connection 2 did not reach its neighbour.
    QCOMPARE(o.fwd[0].mode, 0u);
    QCOMPARE(QString(o.autoEBLVersion), QStringLiteral("1.17"));
    QCOMPARE(o.autoEBLRSS, 65u);
    QCOMPARE(QString(o.autoUser), QStringLiteral("solar"));
    QCOMPARE(QString(o.autoPass), QStringLiteral("s3cret"));
    QCOMPARE(o.updateAutoCheckTimer, 600u);
    // The spaces typed around the address are trimmed.
    QCOMPARE(QString(o.httpAddress), QStringLiteral("0.0.0.0"));
    QCOMPARE(o.httpPort, 9100u);
    QCOMPARE(QString(o.httpAllow), QStringLiteral("127.0.0.0/8 192.168.1.0/24"));
    QCOMPARE(o.processPriority, 1u);
    QCOMPARE(o.port, 12u);
    // Each memo line fills one scan entry.
    QCOMPARE(QString(o.scan[0]), QStringLiteral("FTDI"));
    QCOMPARE(QString(o.scan[1]), QStringLiteral("CP210x"));
    // The default list has three names, so storing two must also clear the third.
    QCOMPARE(QString(o.scan[2]), QString());
    QCOMPARE(o.dpiAware1, 4u);
    // The speed list was not touched, so the speed stays as it was.
    QCOMPARE(o.baud, 115200u);
    QCOMPARE(QString(o.mqttHost), QStringLiteral("broker.lan"));
    QCOMPARE(o.mqttPort, 8883u);
    QCOMPARE(QString(o.mqttUser), QStringLiteral("vel"));
    QCOMPARE(QString(o.mqttPassword), QStringLiteral("mq-secret"));
    QCOMPARE(QString(o.mqttCaFile), QStringLiteral("/etc/vel/ca.pem"));
    QCOMPARE(QString(o.mqttTopic), QStringLiteral("site/north"));
    QCOMPARE(o.mqttInterval, 30u);

    // The group files go to the log folder the dialog was loaded with.
    QCOMPARE(readFile(groupFile(2)), std::string("100000001\r\n100000002\r\n"));
    // Group 1 had no file and was not edited, yet OK writes one for it holding the placeholder.
    // Lines end in CR LF.
    QCOMPARE(readFile(groupFile(1)), std::string("<EMPTY>\r\n"));
}

// Changes controls of several kinds and cancels. Only the speed may survive in the options,
// because it applies when chosen.
void ConfigDialogTest::cancelKeepsOptionsButSpeedApplies() {
    vel::ui::TConfig2& d = *dlg_;
    // The listener receives the position in the speed list, not the speed itself.
    std::vector<int> followed;
    d.setBaudListener([&](int i) { followed.push_back(i); });
    d.setFormData();
    // A full copy taken after loading, so it serves as the reference even if loading were to
    // adjust an option.
    const vel::Options before = vel::options();

    child<QLineEdit>(d, "EditPurge")->setText(QStringLiteral("5"));
    child<QCheckBox>(d, "CheckBoxCelsius")->setChecked(true);
    child<QLineEdit>(d, "fwd3_ip1")->setText(QStringLiteral("9"));
    child<QPlainTextEdit>(d, "usb_scan_memo")->setPlainText(QStringLiteral("X"));
    child<QComboBox>(d, "usb_port_num")->setCurrentIndex(4);
    child<QCheckBox>(d, "port_api_lpn")->click();
    child<QPlainTextEdit>(d, "fwd1_group")->setPlainText(QStringLiteral("100000009"));
    // Takes effect here, before Cancel is pressed: both the option and the port get 460800.
    child<QComboBox>(d, "usb_baud")->setCurrentIndex(3);

    QTest::mouseClick(child<QPushButton>(d, "ButtonCancel"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Rejected));

    vel::Options expected = before;
    expected.baud = 460800;
    // Compares the whole structure byte by byte, so a change in an option that no one thought to
    // list is caught too.
    QVERIFY(std::memcmp(&expected, &vel::options(), sizeof expected) == 0);
    QCOMPARE(port_.bauds, std::vector<int>{460800});
    QCOMPARE(followed, std::vector<int>{3});
    // The port list and the name boxes act on the port, not on the options.
    QCOMPARE(port_.fixedPorts, std::vector<int>{4});
    // Only the last pair is looked at, because loading the dialog has already handed one over.
    QCOMPARE(port_.nameOptions.back(), std::make_pair(false, true));
    // The group text typed above must not reach the disk.
    QVERIFY(!QFile::exists(groupFile(1)));
}

// Types the text key by key, so that the input rules and the length limits act as they would for a
// user.
void ConfigDialogTest::numericEditsTakeDigitsOnly() {
    vel::ui::TConfig2& d = *dlg_;
    // Refused characters do not use up length: 1a2b345678 loses its letters and the fifth digit
    // fills the edit, leaving 12345. In 5O41 the second character is a letter. The version edit
    // takes dots but stops after five characters, so 1.15.2 ends as 1.15. with its last dot.
    const struct {
        const char* name;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"EditPurge", "1a2b345678", "12345"},
        {"Edit_rpt_lines", "x9-9", "99"},
        {"Edit_report1_secs", "123456", "12345"},
        {"EditPort1", "5O41", "541"},
        {"fwd2_ip1", "2a56", "256"},
        {"fwd2_ip2", "1a23", "1a2"}, // only the first octet edit is digits-only
        {"fwd2_port", "50411", "50411"},
        {"edit_ebl_auto_rss", "+65", "65"},
        {"edit_ebl_auto_ver", "1.15.2", "1.15."},
        {"timer1", "36000", "36000"},
    };
    for (const auto& c : cases) {
        auto* e = child<QLineEdit>(d, c.name);
        // Starts from an empty edit, as text already there would count towards the limit.
        e->clear();
        QTest::keyClicks(e, QString::fromUtf8(c.typed));
        QCOMPARE(e->text(), QString::fromUtf8(c.shown));
    }
    QCOMPARE(child<QLineEdit>(d, "Edit_log_folder")->maxLength(), 255);
}

// Calls getFormData() directly, as only the stored values matter here and not the closing of the
// dialog.
void ConfigDialogTest::emptyNumericEditsStoreZeroAndTimerTen() {
    vel::ui::TConfig2& d = *dlg_;
    d.setFormData();
    for (const char* name : {"EditPurge", "EditPort1", "fwd1_port", "edit_ebl_auto_rss"})
        child<QLineEdit>(d, name)->clear();
    // Below the smallest timer the dialog stores, so it has to be raised.
    child<QLineEdit>(d, "timer1")->setText(QStringLiteral("3"));
    // MQTT edits left empty keep usable values: the usual port, a topic, a
    // one-second interval at least.
    for (const char* name : {"mqtt_port", "mqtt_topic", "mqtt_interval"})
        child<QLineEdit>(d, name)->clear();
    d.getFormData();
    const vel::Options& o = vel::options();
    QCOMPARE(o.mqttPort, 1883u);
    QCOMPARE(QString(o.mqttTopic), QStringLiteral("vel"));
    QCOMPARE(o.mqttInterval, 1u);
    // These four have no fallback of their own, unlike the MQTT edits: empty is stored as 0.
    QCOMPARE(o.purgeTimer, 0u);
    QCOMPARE(o.listenPort1, 0u);
    QCOMPARE(o.fwd[0].port, 0u);
    QCOMPARE(o.autoEBLRSS, 0u);
    // 3 becomes 10, while the 600 in okStoresEveryControl() is stored unchanged.
    QCOMPARE(o.updateAutoCheckTimer, 10u);
}

// Walks the focus forward through the four octets to the port, then back, and checks that the keys
// do nothing else.
void ConfigDialogTest::octetKeysMoveFocus() {
    vel::ui::TConfig2& d = *dlg_;
    d.setFormData();
    // Keyboard focus needs a visible, active window, so this test shows the dialog and waits for
    // it.
    d.show();
    QApplication::setActiveWindow(&d);
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // The octet edits are on the TCP page; a control on a hidden page cannot take the focus.
    child<QTabWidget>(d, "PageControl1")->setCurrentIndex(1);

    auto* ip1 = child<QLineEdit>(d, "fwd1_ip1");
    auto* ip2 = child<QLineEdit>(d, "fwd1_ip2");
    auto* ip3 = child<QLineEdit>(d, "fwd1_ip3");
    auto* ip4 = child<QLineEdit>(d, "fwd1_ip4");
    ip1->setFocus();
    // Tries again until the focus has arrived, since that can take a turn of the event loop.
    QTRY_COMPARE(QApplication::focusWidget(), ip1);
    // Drops what loading traced, so the exact comparison below sees only the key lines.
    debug_.lines.clear();

    ip1->clear();
    QTest::keyClick(ip1, Qt::Key_7);
    QCOMPARE(ip1->text(), QStringLiteral("7"));
    QTest::keyClick(ip1, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), ip2);
    // Only the first octet edit traces its keys.
    QCOMPARE(debug_.lines,
             (Lines{vel::strf("key=%d", int(Qt::Key_7)), vel::strf("key=%d", int(Qt::Key_Right))}));
    // Return is the main key and Enter the one on the keypad; both must move on.
    QTest::keyClick(ip2, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), ip3);
    QTest::keyClick(ip3, Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), ip4);
    // From the last octet the move leaves the address and goes to the port edit.
    QTest::keyClick(ip4, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(d, "fwd1_port"));
    // The focus is set by hand here, to start the walk back from the middle.
    ip3->setFocus();
    QTest::keyClick(ip3, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), ip2);
    QTest::keyClick(ip2, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), ip1);
    // Still the two lines from the first octet: the five key presses on the other octets traced
    // nothing.
    QCOMPARE(debug_.lines.size(), std::size_t(2));
    // The moving keys are consumed: Enter does not close the dialog.
    QVERIFY(d.isVisible());
    QCOMPARE(ip1->text(), QStringLiteral("7"));
}

// Picks a fixed port and then scanning again, and checks that the scan group follows and that the
// port hears each change.
void ConfigDialogTest::portListSwitchesScanGroup() {
    vel::ui::TConfig2& d = *dlg_;
    d.setFormData();
    // Loading alone must not set a port number.
    QVERIFY(port_.fixedPorts.empty());
    auto* group = child<QGroupBox>(d, "usb_scan_group");
    // The wording from before any change. Loading with port 0 leaves the list where it was, so the
    // title becomes "Auto Scan Name List" only after the list has moved and come back.
    QCOMPARE(group->title(), QStringLiteral("Auto Scan List"));
    auto* ports = child<QComboBox>(d, "usb_port_num");

    ports->setCurrentIndex(5);
    // The index goes into the title as the COM number; the space at the end is part of the text.
    QCOMPARE(group->title(), QStringLiteral("Auto Scan DISABLED using COM 5 "));
    QVERIFY(!group->isEnabled());
    // The controls inside are checked as well as the group, as they must not be usable while a
    // fixed port is chosen.
    for (const char* name : {"usb_scan_load", "usb_scan_default"})
        QVERIFY(!child<QPushButton>(d, name)->isEnabled());
    QVERIFY(!child<QPlainTextEdit>(d, "usb_scan_memo")->isEnabled());

    ports->setCurrentIndex(0);
    QCOMPARE(group->title(), QStringLiteral("Auto Scan Name List"));
    QVERIFY(group->isEnabled());
    QVERIFY(child<QPushButton>(d, "usb_scan_load")->isEnabled());
    QVERIFY(child<QPlainTextEdit>(d, "usb_scan_memo")->isEnabled());
    // One call for each change, in order, with 0 meaning that scanning is on again.
    QCOMPARE(port_.fixedPorts, (std::vector<int>{5, 0}));
}

void ConfigDialogTest::loadingAFixedPortShowsTheGroupDisabled() {
    vel::ui::TConfig2& d = *dlg_;
    // Set before loading, because setFormData() is what copies the options into the controls.
    vel::options().port = 7;
    vel::options().posix = 1;
    d.setFormData();
    auto* group = child<QGroupBox>(d, "usb_scan_group");
    QCOMPARE(child<QComboBox>(d, "usb_port_num")->currentIndex(), 7);
    QCOMPARE(group->title(), QStringLiteral("Auto Scan DISABLED using COM 7 "));
    QVERIFY(!group->isEnabled());
    // Loading hands the name boxes to the port but leaves its port number to
    // the once-a-second copy of the option.
    QVERIFY(port_.fixedPorts.empty());
    // posix is 1 and lpn is at its default, so loading gives exactly one pair, true and false.
    QCOMPARE(port_.nameOptions, (std::vector<std::pair<bool, bool>>{{true, false}}));

    // Loads the same dialog a second time: the disabled state left by port 7 has to be undone.
    vel::options().port = 0;
    d.setFormData();
    QVERIFY(group->isEnabled());
    QCOMPARE(group->title(), QStringLiteral("Auto Scan Name List"));
}

void ConfigDialogTest::scanListButtons() {
    vel::ui::TConfig2& d = *dlg_;
    d.setFormData();
    auto* memo = child<QPlainTextEdit>(d, "usb_scan_memo");
    QCOMPARE(memo->toPlainText(), QStringLiteral("Prolific\nSilabs\nUSBSER"));
    // A text of its own, to show that the default button replaces the memo and does not add to it.
    memo->setPlainText(QStringLiteral("old"));
    child<QPushButton>(d, "usb_scan_default")->click();
    QCOMPARE(memo->toPlainText(), QStringLiteral("Prolific\nSilabs\nUSBSER"));
    child<QPushButton>(d, "usb_scan_load")->click();
    // The two bare names come from the fake's names-only answer, and the default names are gone.
    QCOMPARE(memo->toPlainText(), QStringLiteral("Silabser0\nttyUSB0"));
}

void ConfigDialogTest::portReportAndDebugStep() {
    vel::ui::TConfig2& d = *dlg_;
    d.setFormData();
    auto* info = child<QPlainTextEdit>(d, "usb_info_memo");
    // Must vanish, as a new report replaces the old one.
    info->setPlainText(QStringLiteral("stale"));
    child<QPushButton>(d, "usb_scan_report")->click();
    QCOMPARE(info->toPlainText(), QStringLiteral("COM3=\\Device\\Silabser0  [ Silabser0 ]"));

    child<QCheckBox>(d, "port_api_posix")->setChecked(true);
    // Loading and ticking the box may already have handed pairs over; only those caused by the
    // button should count.
    port_.nameOptions.clear();
    child<QPushButton>(d, "usb_debug_step")->click();
    // A heading from the dialog, then the two lines of the fake.
    QCOMPARE(info->toPlainText(), QStringLiteral("Port Debug Step\n1) using LOCKED port 0\n"
                                                 "Fatal error. Test aborted..."));
    // Pressing the button ticks the debug step box by itself.
    QVERIFY(child<QCheckBox>(d, "port_api_debug_step")->isChecked());
    // The button passes on the current name boxes once more, so the step runs with what is shown.
    QCOMPARE(port_.nameOptions, (std::vector<std::pair<bool, bool>>{{true, false}}));
}

void ConfigDialogTest::forwardGroupsLoadAndSave() {
    // Opening a file for writing does not create its folder, so the folder has to be there first.
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("VEL")));
    {
        // The inner block closes the file, which puts its bytes on disk before the dialog reads
        // it.
        QFile f(groupFile(2));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("100000001\r\n100000002\r\n");
    }
    vel::ui::TConfig2& d = *dlg_;
    d.setFormData();
    // The CR LF line ends of the file become plain line breaks in the memo, with no empty line at
    // the end.
    QCOMPARE(child<QPlainTextEdit>(d, "fwd2_group")->toPlainText(),
             QStringLiteral("100000001\n100000002"));
    QCOMPARE(child<QPlainTextEdit>(d, "fwd1_group")->toPlainText(), QStringLiteral("<EMPTY>"));

    // Without its file a memo keeps what it showed at the last showing.
    child<QPlainTextEdit>(d, "fwd3_group")->setPlainText(QStringLiteral("typed"));
    d.setFormData();
    QCOMPARE(child<QPlainTextEdit>(d, "fwd3_group")->toPlainText(), QStringLiteral("typed"));

    child<QPlainTextEdit>(d, "fwd2_group")->setPlainText(QStringLiteral("200000003"));
    d.getFormData();
    // The file is rewritten as a whole: the two earlier serials are gone.
    QCOMPARE(readFile(groupFile(2)), std::string("200000003\r\n"));
    // Text that never had a file gets one on saving.
    QCOMPARE(readFile(groupFile(3)), std::string("typed\r\n"));
}

// Presses the auto-login button with a password typed in, then checks what reached the writer, the
// memo and the debug output.
void ConfigDialogTest::autoLoginButtonReportsCodesNeverThePassword() {
    vel::ui::TConfig2& d = *dlg_;
    FakeAutoLogin login;
    d.setAutoLoginWriter(&login);
    d.setFormData();
    child<QLineEdit>(d, "auto_user")->setText(QStringLiteral("solar"));
    child<QLineEdit>(d, "auto_pass")->setText(QStringLiteral("topsecret"));
    child<QPushButton>(d, "Button_registry")->click();
    // Called before Memo1 is read, so that lines still waiting are shown.
    d.flushMemos();
    QCOMPARE(login.users, Lines{"solar"});
    const QString memo = child<QPlainTextEdit>(d, "Memo1")->toPlainText();
    // 13 is the fake's first code and 0 its second; the lines it returned follow them.
    QCOMPARE(memo, QStringLiteral("set_registry(()\nAutoLoginOpen=13\nAutoLoginWrite=0\n"
                                  "file=/etc/lightdm/lightdm.conf.d/50-vel-autologin.conf"));
    // Saving takes in the password as well, so the search below covers the debug output of both
    // the button and the save.
    d.getFormData();
    for (const std::string& line : debug_.lines)
        QVERIFY2(line.find("topsecret") == std::string::npos, line.c_str());
}

// Presses the button first without a firewall and then with one.
void ConfigDialogTest::firewallButton() {
    vel::ui::TConfig2& d = *dlg_;
    auto* memo = child<QPlainTextEdit>(d, "Memo1");
    child<QPushButton>(d, "Button_firewall")->click();
    d.flushMemos();
    // With no firewall set the button does nothing, and the memo stays empty.
    QCOMPARE(memo->toPlainText(), QString());

    FakeFirewall firewall;
    d.setFirewall(&firewall);
    child<QPushButton>(d, "Button_firewall")->click();
    d.flushMemos();
    QCOMPARE(memo->toPlainText(), QStringLiteral("Firewall inbound rule add OK"));
}

void ConfigDialogTest::dpiChoice() {
    vel::ui::TConfig2& d = *dlg_;
    // Set before loading, so that the first trace line shows a value other than one left by
    // chance.
    vel::options().dpiAware1 = 1;
    d.setFormData();
    // Loading traces the stored value once and does not apply the choice, or the lines seen below
    // would be here already.
    QCOMPARE(debug_.lines, Lines{"dpi_aware=1"});
    debug_.lines.clear();
    // A change in the list applies at once and leaves two lines: the choice and the result of the
    // call.
    child<QComboBox>(d, "dpi_aware1")->setCurrentIndex(3);
    QCOMPARE(debug_.lines, (Lines{"DPI=3", "SetProcessDpiAwarenessContext(3)=1"}));
    QCOMPARE(vel::options().dpiAware1, 1u); // stored on OK only
}

// Supplies main() with a QApplication. The include after it brings in the code moc makes for a
// Q_OBJECT class declared in a .cpp file; without it the program would not link.
QTEST_MAIN(ConfigDialogTest)
#include "config_dialog_test.moc"
