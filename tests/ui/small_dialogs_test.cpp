// The About box, the Base64 console and the style dialog.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/small_dialogs_text.h"
#include "app/ui/small_dialogs.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/ui/memo_binding.h"

using vel::ui::TBase64Console;
using vel::ui::TStyleDialog;

// Checks three small dialogs through both their plain text functions and their widgets. Decoded
// Base64 is compared line by line and then once more through the console's button and memo. The
// style dialog is driven by name and by keyboard, and style names are checked by the lightness of
// the palette they bring. The About box is read back from its labels. Options are scoped to each
// test, while the palette belongs to the application and carries over from one call to the next.
class SmallDialogsTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { opts_ = std::make_unique<vel::ScopedOptions>(); }
    void cleanup() { opts_.reset(); }

    void base64ConsoleDecodes();
    void styleDialogPicksByName();
    void styleNamesMapToPalettes();
    void aboutShowsVersionAndFolders();

  private:
    std::unique_ptr<vel::ScopedOptions> opts_;
};

void SmallDialogsTest::base64ConsoleDecodes() {
    TBase64Console console;
    QCOMPARE(console.windowTitle(), QStringLiteral("Base64 Console"));
    QCOMPARE(console.edit()->text(), QString::fromLatin1(TBase64Console::kInitialText));
    // Lines reach the memo through the binding, so it is flushed before the text is read.
    console.memoBinding()->flushAll();
    QVERIFY(console.memo()->toPlainText().contains(
        QStringLiteral("Welcome to the VEL base64 decode console")));

    struct Case {
        QByteArray text;
        QString size;
        int byteLines;
    };
    QByteArray full;
    for (int i = 0; i < 256; ++i)
        full.append(char(i));
    // The 256 bytes become 344 characters. They take in the two characters where the URL alphabet
    // differs from the ordinary one, so the decoder must accept that form.
    const QByteArray full64 = full.toBase64(QByteArray::Base64UrlEncoding);
    const Case cases[] = {
        {QByteArray(), QStringLiteral("decoded size=0"), 0},
        {QByteArray("QUJD"), QStringLiteral("decoded size=3"), 2},
        // A whole 256-byte packet shows its true length and every byte.
        {full64, QStringLiteral("decoded size=256"), 2},
    };
    for (const Case& c : cases) {
        const auto lines = vel::base64ConsoleDecode(c.text.toStdString());
        QCOMPARE(lines[0], std::string());
        QCOMPARE(lines[2], c.text.toStdString());
        QCOMPARE(QString::fromStdString(lines[3]), c.size);
        QCOMPARE(int(lines.size()) - 4, c.byteLines);
    }
    const auto abc = vel::base64ConsoleDecode("QUJD");
    QCOMPARE(abc[4], std::string("b64=[41][42][43]"));
    QCOMPARE(abc[5], std::string("ABC"));
    const auto all = vel::base64ConsoleDecode(full64.toStdString());
    QCOMPARE(all[4].substr(0, 16), std::string("b64=[00][01][02]"));
    // Four characters for "b64=" and four for each byte, as in "[41]": 4 + 256 * 4 = 1028.
    QCOMPARE(all[4].size(), size_t(4 + 256 * 4));
    // In the text line a printable byte stands as itself, as in "ABC" above, while 0x00 and 0x01
    // appear as bracketed hex.
    QCOMPARE(all[5].substr(0, 8), std::string("[00][01]"));
    // Too long for the console: refused with a message, nothing decoded.
    const auto longer = vel::base64ConsoleDecode(std::string(1024, 'A'));
    // The refusal takes the place of the size line and no byte lines follow it.
    QCOMPARE(longer.size(), size_t(4));
    QVERIFY(longer[3].rfind("Refused: 1024 characters", 0) == 0);

    console.edit()->setText(QStringLiteral("QUJD"));
    console.findChild<QPushButton*>(QStringLiteral("DecodeButton"))->click();
    console.memoBinding()->flushAll();
    QVERIFY(console.memo()->toPlainText().contains(QStringLiteral("b64=[41][42][43]")));
}

void SmallDialogsTest::styleDialogPicksByName() {
    QCOMPARE(vel::styleNames().size(), size_t(35));
    QCOMPARE(vel::styleNames().front(), std::string("Aqua Light Slate"));
    QCOMPARE(vel::styleNames().back(), std::string("Turquoise Gray"));

    TStyleDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Custom Style"));
    QCOMPARE(dialog.setData(QStringLiteral("Carbon")), 19);
    QCOMPARE(dialog.getData(), QStringLiteral("Carbon"));
    QCOMPARE(dialog.selectLabel()->text(), QStringLiteral("Carbon"));
    // A name not in the table changes nothing.
    QCOMPARE(dialog.setData(QStringLiteral("Fusion")), -1);
    QCOMPARE(dialog.getData(), QStringLiteral("Carbon"));
    // The number setData() returned is also the row selected in the list, and the failed "Fusion"
    // call has not moved it.
    QCOMPARE(dialog.list()->selectionModel()->selectedRows().front().row(), 19);

    // Enter in the list closes the dialog with the highlighted style.
    QTimer::singleShot(0, &dialog, [&] {
        // exec() below blocks in its own event loop. This zero timer was queued beforehand and
        // runs inside that loop, once the dialog can take the key.
        dialog.list()->setCurrentIndex(dialog.list()->model()->index(2, 0));
        QTest::keyClick(dialog.list(), Qt::Key_Return);
    });
    // If Return did not close the dialog, the test would stay in this call.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.getData(), QStringLiteral("Glossy"));
}

void SmallDialogsTest::styleNamesMapToPalettes() {
    QVERIFY(vel::ui::applyStyleName(QStringLiteral("Windows10 Dark")));
    // Lightness runs from 0 to 255, so 128 splits dark windows from light ones without pinning
    // exact colours.
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
    QVERIFY(vel::ui::applyStyleName(QStringLiteral("Light")));
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 128);
    // An unknown name must report false and keep the light palette set just before, which the next
    // line reads back.
    QVERIFY(!vel::ui::applyStyleName(QStringLiteral("No Such Style")));
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 128);
}

void SmallDialogsTest::aboutShowsVersionAndFolders() {
    vel::ui::TDAbout1 about(QStringLiteral("Velmora"));
    about.setTexts(QStringLiteral("Velmora"), QStringLiteral("Ver 2.59.1  compiled  Sep 18 2025"),
                   QStringLiteral("notice"));
    QCOMPARE(about.windowTitle(), QStringLiteral("Velmora"));
    QCOMPARE(about.versionLabel()->text(), QStringLiteral("Ver 2.59.1  compiled  Sep 18 2025"));
    // The folders were not passed to setTexts(), so the dialog has to get them for itself, and
    // they must agree with the current settings.
    const QString folders = about.foldersLabel()->text();
    QVERIFY(folders.contains(QString::fromStdString(vel::workFolder())));
    QVERIFY(folders.contains(QString::fromStdString(vel::logRoot())));
}

QTEST_MAIN(SmallDialogsTest)
#include "small_dialogs_test.moc"
