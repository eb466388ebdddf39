#pragma once
// The report window: a read-only memo fed by the report text stream, with
// "OK" and "Cancel" to hide it, "Copy to clipboard" and "Save as file".
// Every report clears the memo, writes its text, takes its caption and shows
// the window without blocking the main window.
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace vel {
struct ReportText;
}

namespace vel::ui {

class QtMemo;

class TInfoDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Encoding { Utf8, Utf16LE, Latin1 };
    struct SaveChoice {
        QString path;
        Encoding encoding = Encoding::Utf8;
    };

    explicit TInfoDialog(QWidget* parent = nullptr);
    ~TInfoDialog() override;

    QPlainTextEdit* memo() const { return Memo1; }
    QtMemo* memoBinding() const { return binding_; }

    // Clears the memo, writes the text through the report stream, sets the
    // caption and shows the window; the inverter and trouble reports are
    // also appended to VEL-Report1.log.
    void showReport(const ReportText& report);
    void showReport(const QString& caption, const std::string& text);

    // The memo's lines, each ended by CR LF, in the encoding (UTF-16LE with
    // its byte-order mark; Latin-1 writes '?' for what it cannot hold).
    static QByteArray encodeLines(const QStringList& lines, Encoding encoding);
    // Every line of the memo (queued lines included).
    QStringList memoLines();

    void CopyClick();
    void SaveClick();

  protected:
    // The questions the buttons ask, replaceable so tests can answer them.
    virtual QMessageBox::StandardButton askCopy();
    virtual std::optional<SaveChoice> chooseSaveFile();
    virtual void showError(const QString& text);

  private:
    QPlainTextEdit* Memo1;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QPushButton* copyButton;
    QPushButton* saveButton;
    QtMemo* binding_;
};

} // namespace vel::ui
