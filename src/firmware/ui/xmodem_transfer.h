#pragma once
// "Ember Boot Loader File Transfer": the window of the XModem upload to the
// USB radio. It requests transfers from the worker, shows their progress
// from the main thread's poll, and hands each result over once to whoever
// started it (the radio console). Closing it during a transfer asks first
// and stops the transfer.
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <functional>
#include <string>

#include "base/debug.h"
#include "firmware/xmodem.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vel {
class XModemThread;
}

namespace vel::ui {

class QtMemo;

class TXModem_Transfer : public QDialog {
    Q_OBJECT
  public:
    using Asker =
        std::function<QMessageBox::StandardButton(const QString& caption, const QString& text)>;
    using ResultHandler = std::function<void(XModemState)>;

    TXModem_Transfer(XModemThread& worker, QWidget* parent = nullptr);
    ~TXModem_Transfer() override;

    // Resets the window, requests the transfer and, when the worker took
    // it, shows the window. The worker's answer (0 taken, 1 busy).
    int start(const std::string& path, LineSink& caller);
    // Main thread, every poll step: the start marker, progress, the result.
    void poll();
    // Once a second: progress, and the long-transfer debug line.
    void secProc1();

    void setAsker(Asker asker) { ask_ = std::move(asker); }
    // The result of each transfer (Error or SentOk), once. Without a
    // handler the window writes "USB XModem result=" and the state's name.
    void setResultHandler(ResultHandler h) { onResult_ = std::move(h); }

    // "CLOSE" and Esc.
    void closeRequest();
    void clearClick();
    void debugClick(bool on);

    QPlainTextEdit* memo() const { return Memo1; }
    QtMemo* memoBinding() const { return binding_; }
    QProgressBar* progressBar() const { return ProgressBar1; }
    QString percentText() const;
    QString blocksText() const;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void reject() override; // Esc
    void closeEvent(QCloseEvent* e) override;

  private:
    void showProgress(int blockNum, int64_t bytes);
    void report(XModemState s);
    void memoLine(const QString& line);
    void replaceLastLine(const QString& line);

    XModemThread& worker_;
    Asker ask_;
    ResultHandler onResult_;
    bool asking_ = false;
    int shownBlock_ = -1;
    QElapsedTimer started_;
    int64_t elapsedSecs_ = 0;

    QPlainTextEdit* Memo1 = nullptr;
    QtMemo* binding_ = nullptr;
    QLabel* LabelFile = nullptr;
    QLabel* LabelBlocks = nullptr;
    QLabel* LabelBytes = nullptr;
    QLabel* LabelPercent = nullptr;
    QLabel* LabelTime = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* ButtonClose = nullptr;
    QPushButton* ButtonClear = nullptr;
    QCheckBox* CheckBoxDebug = nullptr;
};

} // namespace vel::ui
