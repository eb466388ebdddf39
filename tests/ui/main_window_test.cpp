// The main window on the offscreen platform over a radio on a
// pseudo-terminal: status labels and their colours with the port closed and
// open, the inverter list's count, the exit question, "Save settings", the
// menus, the hide box, the debug window toggle and a report.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/config_dialog.h"
#include "app/ui/debug_window.h"
#include "app/ui/info_dialog.h"
#include "app/ui/main_window.h"
#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "inverter/inverter_table.h"
#include "inverter/ui/inverter_list_model.h"
#include "platform/serial_device.h"
#include "platform/sound.h"
#include "support/problem_capture.h"

namespace {

// Inverter 110076862 at 49 W, with its CRC.
const char kTelemetryLine[] = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF\r";
// The colour expected of the radio label while the port is open; otherwise it has the window's
// normal text colour.
const QColor kLime(0, 255, 0);

// Plays the radio's side of the serial line. The test holds the master end, and the window opens
// the other end through path() as if it were a real port. If any set-up step fails the path stays
// empty, which init() checks.
class RadioPty {
  public:
    RadioPty() {
        // Non-blocking, so a write nobody reads cannot hang the test. O_NOCTTY keeps the terminal
        // from becoming the test's controlling terminal.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // The other end cannot be opened until it is unlocked, so the path is filled in only after
        // both calls succeed. It is copied because ptsname returns a shared buffer.
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~RadioPty() {
        if (master_ >= 0)
            ::close(master_);
    }
    // A copy would close the same descriptor a second time.
    RadioPty(const RadioPty&) = delete;
    RadioPty& operator=(const RadioPty&) = delete;
    const std::string& path() const { return path_; }
    bool send(const char* text) {
        const auto n = ssize_t(std::strlen(text));
        // A partial write counts as failure, because a cut-off telemetry line would not be the one
        // the test expects.
        return ::write(master_, text, size_t(n)) == n;
    }

  private:
    int master_ = -1;
    std::string path_;
};

struct Question {
    QString caption;
    QString text;
};

} // namespace

// Qt Test calls init() and cleanup() around each test, so each one gets a new window,
// pseudo-terminal and work folder.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void startUpCaptionAndMenus();
    void labelsWithThePortClosed();
    void labelsAndListWithThePortOpen();
    void refusedRadioIsExplainedBesideItsLabel();
    void exitQuestion();
    void saveSettingsAnsweredNoWritesNothing();
    void hideBoxAndDebugWindow();
    void reportGoesToTheReportWindow();
    void minimisingShowsTheTrayIcon();

  private:
    QLabel* label(const char* name) {
        auto* l = window_->findChild<QLabel*>(QString::fromUtf8(name));
        if (!l)
            qFatal("no label %s", name);
        return l;
    }
    QColor colour(const char* name) { return label(name)->palette().color(QPalette::WindowText); }
    QColor windowText() const { return window_->palette().color(QPalette::WindowText); }
    // Runs one second's work by hand, the tick first and then a poll step, so tests need not wait
    // for real time to pass.
    void passSecond() {
        window_->core().secondTick();
        window_->core().pollStep();
    }
    QString fileText(const char* name) const {
        QFile f(dir_->filePath(QString::fromUtf8(name)));
        // A file that cannot be opened reads as empty text, so a contains() check on it simply
        // fails.
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    std::unique_ptr<vel::ScopedOptions> opts_;
    std::unique_ptr<vel::test::ProblemCapture> problems_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::string oldWork_;
    std::unique_ptr<RadioPty> radio_;
    std::unique_ptr<vel::ui::TVEL2> window_;
    std::vector<Question> asked_;
    QMessageBox::StandardButton answer_ = QMessageBox::No;
};

void MainWindowTest::init() {
    // Created before the window and released last in cleanup(), so the options outlive everything
    // that reads them.
    opts_ = std::make_unique<vel::ScopedOptions>();
    problems_ = std::make_unique<vel::test::ProblemCapture>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The work folder is global and would outlast this window; its value is kept for cleanup() to
    // put back.
    oldWork_ = vel::workFolder();
    radio_ = std::make_unique<RadioPty>();
    QVERIFY(!radio_->path().empty());

    vel::VelCore::Setup setup;
    setup.workFolder = dir_->path().toStdString();
    setup.sound = std::make_unique<vel::platform::RecordingSound>();
    // The gateways' port stays on this machine while tests run.
    setup.listenAddress = INADDR_LOOPBACK;
    // Both priority calls are replaced by ones that report success and a nice level of 0, so the
    // test process keeps its own priority.
    setup.priority.setNice = [](int) { return 0; };
    setup.priority.getNice = [](int* n) {
        *n = 0;
        return 0;
    };
    window_ = std::make_unique<vel::ui::TVEL2>(std::move(setup));
    asked_.clear();
    answer_ = QMessageBox::No;
    // Takes the place of a message box, which would wait for a user. It notes each question and
    // returns answer_ as it is at that moment, so a test can change the answer between two
    // questions.
    window_->setAsker([this](const QString& caption, const QString& text) {
        asked_.push_back({caption, text});
        return answer_;
    });
    vel::CommandLine cl;
    cl.device = radio_->path();
    QCOMPARE(window_->initialise(cl), 0);
    window_->show();
}

void MainWindowTest::cleanup() {
    // The window is shut down and destroyed while its port, folder and options still exist. The
    // old work folder is set again before the temporary one is deleted.
    window_->shutdown();
    window_.reset();
    radio_.reset();
    vel::setWorkFolder(oldWork_);
    dir_.reset();
    problems_.reset();
    opts_.reset();
}

void MainWindowTest::startUpCaptionAndMenus() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Velmora - Golden Graphite"));
    QStringList menus;
    for (QAction* a : window_->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{"&File", "Tools", "Option", "&Help"}));
    const QStringList items = {"&Exit",
                               "Save settings",
                               "WIFI EM250 Engineering Console",
                               "Inverter Engineering Console",
                               "System Control Console",
                               "EM250 Node List",
                               "EM250 Node Report",
                               "Information window",
                               "TCP connection Report",
                               "Network Information",
                               "Base64 Console",
                               "HTTP Download Console",
                               "Ethernet Gateway Console",
                               "Inverter Trouble Report",
                               "Inverter List Report",
                               "Inverter Total Report",
                               "Inverter List",
                               "Debug settings",
                               "Theme Style",
                               "Config settings",
                               "&About",
                               "Debug Window"};
    // Checks only that each item is present; an additional menu entry would not fail the test. The
    // item's text is the failure message, as the loop would otherwise not tell which one is
    // absent.
    for (const QString& item : items)
        QVERIFY2(window_->menuAction(item), qPrintable(item));
    auto* progress = window_->findChild<QWidget*>(QStringLiteral("ProgressBar1"));
    QVERIFY(progress && !progress->isVisible());
    QVERIFY(window_->trayIcon() && !window_->trayIcon()->isVisible());
    QVERIFY(!window_->debugWindow()->isVisible());
}

void MainWindowTest::labelsWithThePortClosed() {
    // No second has been passed since init(), so the radio port has not been opened yet.
    QCOMPARE(label("USB_status1")->text(), QStringLiteral("USB IDLE"));
    QCOMPARE(colour("USB_status1"), windowText());
    QCOMPARE(window_->configDialog()->radioPortText()->text(), QStringLiteral("IDLE"));
    QCOMPARE(label("xml_status")->text(), QStringLiteral("XML IDLE"));
    QCOMPARE(label("TcpListenStatus1")->text(), QStringLiteral("Tcp-1"));
    QCOMPARE(label("TcpListenStatus2")->text(), QStringLiteral("[Idle]"));
    for (int n = 1; n <= 4; ++n) {
        QCOMPARE(label(qPrintable(QStringLiteral("TcpFwd%1_text").arg(n)))->text(),
                 QStringLiteral("Fwd-%1").arg(n));
        // Kept in a variable because two statements use its characters; the pointer from a
        // temporary would be invalid by the second one.
        const QByteArray status = QStringLiteral("Fwd%1_status").arg(n).toLatin1();
        QCOMPARE(label(status.constData())->text(), QStringLiteral("[Idle]"));
        QCOMPARE(colour(status.constData()), windowText());
    }
    QCOMPARE(label("Label_Inverters2")->text(), QStringLiteral("0"));
    QCOMPARE(label("Label_Power1")->text(), QStringLiteral("AC Output:"));
    QCOMPARE(label("Label_Power2")->text(), QStringLiteral("0.00 kW"));
    QCOMPARE(label("Label_ACKwh")->text(), QStringLiteral("0.00 kWh"));
    // Only the start is compared, since the rest depends on the machine running the test.
    QVERIFY(label("LabelIpAddr1")->text().startsWith(QStringLiteral("Ip-Adr[")));
    QCOMPARE(label("show_timer")->text(), QStringLiteral("Timer"));
}

void MainWindowTest::labelsAndListWithThePortOpen() {
    // One pass is enough to open the port, which changes the label's text and colour.
    passSecond();
    QCOMPARE(label("USB_status1")->text(), QStringLiteral("USB COM-0 115k"));
    QCOMPARE(colour("USB_status1"), kLime);
    QCOMPARE(label("USB_status1")->font().pointSize(), 10);
    QCOMPARE(window_->configDialog()->radioPortText()->text(), QStringLiteral("USB COM-0 115k"));

    QVERIFY(radio_->send(kTelemetryLine));
    // The comma expression runs a poll step before each look at the row count, so the bytes are
    // read even if no timer fires. It gives up after two seconds.
    QTRY_VERIFY_WITH_TIMEOUT((window_->core().pollStep(), window_->listModel().rowCount() == 1),
                             2000);
    // The row is in the list by now, but the totals are checked only after another pass. 49 W is
    // 0.049 kW, shown with two decimals as 0.05.
    passSecond();
    QCOMPARE(label("Label_Inverters2")->text(), QStringLiteral("1"));
    QCOMPARE(label("Label_Power2")->text(), QStringLiteral("0.05 kW"));
    const QModelIndex serial = window_->listModel().index(0, 0);
    QVERIFY(window_->listModel().data(serial).toString().contains(QStringLiteral("110076862")));
}

// The radio label keeps its own text; the reason the port was refused is in
// its tooltip and in the status bar, ahead of problems that came before it
// and whole (wrapped, not cut at the window's edge); both go once the port
// opens.
void MainWindowTest::refusedRadioIsExplainedBesideItsLabel() {
    const QString older = QStringLiteral("Log folder /var/log/vel/Log: No space left on device; "
                                         "lines are being lost");
    // Reported before the port is refused, so the status bar has an older problem to place behind
    // the newer one.
    problems_->reporter.report("logs:/var/log/vel/Log", older.toStdString());
    // Opens the same port first and holds it, so the window's own attempt finds it in use.
    auto holder = std::make_unique<vel::platform::SerialDevice>();
    QCOMPARE(holder->open(radio_->path()), 0);
    passSecond();
    passSecond();
    const QString reason = QStringLiteral("USB %1: in use by another program")
                               .arg(QString::fromStdString(radio_->path()));
    QCOMPARE(label("USB_status1")->text(), QStringLiteral("USB IDLE"));
    QCOMPARE(label("USB_status1")->toolTip(), reason);
    QLabel* bar = label("StatusProblems");
    // The status bar joins the problems with " | ", while its tooltip below puts each on its own
    // line.
    QCOMPARE(bar->text(), reason + QStringLiteral(" | ") + older);
    // Narrower than the text, the bar takes more lines rather than cutting it.
    QVERIFY(bar->wordWrap());
    // At 300 pixels the text must need at least two lines' height.
    QVERIFY(bar->heightForWidth(300) >= 2 * bar->fontMetrics().height());
    QCOMPARE(window_->statusBar()->toolTip(), reason + QLatin1Char('\n') + older);
    // One line for the older problem and one for the refusal, although two passes ran while the
    // port was held.
    QCOMPARE(problems_->lines.size(), std::size_t(2));

    // Frees the port, and a single pass is then enough for the window to open it. The log folder
    // problem has not been solved, so it alone stays in the bar.
    holder.reset();
    passSecond();
    QCOMPARE(label("USB_status1")->text(), QStringLiteral("USB COM-0 115k"));
    QCOMPARE(label("USB_status1")->toolTip(), QString());
    QCOMPARE(bar->text(), older);
}

void MainWindowTest::exitQuestion() {
    answer_ = QMessageBox::No;
    // close() returns false when the window refuses to close, which is what the answer No must
    // lead to.
    QVERIFY(!window_->close());
    QVERIFY(window_->isVisible());
    QCOMPARE(asked_.size(), size_t(1));
    QCOMPARE(asked_[0].caption, QStringLiteral("Exit Confirmation"));
    QCOMPARE(asked_[0].text, QStringLiteral("Are you sure you want to exit Velmora"));

    // The menu item asks the same way as closing the window: the count rises to two and No again
    // keeps the window open.
    window_->menuAction(QStringLiteral("&Exit"))->trigger();
    QCOMPARE(asked_.size(), size_t(2));
    QVERIFY(window_->isVisible());

    answer_ = QMessageBox::Yes;
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());

    // Once shut-down has begun no question is asked.
    window_->show();
    // cleanup() calls shutdown() again after this, so a second call has to be harmless.
    window_->shutdown();
    asked_.clear();
    QVERIFY(window_->close());
    // The answer is still Yes here, so close() would succeed even if a question were asked. The
    // empty list is what proves that none was.
    QVERIFY(asked_.empty());
}

void MainWindowTest::saveSettingsAnsweredNoWritesNothing() {
    // The file exists after start-up, and the removal has to succeed. Only then does its absence
    // after the answer No show that nothing was saved.
    QVERIFY(QFile::remove(dir_->filePath(QStringLiteral("VEL.INI"))));
    answer_ = QMessageBox::No;
    QVERIFY(!window_->saveSettingsClick());
    QCOMPARE(asked_.size(), size_t(1));
    QCOMPARE(asked_[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(asked_[0].text, QStringLiteral("Do you want to Save settings ?"));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("VEL.INI"))));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("Inverters.ini"))));

    answer_ = QMessageBox::Yes;
    // The same action from the menu, now answered Yes. trigger() runs the handler before it
    // returns, so both files can be read straight away.
    window_->menuAction(QStringLiteral("Save settings"))->trigger();
    QVERIFY(fileText("VEL.INI").contains(QStringLiteral("ThemeStyle = \"Golden Graphite\"")));
    QVERIFY(fileText("Inverters.ini").contains(QStringLiteral("[Inverter1000]")));
}

void MainWindowTest::hideBoxAndDebugWindow() {
    auto* hide = window_->findChild<QCheckBox*>(QStringLiteral("CheckBoxHide"));
    QVERIFY(hide && !hide->isChecked());
    // click() acts as a user's click would, and the result must reach both the saved option and
    // the table's hide mode.
    hide->click();
    QCOMPARE(vel::options().inverterHide, 1);
    QVERIFY(window_->core().server().table().hideMode());

    // This item opens the debug window and turns debug output on with it. The "Debug Window" item
    // then reverses both, so output must not stay on behind a hidden window.
    window_->menuAction(QStringLiteral("Information window"))->trigger();
    QVERIFY(window_->debugWindow()->isVisible());
    QVERIFY(vel::debugOutputOn());
    window_->menuAction(QStringLiteral("Debug Window"))->trigger();
    QVERIFY(!window_->debugWindow()->isVisible());
    QVERIFY(!vel::debugOutputOn());
}

void MainWindowTest::reportGoesToTheReportWindow() {
    // No telemetry has been sent in this test, so the report counts 0 inverters.
    window_->menuAction(QStringLiteral("Inverter Total Report"))->trigger();
    QVERIFY(window_->infoDialog()->isVisible());
    QCOMPARE(window_->infoDialog()->windowTitle(), QStringLiteral("Inverter Total Report"));
    QVERIFY(window_->infoDialog()->memoLines().join('\n').contains(
        QStringLiteral("Total solar inverters: 0")));
}

void MainWindowTest::minimisingShowsTheTrayIcon() {
    window_->showMinimized();
    // The icon may appear only after the event loop has handled the change of window state, hence
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(window_->trayIcon()->isVisible(), 2000);
    // The signal is emitted directly, as there is no real tray icon to click. A single click must
    // leave the window minimised; the double click brings it back and hides the icon.
    emit window_->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY2(window_->trayIcon()->isVisible(), "single clicks do nothing");
    emit window_->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(!window_->trayIcon()->isVisible());
    QVERIFY(!window_->isMinimized());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
