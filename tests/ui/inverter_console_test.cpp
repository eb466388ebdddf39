// The inverter engineering console on the offscreen platform, opened from
// the main window's list over a radio on a pseudo-terminal: its caption, the
// VID read of the worked example on the wire, and a reply filling its field.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/ui/main_window.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "codec/base64.h"
#include "consoles/ui/inverter_console_form.h"
#include "inverter/ui/inverter_list_model.h"
#include "platform/sound.h"

namespace {

const char kTelemetryLine[] = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF\r";

// Plays the radio's end of a serial line. The program under test opens path() as its device, while
// the test writes and reads on the master side, whose descriptor this object owns and closes.
class RadioPty {
  public:
    RadioPty() {
        // O_NONBLOCK lets received() drain what is there without waiting for more. If any of the
        // setup calls fails, path_ stays empty, and the test checks for that before going on.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~RadioPty() {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& path() const { return path_; }
    bool send(const std::string& text) {
        // A partial write counts as a failure, because the program would then see a truncated
        // line.
        return ::write(master_, text.data(), text.size()) == ssize_t(text.size());
    }
    // Returns everything received since construction, not just the new part, so callers remember
    // an earlier length and cut there. The loop stops on an error as well as on zero, which
    // includes the case of no data waiting.
    std::string received() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            got_.append(buf, size_t(n));
        }
        return got_;
    }

  private:
    int master_ = -1;
    std::string path_;
    std::string got_;
};

// An 'R' reply of inverter 110076862 for vid with value, as the radio sends it.
std::string readReply(char vid, const std::string& value) {
    uint8_t p[64] = {};
    const uint32_t serial = 110076862, umac = 0x34C69A00;
    // Both numbers are stored lowest byte first. Serial 110076862 is 0x068FA3BE and becomes BE A3
    // 8F 06, followed by 00 9A C6 34 for the upper MAC half.
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(serial >> (8 * i));
        p[4 + i] = uint8_t(umac >> (8 * i));
    }
    // The length covers the 'R' and the vid as well as the value, so "1808" gives 6.
    p[18] = uint8_t(value.size() + 2);
    p[19] = 'R';
    p[20] = uint8_t(vid);
    std::memcpy(p + 21, value.data(), value.size());
    vel::TBase64 b64;
    // The length is fixed at 42 bytes whatever the value. Since the value starts at byte 21, at
    // most 21 characters of it fit, and the rest of the block stays zero.
    b64.encode(p, 42);
    char crc[3];
    // The checksum is taken over the base64 text, not the raw bytes, and is written as two
    // upper-case hex digits; the third byte of the buffer holds the terminator.
    std::snprintf(crc, sizeof crc, "%02X", vel::crc8(b64.text, int16_t(b64.textLen)));
    return "WS=" + std::string(b64.text, b64.textLen) + crc + "\r";
}

} // namespace

class InverterConsoleUiTest : public QObject {
    Q_OBJECT
  private slots:
    void openedFromTheListReadsAndShows();
};

void InverterConsoleUiTest::openedFromTheListReadsAndShows() {
    vel::ScopedOptions opts;
    QTemporaryDir dir;
    const std::string oldWork = vel::workFolder();
    RadioPty radio;
    QVERIFY(!radio.path().empty());
    vel::VelCore::Setup setup;
    setup.workFolder = dir.path().toStdString();
    setup.sound = std::make_unique<vel::platform::RecordingSound>();
    setup.priority.setNice = [](int) { return 0; };
    setup.priority.getNice = [](int* n) {
        *n = 0;
        return 0;
    };
    auto window = std::make_unique<vel::ui::TVEL2>(std::move(setup));
    vel::CommandLine cl;
    cl.device = radio.path();
    QCOMPARE(window->initialise(cl), 0);
    window->show();
    window->core().secondTick();
    window->core().pollStep();

    QVERIFY(radio.send(kTelemetryLine));
    // The comma expression runs a poll step before every look at the row count, so the retries
    // themselves move the incoming line through the core.
    QTRY_VERIFY_WITH_TIMEOUT((window->core().pollStep(), window->listModel().rowCount() == 1),
                             3000);
    auto* list = window->findChild<QTableView*>(QStringLiteral("ListView1"));
    QVERIFY(list);
    list->selectRow(0);
    // A double click on the row (the view's own signal, as the mouse gives it).
    emit list->doubleClicked(window->listModel().index(0, 0));

    auto* console = window->findChild<vel::ui::TInverterConsole*>();
    QVERIFY(console);
    QTRY_VERIFY(console->isVisible());
    QCOMPARE(console->windowTitle(), QStringLiteral("Inverter SN 110076862"));

    // The firmware read goes out exactly as the worked example.
    radio.received();
    // Marks the end of the traffic so far. Whatever lies beyond this length after the click was
    // sent because of the button.
    const std::string before = radio.received();
    console->findChild<QPushButton*>(QStringLiteral("Button5"))->click();
    QTRY_VERIFY(radio.received().size() > before.size());
    QCOMPARE(QString::fromStdString(radio.received().substr(before.size())),
             QStringLiteral("WS=vqOPBgCaxjRjAFYBNg==F3\r"));

    // A country reply fills the country list.
    QVERIFY(radio.send(readReply('3', "1808")));
    auto* country = console->findChild<QComboBox*>(QStringLiteral("Country"));
    // The reply carries only the code 1808; the console has to find the matching entry, here index
    // 5.
    QTRY_VERIFY_WITH_TIMEOUT((window->core().pollStep(), country->currentIndex() == 5), 3000);
    QCOMPARE(country->currentText(), QStringLiteral("HAWAII-1808"));
    // A second vid with a different value shows that replies are sorted to their own fields.
    QVERIFY(radio.send(readReply('k', "4096")));
    auto* slow = console->findChild<QLineEdit*>(QStringLiteral("Slow_Rate"));
    QTRY_VERIFY_WITH_TIMEOUT((window->core().pollStep(), slow->text() == QLatin1String("4096")),
                             3000);

    // The window is shut down and destroyed while the pseudo-terminal and the temporary folder
    // still exist, and only then is the old work folder put back.
    window->shutdown();
    window.reset();
    vel::setWorkFolder(oldWork);
}

QTEST_MAIN(InverterConsoleUiTest)
#include "inverter_console_test.moc"
