// The "Ethernet Gateway" window on the offscreen platform: its controls and
// their enabled states, settings stored from the controls, what the client
// shows in the memos, and how the main window opens it and shows a gateway
// that answers (a real HTTP server on loopback).
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/main_window.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "net/eth_gateway.h"
#include "net/ui/eth_gateway_window.h"
#include "platform/sound.h"
#include "support/http_page_server.h"

using vel::TEthTcpGateway;
using vel::ui::EthGatewayWindow;

// Runs each test against fresh options, a fresh gateway client and a fresh window. The tests
// change settings through opts_ or vel::options() and look up controls by object name, so those
// names are part of what is being checked.
class EthGatewayWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        opts_ = std::make_unique<vel::ScopedOptions>();
        lines_.clear();
        // The callback captures this and appends to lines_, so the gateway must not outlive the
        // test object; cleanup() destroys it after every test.
        gateway_ = std::make_unique<TEthTcpGateway>(
            [this](std::string_view l) { lines_.emplace_back(l); });
        // Nothing but loopback is ever searched from a test.
        gateway_->setHostLister([] { return std::vector<uint32_t>{0x7F000001u}; });
        window_ = std::make_unique<EthGatewayWindow>(*gateway_);
    }
    void cleanup() {
        // Teardown runs against the order of construction: the window was built on a reference to
        // the gateway, so it has to go first.
        window_.reset();
        gateway_.reset();
        opts_.reset();
    }

    void controlsAndCaptions();
    void enabledStatesFollowTheBoxes();
    void controlsStoreTheSettings();
    void memosShowWhatTheClientSays();
    void mainWindowOpensItAndShowsAFreshGateway();

  private:
    template <class T> T* child(const char* name) {
        // Both the type and the object name must match. A missing control ends the whole run
        // through qFatal, which is why callers use the result without a null check.
        auto* w = window_->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

    std::unique_ptr<vel::ScopedOptions> opts_;
    std::vector<std::string> lines_;
    std::unique_ptr<TEthTcpGateway> gateway_;
    std::unique_ptr<EthGatewayWindow> window_;
};

void EthGatewayWindowTest::controlsAndCaptions() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Ethernet Gateway"));
    QCOMPARE(child<QCheckBox>("xml_enable")->text(), QStringLiteral("Enable XML gateway"));
    QCOMPARE(child<QCheckBox>("auto_scan")->text(), QStringLiteral("Auo scan"));
    QCOMPARE(child<QLineEdit>("ip_edit")->toolTip(), QStringLiteral("IP address"));
    QCOMPARE(child<QPushButton>("Button_Pole")->text(), QStringLiteral("Read"));
    QCOMPARE(child<QPushButton>("Button_scan_subnet")->text(), QStringLiteral("Search"));
    // Called only for its check: the run stops here if the memo does not exist.
    child<QPlainTextEdit>("find_memo");
    QStringList titles;
    for (auto* box : window_->findChildren<QGroupBox*>())
        titles << box->title();
    for (const char* t : {"Gateway XML Settings", "Messages from ZigBee Network",
                          "Messages from Server", "Gateway Connection Information"})
        QVERIFY2(titles.contains(QString::fromLatin1(t)), t);
    // The window is shown first, since otherwise the hidden state checked after the click would
    // prove nothing.
    window_->show();
    child<QPushButton>("Button_close")->click();
    QVERIFY(!window_->isVisible());
}

void EthGatewayWindowTest::enabledStatesFollowTheBoxes() {
    struct Case {
        int enable, autoOn;
        bool autoEnabled, addressEnabled;
    };
    // The auto scan box depends on the enable box alone, while the address field needs the gateway
    // enabled and auto scan off. With {1, 1} the box is therefore usable but the address is not.
    for (const Case c : {Case{0, 0, false, false}, Case{0, 1, false, false}, Case{1, 0, true, true},
                         Case{1, 1, true, false}}) {
        opts_->get().xmlEnable = c.enable;
        opts_->get().xmlAuto = c.autoOn;
        // The options were changed directly, not through the controls, so the window has to be
        // told to read them again.
        window_->showSettings();
        QCOMPARE(child<QCheckBox>("auto_scan")->isEnabled(), c.autoEnabled);
        QCOMPARE(child<QLineEdit>("ip_edit")->isEnabled(), c.addressEnabled);
    }
}

void EthGatewayWindowTest::controlsStoreTheSettings() {
    opts_->get().xmlEnable = 0;
    opts_->get().xmlAuto = 1;
    window_->showSettings();
    // click() toggles the box, so enable goes from 0 to 1. Auto scan is still 1 at this point,
    // which keeps the address locked until the second click takes it to 0.
    child<QCheckBox>("xml_enable")->click();
    QCOMPARE(opts_->get().xmlEnable, 1);
    QVERIFY(!child<QLineEdit>("ip_edit")->isEnabled());
    child<QCheckBox>("auto_scan")->click();
    QCOMPARE(opts_->get().xmlAuto, 0);
    auto* ip = child<QLineEdit>("ip_edit");
    QVERIFY(ip->isEnabled());
    ip->setText(QStringLiteral("127.0.0.5"));
    // setText() does not emit editingFinished, so the signal is raised by hand, as Return or a
    // loss of focus would do.
    emit ip->editingFinished();
    QCOMPARE(std::string(opts_->get().xmlIp4), std::string("127.0.0.5"));
}

void EthGatewayWindowTest::memosShowWhatTheClientSays() {
    EthGatewayWindow& w = *window_;
    w.zigbeeLine("12:00:00 WS=line");
    w.serverLine("12:00:00 server says");
    w.connectionText("[3]  http://127.0.0.1:80/ajax.xml\nStatus..  UP\n");
    w.findLine("Gateway found at 127.0.0.1");
    w.setCaption("Ethernet Gateway 127.0.0.1");
    QCOMPARE(child<QPlainTextEdit>("Memo_Zigbee")->toPlainText(),
             QStringLiteral("12:00:00 WS=line"));
    QCOMPARE(child<QPlainTextEdit>("Memo_Server")->toPlainText(),
             QStringLiteral("12:00:00 server says"));
    // The text passed in ends with a newline, but the memo is expected to show no empty line after
    // it.
    QCOMPARE(child<QPlainTextEdit>("Memo_connection")->toPlainText(),
             QStringLiteral("[3]  http://127.0.0.1:80/ajax.xml\nStatus..  UP"));
    QCOMPARE(child<QPlainTextEdit>("find_memo")->toPlainText(),
             QStringLiteral("Gateway found at 127.0.0.1"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Ethernet Gateway 127.0.0.1"));
    // A search started from the button begins with an empty memo.
    opts_->get().xmlPort = 1; // nobody listens there on loopback
    child<QPushButton>("Button_scan_subnet")->click();
    // Checked straight after the click, without running the event loop, so the start message has
    // to be written synchronously. The "Gateway found" line added above must be gone, which shows
    // that the memo was emptied.
    QVERIFY(child<QPlainTextEdit>("find_memo")->toPlainText().contains("Search started"));
    QVERIFY(!child<QPlainTextEdit>("find_memo")->toPlainText().contains("Gateway found"));
}

void EthGatewayWindowTest::mainWindowOpensItAndShowsAFreshGateway() {
    // The main window brings its own gateway window, so the fixture's one is dropped first.
    window_.reset();
    vel::test::HttpPageServer web;
    QVERIFY(web.bound());
    web.setPage("<response><zigbeeData>"
                "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF"
                "</zigbeeData></response>");
    QTemporaryDir dir;
    // The work folder is a process-wide setting that the setup below points at a temporary
    // directory, so the old value is kept to be put back at the end.
    const std::string oldWork = vel::workFolder();
    vel::VelCore::Setup setup;
    setup.workFolder = dir.path().toStdString();
    setup.sound = std::make_unique<vel::platform::RecordingSound>();
    // Replaces the priority calls so that the test never changes the nice value of the process
    // running it.
    setup.priority.setNice = [](int) { return 0; };
    setup.priority.getNice = [](int* n) {
        *n = 0;
        return 0;
    };
    {
        // The inner block destroys the main window before the work folder is restored and before
        // the page server and the temporary directory go away.
        vel::ui::TVEL2 main(std::move(setup));
        QCOMPARE(main.initialise({}), 0);
        vel::Options& o = vel::options();
        o.xmlEnable = 1;
        o.xmlAuto = 0;
        vel::copyText(o.xmlIp4, "127.0.0.1");
        o.xmlPort = static_cast<vel::Number>(web.port());
        // The options are edited after initialise(), so they have to be applied explicitly; the
        // address appearing in ip_edit shows that the gateway window picked them up.
        main.core().configSetOptions();
        EthGatewayWindow* gw = main.gatewayWindow();
        QVERIFY(gw && !gw->isVisible());
        QCOMPARE(gw->findChild<QLineEdit*>("ip_edit")->text(), QStringLiteral("127.0.0.1"));

        // Three ways lead to the same window: the button, the menu entry and a click on the status
        // label. It is hidden again between them so that each check proves its own route.
        main.findChild<QPushButton*>("Button1")->click();
        QVERIFY(gw->isVisible());
        gw->hide();
        main.menuAction(QStringLiteral("Ethernet Gateway Console"))->trigger();
        QVERIFY(gw->isVisible());
        gw->hide();
        QTest::mouseClick(main.findChild<QLabel*>("xml_status"), Qt::LeftButton);
        QVERIFY(gw->isVisible());

        // The client polls headless-style through the core: the gateway's
        // inverter reaches the table and the label turns to the gateway.
        auto* xml = main.findChild<QLabel*>("xml_status");
        // Each attempt advances the core by one second tick and one poll step, so progress comes
        // from the retries themselves. Both the label and exactly one shown inverter are required
        // before the wait ends.
        const auto passUntilShown = [&] {
            main.core().secondTick();
            main.core().pollStep();
            return xml->text() == QStringLiteral("XML GATEWAY 127.0.0.1") &&
                   main.core().server().shownCount() == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(passUntilShown(), 20000);
        main.shutdown();
    }
    vel::setWorkFolder(oldWork);
}

QTEST_MAIN(EthGatewayWindowTest)
#include "eth_gateway_window_test.moc"
