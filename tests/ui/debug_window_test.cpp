/*
 * Drives the debug window the way the program does: lines written with VEL_DEBUG or to the debug
 * stream pass through the memo binding's queue and reach the read-only memo when a batch timer
 * fires or flushAll() pushes them out. The stream and its on/off switch belong to the process, not
 * to a window, so the tests also check that both follow the window: output is on while it is
 * shown, off once it is closed, and the stream lets go of the memo when the window is destroyed.
 */
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "base/debug.h"
#include "base/options.h"
#include "base/text_device.h"
#include "app/ui/debug_window.h"
#include "app/ui/memo_binding.h"

using vel::ui::TDebug;

class DebugWindowTest : public QObject {
    Q_OBJECT

    static QStringList memoLines(TDebug& w) {
        // Lines may still be waiting in the queue, so they are flushed before the memo is read.
        // Text that ends in a newline splits into one extra empty string.
        w.memoBinding()->flushAll();
        return w.memo()->toPlainText().split(QChar('\n'));
    }
    static QPushButton* button(TDebug& w, const QString& text) {
        // The comparison takes the raw caption, including a mnemonic ampersand, so the close
        // button is found only as "&Close".
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

  private slots:
    void creationWritesInfoAndSetsLogLook() {
        TDebug w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Debug"));
        QPlainTextEdit* memo = w.findChild<QPlainTextEdit*>(QStringLiteral("debug_memo"));
        QVERIFY(memo);
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(memo->font().fixedPitch());
        QCOMPARE(memoLines(w), (QStringList{"VEL Info", ""}));
    }

    void clearEmptiesAndNewLinesContinueBelow() {
        TDebug w;
        w.show();
        QVERIFY(vel::debugOutputOn());
        VEL_DEBUG(true, "before clear");
        QPushButton* clear = button(w, QStringLiteral("Clear"));
        QVERIFY(clear);
        QTest::mouseClick(clear, Qt::LeftButton);
        // Read without flushAll(), so the check itself pushes nothing out. The flushing comparison
        // further down then shows that "before clear" was discarded and not merely late.
        QCOMPARE(w.memo()->toPlainText(), QString());
        VEL_DEBUG(true, "first");
        VEL_DEBUG(true, "second");
        QCOMPARE(memoLines(w), (QStringList{"first", "second"}));
        QCOMPARE(vel::lastMemoLine(vel::debugTerminal()), std::string("second"));
    }

    void workerLinesKeepOrderWithMainThreadLines() {
        TDebug w;
        w.show();
        w.memoBinding()->clear();
        VEL_DEBUG(true, "main 1");
        // Joining at once fixes the order: both worker lines are written before "main 2". With the
        // thread still running, the lines could interleave differently on each run.
        std::thread([] {
            VEL_DEBUG(true, "worker 1");
            VEL_DEBUG(true, "worker 2");
        }).join();
        VEL_DEBUG(true, "main 2");
        // The lines arrive by the batch timer, without any explicit flush.
        QTRY_COMPARE_WITH_TIMEOUT(w.memo()->toPlainText(),
                                  QStringLiteral("main 1\nworker 1\nworker 2\nmain 2"), 2000);
    }

    void closeAndEscapeHideAndSwitchOutputOff() {
        TDebug w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton* close = button(w, QStringLiteral("&Close"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QVERIFY(!vel::debugOutputOn());

        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    void floodIsCappedAndDropsAreCounted() {
        TDebug w;
        w.show();
        w.memoBinding()->clear();
        constexpr int kLines = 60000;
        // The main thread is blocked in join() and runs no event loop meanwhile, so timers there
        // cannot empty the queue and it has to overflow.
        std::thread([] {
            for (int i = 0; i < kLines; ++i)
                VEL_DEBUG(true, "line %d", i);
        }).join();
        w.memoBinding()->flushAll();
        const auto shown = w.memoBinding()->linesDelivered();
        const auto dropped = w.memoBinding()->linesDropped();
        QCOMPARE(shown + dropped, static_cast<std::uint64_t>(kLines));
        QVERIFY(dropped > 0);
        QVERIFY(w.memo()->blockCount() <= 10000);
        // The queue refused the newest lines; the note of their number follows
        // the last line that made it.
        const QStringList lines = memoLines(w);
        QCOMPARE(lines.last(), QStringLiteral("[%1 lines dropped]").arg(dropped));
        QCOMPARE(lines[lines.size() - 2], QStringLiteral("line %1").arg(shown - 1));
    }

    void destroyedWindowDetachesTheStream() {
        {
            TDebug w;
            w.show();
        }
        // Output is forced on so that the next lines really reach the stream that has lost its
        // memo, then switched off again because the setting outlives this test.
        vel::setDebugOutput(true);
        VEL_DEBUG(true, "after the window is gone");
        vel::debugTerminal() << "also dropped" << std::endl;
        vel::setDebugOutput(false);
        QCOMPARE(vel::debugTerminal().memo(), nullptr);
    }
};

QTEST_MAIN(DebugWindowTest)
#include "debug_window_test.moc"
