/*
 * Shows the progress of an XModem transfer that a separate worker carries out. start() clears the
 * display and starts the worker; after that the owner must keep calling poll() and secProc1(),
 * which read the worker's shared state, as the window has no timer of its own. A result is taken
 * once, by poll() or closeRequest(), and goes to report(). The worker and the window write to the
 * same memo, so the window flushes the binding before it adds or clears text.
 */
#include "firmware/ui/xmodem_transfer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "base/text.h"
#include "base/ui/memo_binding.h"
#include "firmware/xmodem_progress.h"
#include "firmware/xmodem_thread.h"

namespace vel::ui {

TXModem_Transfer::TXModem_Transfer(XModemThread& worker, QWidget* parent)
    : QDialog(parent), worker_(worker) {
    setObjectName(QStringLiteral("XModem_Transfer"));
    setWindowTitle(QStringLiteral("Ember Boot Loader File Transfer"));
    resize(560, 440);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    binding_ = new QtMemo(Memo1);
    binding_->setLogStyle();
    // The worker keeps using this binding until the destructor takes it back.
    worker_.setMemo(binding_);

    const auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LabelFile = label("LabelFile");
    LabelBlocks = label("LabelBlocks");
    LabelBytes = label("LabelBytes");
    LabelPercent = label("LabelPercent");
    LabelTime = label("LabelTime");
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("XModemProgressBar"));
    ProgressBar1->setRange(0, 100);
    ButtonClose = new QPushButton(QStringLiteral("CLOSE"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press CLOSE during a
    // transfer.
    ButtonClose->setAutoDefault(false);
    ButtonClear = new QPushButton(QStringLiteral("Clear"), this);
    ButtonClear->setObjectName(QStringLiteral("ButtonClear"));
    ButtonClear->setAutoDefault(false);
    CheckBoxDebug = new QCheckBox(QStringLiteral("Debug xmodem"), this);
    CheckBoxDebug->setObjectName(QStringLiteral("CheckBoxDebug"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("File:"), this), 0, 0);
    grid->addWidget(LabelFile, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Blocks:"), this), 1, 0);
    grid->addWidget(LabelBlocks, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Bytes:"), this), 2, 0);
    grid->addWidget(LabelBytes, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Done:"), this), 3, 0);
    grid->addWidget(LabelPercent, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Time:"), this), 4, 0);
    grid->addWidget(LabelTime, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxDebug);
    buttons->addStretch();
    buttons->addWidget(ButtonClear);
    buttons->addWidget(ButtonClose);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(ProgressBar1);
    // The stretch factor gives the memo the spare height.
    v->addWidget(Memo1, 1);
    v->addLayout(buttons);

    connect(ButtonClose, &QPushButton::clicked, this, [this] { closeRequest(); });
    connect(ButtonClear, &QPushButton::clicked, this, [this] { clearClick(); });
    connect(CheckBoxDebug, &QCheckBox::toggled, this, [this](bool on) { debugClick(on); });

    ask_ = [this](const QString& caption, const QString& text) {
        return QMessageBox::question(this, caption, text,
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    };
}

TXModem_Transfer::~TXModem_Transfer() {
    // The worker outlives the window: its lines go nowhere from now on.
    worker_.setWindowShown(false);
    worker_.setMemo(nullptr);
}

// Returns the worker's code. Anything but 0 is reported to the caller's sink and the window is not
// brought up.
int TXModem_Transfer::start(const std::string& path, LineSink& caller) {
    // -1 means no block has been shown, so the first block line is added and does not overwrite
    // another line.
    shownBlock_ = -1;
    elapsedSecs_ = 0;
    LabelFile->clear();
    LabelBlocks->clear();
    LabelBytes->clear();
    LabelPercent->clear();
    LabelTime->clear();
    ProgressBar1->setValue(0);
    // Lines still waiting in the binding would otherwise turn up after the clear.
    binding_->flushAll();
    Memo1->clear();
    const int result = worker_.start(path);
    if (result != 0) {
        caller.writeLine(strf("start did not return 0 BUT %d", result));
        return result;
    }
    // Started before showProgress, which reads the elapsed time from it.
    started_.start();
    showProgress(0, 0);
    show();
    raise();
    return result;
}

void TXModem_Transfer::poll() {
    XModemShared& s = worker_.shared();
    if (isVisible()) {
        // The exchange reads and clears the flag in one step, so one start is handled once. With
        // the transfer active the rest of this poll, the result included, waits for the next call.
        if (s.begun.exchange(false)) {
            memoLine(QString());
            if (worker_.isTransferActive()) {
                memoLine(QString());
                return;
            }
        }
        // Several blocks sent between two polls make one update. The counter is cleared only while
        // Sending, because the state is tested first.
        if (s.get() == XModemState::Sending && s.sentSinceLook.exchange(0) > 0) {
            const int block = s.blockNum.load();
            showProgress(block, int64_t(block) * xmodem::kDataSize);
        }
    }
    // Results are taken even while hidden (a stop closes the window), and
    // only once: the stop dialog and this poll take from the same place.
    if (const auto r = worker_.takeResult())
        report(*r);
}

// Keeps the clock and labels moving when no block goes out between ticks.
void TXModem_Transfer::secProc1() {
    if (!isVisible())
        return;
    if (started_.isValid())
        elapsedSecs_ = started_.elapsed() / 1000;
    // Only a debug note: from 120 seconds on, each tick of an active transfer logs it and nothing
    // is stopped.
    if (worker_.isTransferActive() && elapsedSecs_ >= 120 && debugOutputOn())
        debugLogAppend(strf("elapsed_secs timeout=%lld", static_cast<long long>(elapsedSecs_)));
    XModemShared& s = worker_.shared();
    if (s.get() == XModemState::Sending) {
        const int block = s.blockNum.load();
        showProgress(block, int64_t(block) * xmodem::kDataSize);
    }
}

void TXModem_Transfer::showProgress(int blockNum, int64_t bytes) {
    XModemShared& s = worker_.shared();
    if (blockNum != shownBlock_ && blockNum > 0) {
        const QString line = QStringLiteral("Xmodem sending block %1").arg(blockNum);
        // Consecutive block lines share one memo line. Going from 0 to 1 adds a line, 1 to 2
        // replaces it, and a jump from 0 to 3 adds one, since no block line is there to replace.
        if (blockNum >= 2 && shownBlock_ >= 1)
            replaceLastLine(line);
        else
            memoLine(line);
    }
    shownBlock_ = blockNum;
    if (started_.isValid())
        elapsedSecs_ = started_.elapsed() / 1000;
    const int64_t length = s.length.load();
    // Callers pass whole blocks times kDataSize, which can exceed the file when its last block is
    // partly filled, so the count is capped at the length.
    const XModemProgressTexts t = xmodemProgressTexts(
        blockNum, s.blocks.load(), std::min(bytes, length), length, elapsedSecs_);
    LabelFile->setText(QString::fromStdString(worker_.displayName()));
    LabelBlocks->setText(QString::fromStdString(t.blocks));
    LabelBytes->setText(QString::fromStdString(t.bytes));
    LabelPercent->setText(QString::fromStdString(t.percent));
    ProgressBar1->setValue(t.bar);
    LabelTime->setText(QString::fromStdString(t.elapsed));
}

void TXModem_Transfer::report(XModemState s) {
    if (s == XModemState::SentOk) {
        // Finishes the display with the true file length instead of the estimate from the block
        // count.
        const int block = worker_.shared().blockNum.load();
        showProgress(block, worker_.shared().length.load());
    }
    // A handler, when set, takes the result over and the memo gets no result line.
    if (onResult_) {
        onResult_(s);
        return;
    }
    memoLine(QStringLiteral("USB XModem result=%1").arg(QString::fromLatin1(xmodemStateName(s))));
}

void TXModem_Transfer::memoLine(const QString& line) {
    binding_->flushAll(); // after what the worker wrote before
    Memo1->appendPlainText(line);
}

void TXModem_Transfer::replaceLastLine(const QString& line) {
    binding_->flushAll();
    QTextCursor c(Memo1->document()->lastBlock());
    // For any block but the first this selection includes the separator before it, so removing it
    // takes the whole line away and the append starts a fresh one. A lone block has no such
    // separator, hence the other branch.
    c.select(QTextCursor::BlockUnderCursor);
    if (Memo1->document()->blockCount() > 1) {
        c.removeSelectedText();
        Memo1->appendPlainText(line);
    } else {
        Memo1->setPlainText(line);
    }
}

void TXModem_Transfer::closeRequest() {
    // The question box runs its own event loop, so a second close request can arrive while it is
    // open; it is ignored.
    if (asking_)
        return;
    if (worker_.isTransferActive()) {
        asking_ = true;
        const auto answer = ask_(QStringLiteral("    Please Confirm  "),
                                 QStringLiteral(" Do you want to STOP XModem ?"));
        asking_ = false;
        // No and Cancel both leave the transfer running and the window open.
        if (answer != QMessageBox::Yes)
            return;
        worker_.xmStop();
        // The worker winds down; the poll reports the stop once it has.
        if (const auto r = worker_.takeResult())
            report(*r);
    }
    // Hidden, not destroyed, so start() can show the same window again.
    hide();
}

void TXModem_Transfer::clearClick() {
    // Flushed first so that lines already queued are cleared with the rest.
    binding_->flushAll();
    Memo1->clear();
}

// Switches the general debug output and the worker's together; turning it on also starts with an
// empty memo.
void TXModem_Transfer::debugClick(bool on) {
    setDebugOutput(on);
    worker_.setDebug(on);
    if (on)
        clearClick();
}

QString TXModem_Transfer::percentText() const {
    return LabelPercent->text();
}

QString TXModem_Transfer::blocksText() const {
    return LabelBlocks->text();
}

void TXModem_Transfer::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    worker_.setWindowShown(true);
}

void TXModem_Transfer::hideEvent(QHideEvent* e) {
    // Told to the worker on any hide, so the flag follows the window however it was hidden.
    worker_.setWindowShown(false);
    QDialog::hideEvent(e);
}

// Escape arrives here; the base version would hide the dialog without asking about a running
// transfer.
void TXModem_Transfer::reject() {
    closeRequest();
}

// Ignoring the event keeps Qt from closing the window, and closeRequest decides whether to hide
// it.
void TXModem_Transfer::closeEvent(QCloseEvent* e) {
    e->ignore();
    closeRequest();
}

} // namespace vel::ui
