// The transfer window over the real worker thread and a scripted receiver:
// a transfer shown to its end with one report, a refused second start, and
// a stop asked for while blocks are going out.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <deque>
#include <mutex>

#include "base/options.h"
#include "base/ui/memo_binding.h"
#include "firmware/ui/xmodem_transfer.h"
#include "firmware/xmodem_progress.h"
#include "firmware/xmodem_thread.h"

using vel::XModemState;

namespace {

// Answers 'C' to the menu selection and ACK to every block and EOT, or
// stays silent after the 'C'.
class ScriptedReceiver : public vel::XModemLine {
  public:
    // A silent receiver still answers the menu selection with 'C' but acknowledges no block, which
    // keeps a transfer in the sending state for the stop test.
    explicit ScriptedReceiver(bool silent) : silent_(silent) {}
    // While held the receiver says nothing (the transfer waits for its 'C').
    std::atomic<bool> hold{false};

    int read(uint8_t* buf, int max) override {
        // The flag is atomic because the test changes it while the worker thread may be reading.
        // Returning 0 looks like a line with nothing on it, and queued replies are kept.
        if (hold)
            return 0;
        std::lock_guard<std::mutex> lock(m_);
        int n = 0;
        while (n < max && !rx_.empty()) {
            buf[n++] = rx_.front();
            rx_.pop_front();
        }
        return n;
    }
    int write(const uint8_t* buf, int count) override {
        std::lock_guard<std::mutex> lock(m_);
        // The replies depend on the shape of the write: a lone newline is the menu choice. 133
        // bytes are one XMODEM CRC block (3 header, 128 data, 2 CRC), and a lone 0x04 is the end
        // of the transfer. The last two get ACK, 0x06.
        if (count == 1 && buf[0] == '\n')
            rx_.push_back('C');
        else if (!silent_ && (count == 133 || (count == 1 && buf[0] == 0x04)))
            rx_.push_back(0x06);
        return count;
    }
    void purge() override {}

  private:
    std::mutex m_;
    // Replies queued by write() and handed out by read() in the same order, both under m_.
    std::deque<uint8_t> rx_;
    bool silent_;
};

struct Sink : vel::LineSink {
    std::vector<std::string> lines;
    // The text is copied, because a string_view does not own its characters and the lines are
    // compared later.
    void writeLine(std::string_view l) override { lines.emplace_back(l); }
};

} // namespace

class XModemTransferTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        opts_ = std::make_unique<vel::ScopedOptions>();
        QVERIFY(dir_.isValid());
        // The log root points into the temporary folder, so logs kept under it stay out of the
        // real one.
        vel::copyText(vel::options().logRootFolder, dir_.path().toUtf8().constData());
        file_ = dir_.filePath(QStringLiteral("radio.ebl")).toStdString();
        QFile f(QString::fromStdString(file_));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 1000 bytes are seven full blocks of 128 (896 bytes) and 104 more, hence the 8 blocks
        // expected below.
        f.write(QByteArray(1000, 'x'));
    }
    void cleanup() { opts_.reset(); }

    void transferShownToItsEnd();
    void stopAsksAndReportsOnce();
    void progressTexts();

  private:
    std::unique_ptr<vel::ScopedOptions> opts_;
    QTemporaryDir dir_;
    std::string file_;
};

void XModemTransferTest::transferShownToItsEnd() {
    ScriptedReceiver line(false);
    // Held before the thread starts, so the first transfer cannot finish before the second start
    // is tried.
    line.hold = true;
    vel::XModemThread worker(line);
    worker.startThread();
    vel::ui::TXModem_Transfer window(worker);
    QCOMPARE(window.windowTitle(), QStringLiteral("Ember Boot Loader File Transfer"));
    std::vector<XModemState> results;
    window.setResultHandler([&](XModemState s) { results.push_back(s); });
    Sink console;
    QCOMPARE(window.start(file_, console), 0);
    QVERIFY(window.isVisible());
    // A second request while the first is active is refused.
    QCOMPARE(window.start(file_, console), 1);
    // The refusal is also written to the console sink, with the same code that start() returned.
    QCOMPARE(console.lines.back(), std::string("start did not return 0 BUT 1"));
    line.hold = false;

    QVERIFY(QTest::qWaitFor(
        [&] {
            // The test polls the window itself while the worker runs on its own thread. The result
            // handler fills results, which ends the wait.
            window.poll();
            return !results.empty();
        },
        30000));
    // Further polls after the end would bring out a second report, if there were one.
    for (int i = 0; i < 20; ++i)
        window.poll();
    QCOMPARE(results.size(), size_t(1));
    QCOMPARE(results.front(), XModemState::SentOk);
    QCOMPARE(window.blocksText(), QStringLiteral("8  of  8"));
    QCOMPARE(window.percentText(), QStringLiteral("100.0 %"));
    QCOMPARE(window.progressBar()->value(), 100);
    window.memoBinding()->flushAll();
    const QString memo = window.memo()->toPlainText();
    QVERIFY(memo.contains(QStringLiteral("Success: xmodem completed OK.")));
    // Eight blocks went out, yet the memo may hold this text just once.
    QCOMPARE(memo.count(QStringLiteral("Xmodem sending block")), 1);
    worker.xmStop();
    worker.stopThread();
}

void XModemTransferTest::stopAsksAndReportsOnce() {
    ScriptedReceiver line(true);
    vel::XModemThread worker(line);
    worker.startThread();
    vel::ui::TXModem_Transfer window(worker);
    std::vector<XModemState> results;
    window.setResultHandler([&](XModemState s) { results.push_back(s); });
    // The asker returns this variable by reference capture, so changing it later changes the
    // answer to the next question.
    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList asked;
    window.setAsker([&](const QString& caption, const QString& text) {
        asked << caption + QLatin1Char('|') + text;
        return answer;
    });
    Sink console;
    QCOMPARE(window.start(file_, console), 0);
    // The close button must meet a transfer that is really under way. With no ACK coming, the
    // state does not run on to the end.
    QVERIFY(QTest::qWaitFor([&] { return worker.state() == XModemState::Sending; }, 30000));

    auto* close = window.findChild<QPushButton*>(QStringLiteral("ButtonClose"));
    close->click();
    // The answer was No: one question was asked, the window stays and the transfer goes on.
    QCOMPARE(asked,
             QStringList{QStringLiteral("    Please Confirm  | Do you want to STOP XModem ?")});
    QVERIFY(window.isVisible());
    QVERIFY(worker.isTransferActive());

    answer = QMessageBox::Yes;
    close->click();
    // After Yes the window and the active flag change at once, but the worker may need longer to
    // wind down, so the report is awaited separately.
    QVERIFY(!window.isVisible());
    QVERIFY(!worker.isTransferActive());
    QVERIFY(QTest::qWaitFor(
        [&] {
            window.poll();
            return !results.empty() && !worker.busy();
        },
        30000));
    for (int i = 0; i < 20; ++i)
        window.poll();
    // A stop by the user is reported as Error, and once only in spite of the extra polls.
    QCOMPARE(results, std::vector<XModemState>{XModemState::Error});
    // A closed window with no transfer asks nothing.
    window.show();
    close->click();
    // Still the two questions from before: closing an idle window added none.
    QCOMPARE(asked.size(), 2);
    QVERIFY(!window.isVisible());
    worker.stopThread();
}

void XModemTransferTest::progressTexts() {
    const auto t = vel::xmodemProgressTexts(3, 8, 384, 1000, 65);
    QCOMPARE(QString::fromStdString(t.blocks), QStringLiteral("3  of  8"));
    QCOMPARE(QString::fromStdString(t.bytes), QStringLiteral("384  of  1000"));
    QCOMPARE(QString::fromStdString(t.percent), QStringLiteral("38.4 %"));
    // The bar takes whole percent: 384 of 1000 is 38.4 %, shown as 38.
    QCOMPARE(t.bar, 38);
    // 65 seconds are 1 minute and 5 seconds. The seconds are not padded with a zero, and a space
    // follows them.
    QCOMPARE(QString::fromStdString(t.elapsed), QStringLiteral("1:5 "));
    // The last block's padding never shows more than 100 %; an empty file
    // shows 0 instead of dividing by zero.
    QCOMPARE(QString::fromStdString(vel::xmodemProgressTexts(8, 8, 1000, 1000, 0).percent),
             QStringLiteral("100.0 %"));
    QCOMPARE(QString::fromStdString(vel::xmodemProgressTexts(0, 0, 0, 0, 0).percent),
             QStringLiteral("0.0 %"));
}

QTEST_MAIN(XModemTransferTest)
#include "xmodem_transfer_test.moc"
