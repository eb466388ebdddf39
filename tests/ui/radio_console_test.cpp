// The radio engineering console on the offscreen platform, opened from the
// main window's Tools menu over a radio on a pseudo-terminal: the channel and
// speed lists put their frames on the wire, and a join report from the radio
// lands in Join.log.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/main_window.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "codec/base64.h"
#include "consoles/ui/znet_console_form.h"
#include "platform/sound.h"

namespace {

// Runs the main window and its engineering console against a pseudo-terminal that plays the radio.
// Going out, a choice in the console becomes bytes on the port, received() collects them from the
// master side and commandFrames() cuts them into payloads whose fields are checked. Coming in,
// radioFrame() wraps a payload, send() writes it to the master, and polling the core carries it
// through to Join.log. The port must be open before the console is used, and the frame count taken
// at the start is the base for indexing later frames.
class RadioPty {
  public:
    RadioPty() {
        // O_NONBLOCK lets received() return when nothing is waiting. If one of the three steps
        // fails, path_ stays empty, and the test checks that before it goes on.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~RadioPty() {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& path() const { return path_; }
    bool send(const std::vector<uint8_t>& bytes) {
        return ::write(master_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    // Drains what is waiting and returns everything read since the start, not just the new bytes.
    // Frame positions therefore stay the same from call to call, which frames[before + 1] relies
    // on.
    std::string received() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            // On the non-blocking master an empty line gives -1 rather than a wait, so zero and
            // errors both end this round. A later call tries again.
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

// The payloads of the command frames VEL wrote (start 0x06, 0x04 before
// 0x04/0x05, end 0x05; the checksum dropped).
std::vector<std::vector<uint8_t>> commandFrames(const std::string& wire) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> cur;
    bool in = false, esc = false;
    for (char ch : wire) {
        const auto b = uint8_t(ch);
        // Bytes between frames are skipped until a start byte, so other output on the wire does
        // not disturb the count.
        if (!in) {
            if (b == 0x06) {
                in = true;
                cur.clear();
            }
            continue;
        }
        // The escaped case is tested first, so an escaped 0x05 is data and does not end the frame.
        // Example: 06 41 04 05 46 05 collects 41 05 46, and dropping the checksum 46 leaves 41 05.
        if (esc) {
            esc = false;
            cur.push_back(b);
        } else if (b == 0x04) {
            esc = true;
        } else if (b == 0x05) {
            in = false;
            if (!cur.empty()) {
                cur.pop_back();
                out.push_back(cur);
            }
        } else {
            cur.push_back(b);
        }
    }
    return out;
}

// A frame as the radio sends it: 0x06 0x06, payload and checksum with 0x05
// before each 0x04, 0x05 and 0x06, then 0x04.
std::vector<uint8_t> radioFrame(const std::vector<uint8_t>& payload) {
    // The start bytes and the closing 0x04 are pushed directly, because sending them through put()
    // would turn them into escaped data.
    std::vector<uint8_t> out{0x06, 0x06};
    // Example: a payload byte 0x04 goes out as 05 04, while 0x41 goes out unchanged.
    const auto put = [&out](uint8_t b) {
        if (b == 0x04 || b == 0x05 || b == 0x06)
            out.push_back(0x05);
        out.push_back(b);
    };
    for (uint8_t b : payload)
        put(b);
    // The checksum is taken over the unescaped payload, and is itself escaped since it can equal a
    // control byte.
    put(vel::znetChecksum(payload.data(), payload.size()));
    out.push_back(0x04);
    return out;
}

// The search is recursive, so actions inside the menus are found too. The text must match exactly,
// and no match gives null.
QAction* menuItem(QMainWindow& window, const QString& text) {
    for (QAction* a : window.menuBar()->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class RadioConsoleUiTest : public QObject {
    Q_OBJECT
  private slots:
    void listsSendTheirFramesAndJoinsAreLogged();
};

void RadioConsoleUiTest::listsSendTheirFramesAndJoinsAreLogged() {
    vel::ScopedOptions opts;
    QTemporaryDir dir;
    // The work folder is shared by the whole process, so the old one is kept here and put back at
    // the end.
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
    QTRY_VERIFY(window->core().port().isOpen());

    QAction* open = menuItem(*window, QStringLiteral("WIFI EM250 Engineering Console"));
    QVERIFY(open);
    open->trigger();
    auto* console = window->findChild<vel::ui::TZNet_Console*>();
    QVERIFY(console);
    QTRY_VERIFY(console->isVisible());
    QCOMPARE(console->windowTitle(), QStringLiteral("EM250 Gateway Enginerring Console"));
    console->pages()->setCurrentIndex(vel::ui::TZNet_Console::UsbSet);

    // "Chan 15": frame 10 with cm2 = par1 = 15, unicast.
    const size_t before = commandFrames(radio.received()).size();
    auto* chan = console->findChild<QComboBox*>(QStringLiteral("ComboBox_chan_lock"));
    QVERIFY(chan);
    QCOMPARE(chan->itemText(5), QStringLiteral("Chan 15"));
    chan->setCurrentIndex(5);
    // In Qt, setCurrentIndex() does not emit activated(), which stands for a choice by the user,
    // so the test emits it itself.
    emit chan->activated(5);
    QTRY_VERIFY(commandFrames(radio.received()).size() > before);
    auto frames = commandFrames(radio.received());
    // Index before is the first frame after the count was taken, so this holds while no other
    // command frame slips in between.
    const auto& c = frames[before];
    QVERIFY(c.size() >= 18);
    // The command number is in the low seven bits and 0x80 marks unicast: 10 | 0x80 is 138.
    QCOMPARE(int(c[14]), 10 | 0x80);
    QCOMPARE(int(c[15]), 15);
    // par1 is stored low byte first: 15 and 0 give 15 + 0 * 256 = 15.
    QCOMPARE(int(c[10] | (c[11] << 8)), 15);

    // "460 K ": frame 11 with 3 and 3, and the port at 460,800 baud at once.
    auto* baud = console->findChild<QComboBox*>(QStringLiteral("usb_baud"));
    QVERIFY(baud);
    QCOMPARE(baud->itemText(3), QStringLiteral("460 K "));
    baud->setCurrentIndex(3);
    emit baud->activated(3);
    QTRY_VERIFY(commandFrames(radio.received()).size() > before + 1);
    frames = commandFrames(radio.received());
    const auto& b = frames[before + 1];
    QCOMPARE(int(b[14]), 11 | 0x80);
    QCOMPARE(int(b[15]), 3);
    QCOMPARE(int(b[10] | (b[11] << 8)), 3);
    QCOMPARE(window->core().port().baud(), 460800);
    QCOMPARE(int(vel::options().baud), 460800);

    // The update page's broadcast query goes to every radio (command 15).
    auto* query = console->findChild<QPushButton*>(QStringLiteral("ebl_query_broadcast"));
    QVERIFY(query);
    query->click();
    QTRY_VERIFY(commandFrames(radio.received()).size() > before + 2);
    frames = commandFrames(radio.received());
    QCOMPARE(int(frames[before + 2][14]), 15);
    // Here the command byte is a bare 15 without the 0x80 bit, and the address begins with 0xFF.
    QCOMPARE(int(frames[before + 2][0]), 0xFF);
    auto* tools = console->findChild<QPushButton*>(QStringLiteral("ebl_tools"));
    QVERIFY(tools);
    tools->click();
    QCOMPARE(tools->text(), QStringLiteral("Hide Tools"));

    // A join report of inverter 110076862 from the USB radio.
    std::vector<uint8_t> join(18 + 13, 0);
    const uint64_t usb = 0x34C69A0005F5E101ull;
    // The low 32 bits, 0x068FA3BE, are 110076862 in decimal, the serial number expected in the log
    // line.
    const uint64_t joiner = 0x34C69A00068FA3BEull;
    // Both addresses go in lowest byte first: join[0] becomes 0x01 and join[20] becomes 0xBE.
    for (int i = 0; i < 8; ++i) {
        join[size_t(i)] = uint8_t(usb >> (8 * i));
        join[size_t(20 + i)] = uint8_t(joiner >> (8 * i));
    }
    join[14] = 108;
    // The payload length has to agree with the 13 bytes after the 18-byte header, the last fields
    // of which end at index 30.
    join[17] = 13;
    join[18] = 4; // id
    join[19] = 1; // joined
    join[30] = 2; // ZD
    QVERIFY(radio.send(radioFrame(join)));
    const std::string log = vel::logRoot() + "/Log/ZNet/Join.log";
    // The file is opened anew on each call, because it may not exist yet or may still grow. A
    // missing file gives an empty string, which simply fails the search.
    const auto logText = [&log] {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    // The comma expression polls the core before each look at the log, so every retry also moves
    // the radio's bytes along.
    QTRY_VERIFY_WITH_TIMEOUT((window->core().pollStep(),
                              logText().find("JOIN ID:4 #110076862 ZD:2") != std::string::npos),
                             3000);

    // The window is shut down and destroyed before the old work folder comes back, so its closing
    // work still sees the temporary one.
    window->shutdown();
    window.reset();
    vel::setWorkFolder(oldWork);
}

QTEST_MAIN(RadioConsoleUiTest)
#include "radio_console_test.moc"
