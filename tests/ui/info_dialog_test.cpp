/*
 * Tests the report dialog from the text going in to what leaves it. Text arrives through
 * showReport() or the report stream, memoLines() reads it back, and the buttons hide the window,
 * copy the text or save it to a file. ScriptedDialog overrides the three hooks that would put a
 * question or message to the user, so a test sets its answer first, clicks the button, and then
 * inspects the counters, the clipboard or the bytes on disk.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "base/options.h"
#include "base/text.h"
#include "base/text_device.h"
#include "app/ui/info_dialog.h"
#include "app/ui/memo_binding.h"
#include "inverter/reports.h"

using vel::ui::TInfoDialog;

namespace {

// The dialog with its questions answered by the test.
class ScriptedDialog : public TInfoDialog {
  public:
    QMessageBox::StandardButton copyAnswer = QMessageBox::Yes;
    // Empty by default, which stands for a cancelled file dialog.
    std::optional<SaveChoice> saveAnswer;
    int copyQuestions = 0;
    int saveDialogs = 0;
    QStringList errors;

  protected:
    QMessageBox::StandardButton askCopy() override {
        ++copyQuestions;
        return copyAnswer;
    }
    std::optional<SaveChoice> chooseSaveFile() override {
        ++saveDialogs;
        return saveAnswer;
    }
    // Messages are collected instead of shown, so a failed save cannot block the run and its exact
    // text can be compared.
    void showError(const QString& text) override { errors << text; }
};

QPushButton* button(QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // The marker text keeps a file that cannot be opened distinct from one that is merely empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class InfoDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void creationWritesInfoAndSetsTheMemoUp() {
        ScriptedDialog w;
        QPlainTextEdit* memo = w.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        QVERIFY(memo);
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.memoLines(), (QStringList{"VEL Info", ""}));
        for (const char* text : {"OK", "Cancel", "Copy to clipboard", "Save as file"})
            QVERIFY2(button(w, QString::fromLatin1(text)), text);
        // The report stream reaches the memo (start-up messages use it).
        vel::reportTerminal() << "TCP installed. Port=5041" << std::endl;
        QCOMPARE(w.memoLines().last(), QStringLiteral("TCP installed. Port=5041"));
    }

    void reportReplacesTheTextAndShowsTheWindow() {
        QTemporaryDir dir;
        vel::ScopedOptions opts;
        // Sends the report log into the temporary directory, where the test can read it back.
        vel::copyText(opts.get().logRootFolder, dir.path().toUtf8().constData());
        ScriptedDialog w;
        w.showReport(vel::ReportText{"Inverter Report", "first\n\nlast\n", true});
        QCOMPARE(w.windowTitle(), QStringLiteral("Inverter Report"));
        QVERIFY(w.isVisible());
        QVERIFY(!w.isModal());
        // The blank line in the middle is kept, but the final newline adds no fourth entry. The
        // log copy ends every line, including the last, with CR LF.
        QCOMPARE(w.memoLines(), (QStringList{"first", "", "last"}));
        QCOMPARE(readAll(dir.filePath("Log/VEL-Report1.log")), QByteArray("first\r\n\r\nlast\r\n"));

        w.showReport(vel::ReportText{"Network Information", "Host name: x\n", false});
        QCOMPARE(w.windowTitle(), QStringLiteral("Network Information"));
        QCOMPARE(w.memoLines(), (QStringList{"Host name: x"}));
        // This report has its last field set to false, and the log still holds exactly the bytes
        // of the first one: nothing was appended or overwritten, although the memo was replaced.
        QCOMPARE(readAll(dir.filePath("Log/VEL-Report1.log")), QByteArray("first\r\n\r\nlast\r\n"));
    }

    void okAndCancelHide() {
        for (const char* text : {"OK", "Cancel"}) {
            // A new dialog for each button, so the second check starts from a visible window
            // again.
            ScriptedDialog w;
            w.showReport(QStringLiteral("Inverter Report"), "x\n");
            QVERIFY(w.isVisible());
            QTest::mouseClick(button(w, QString::fromLatin1(text)), Qt::LeftButton);
            QVERIFY2(!w.isVisible(), text);
        }
    }

    void copyOnlyOnYes() {
        ScriptedDialog w;
        w.showReport(QStringLiteral("Inverter Report"), "line 1\nline 2\n");
        QClipboard* clip = QApplication::clipboard();
        for (auto answer : {QMessageBox::No, QMessageBox::Cancel}) {
            // The clipboard is set afresh in each round, so either answer on its own must leave it
            // alone.
            clip->setText(QStringLiteral("untouched"));
            w.copyAnswer = answer;
            QTest::mouseClick(button(w, QStringLiteral("Copy to clipboard")), Qt::LeftButton);
            QCOMPARE(clip->text(), QStringLiteral("untouched"));
        }
        w.copyAnswer = QMessageBox::Yes;
        QTest::mouseClick(button(w, QStringLiteral("Copy to clipboard")), Qt::LeftButton);
        // One question for each of the three clicks, so No and Cancel were really asked and
        // refused. The copied lines are joined by a plain newline with none at the end.
        QCOMPARE(w.copyQuestions, 3);
        QCOMPARE(clip->text(), QStringLiteral("line 1\nline 2"));
    }

    void saveRefusesAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("VEL-Report.log"));
        {
            // The inner scope closes the file, so "old" is on disk before the dialog looks at the
            // path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        ScriptedDialog w;
        w.showReport(QStringLiteral("Inverter Report"), "new\n");
        w.saveAnswer = TInfoDialog::SaveChoice{path, TInfoDialog::Encoding::Utf8};
        QTest::mouseClick(button(w, QStringLiteral("Save as file")), Qt::LeftButton);
        QCOMPARE(w.errors, (QStringList{"File already exists"}));
        QCOMPARE(readAll(path), QByteArray("old"));
    }

    void saveWritesTheLinesInTheChosenEncoding() {
        QTemporaryDir dir;
        struct Case {
            TInfoDialog::Encoding encoding;
            QByteArray bytes;
        };
        // The mark FF FE is followed by seven two-byte units: A, é, CR, LF, B, CR, LF, which makes
        // 14 bytes. The lengths are given explicitly because the zero bytes would otherwise end
        // the literal early.
        const QByteArray utf16 =
            QByteArray("\xFF\xFE", 2) + QByteArray("A\0\xE9\0\r\0\n\0B\0\r\0\n\0", 14);
        const Case cases[] = {
            {TInfoDialog::Encoding::Utf8, QByteArray("A\xC3\xA9\r\nB\r\n")},
            {TInfoDialog::Encoding::Utf16LE, utf16},
            {TInfoDialog::Encoding::Latin1, QByteArray("A\xE9\r\nB\r\n")},
        };
        int n = 0;
        for (const Case& c : cases) {
            ScriptedDialog w;
            w.showReport(QStringLiteral("Inverter Report"), "A\xC3\xA9\nB\n");
            // Each encoding gets its own file name, since saving over an existing file is refused.
            const QString path = dir.filePath(QStringLiteral("report%1.log").arg(++n));
            w.saveAnswer = TInfoDialog::SaveChoice{path, c.encoding};
            QTest::mouseClick(button(w, QStringLiteral("Save as file")), Qt::LeftButton);
            QVERIFY(w.errors.isEmpty());
            QCOMPARE(readAll(path), c.bytes);
        }
        // Cancelling the file dialog saves nothing.
        ScriptedDialog w;
        w.saveAnswer.reset();
        QTest::mouseClick(button(w, QStringLiteral("Save as file")), Qt::LeftButton);
        QCOMPARE(w.saveDialogs, 1);
        // Only the three files from the loop are there, so the cancelled dialog created no fourth.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }
};

QTEST_MAIN(InfoDialogTest)
#include "info_dialog_test.moc"
