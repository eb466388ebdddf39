#include "base/ui/memo_binding.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include "base/text.h"

namespace vel::ui {

QtMemo::QtMemo(QPlainTextEdit* edit) : QtMemo(edit, Limits{}) {}

QtMemo::QtMemo(QPlainTextEdit* edit, Limits limits)
    : QObject(edit), edit_(edit), limits_(limits), queue_(limits.queueLines, limits.queueBytes) {
    edit->setMaximumBlockCount(limits_.maxLines);
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(limits_.batchMs);
    connect(&batchTimer_, &QTimer::timeout, this, &QtMemo::flush);
}

void QtMemo::appendLine(std::string_view line) {
    // Only the first line of a batch wakes the GUI thread: one posted event
    // per batch. A line dropped from a full queue needs no wake either, as
    // the queue's first line has already asked for one.
    bool wasEmpty = false;
    queue_.push(line, &wasEmpty);
    if (wasEmpty)
        wake();
}

void QtMemo::wake() {
    if (QThread::currentThread() == thread()) {
        if (!batchTimer_.isActive())
            batchTimer_.start();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!batchTimer_.isActive())
                batchTimer_.start();
        },
        Qt::QueuedConnection);
}

void QtMemo::flush() {
    show(limits_.batchLines);
}

void QtMemo::flushAll() {
    show(SIZE_MAX);
}

void QtMemo::show(std::size_t maxLines) {
    batchTimer_.stop();
    std::uint64_t dropped = 0;
    std::size_t remaining = 0;
    std::vector<std::string> lines = queue_.take(maxLines, &dropped, &remaining);
    if (remaining != 0)
        batchTimer_.start(); // the rest follows with the next batch
    if (!edit_ || (lines.empty() && dropped == 0))
        return;
    // A full queue refuses the newest lines, so the note of how many were
    // lost follows the lines that made it. Lines beyond what the edit keeps
    // would be trimmed at once: skip them.
    const std::size_t room = static_cast<std::size_t>(limits_.maxLines) - (dropped != 0 ? 1 : 0);
    const std::size_t first = lines.size() > room ? lines.size() - room : 0;
    QStringList batch;
    batch.reserve(static_cast<qsizetype>(lines.size() - first) + 1);
    for (std::size_t i = first; i < lines.size(); ++i)
        batch << QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
    if (dropped != 0)
        batch << QString::fromStdString(
            strf("[%llu lines dropped]", static_cast<unsigned long long>(dropped)));
    edit_->appendPlainText(batch.join(QChar('\n')));
    delivered_.fetch_add(lines.size(), std::memory_order_relaxed);
}

// Lines queued before the clear would have been cleared had they been shown
// already, so they go too.
void QtMemo::clear() {
    batchTimer_.stop();
    queue_.discard();
    if (edit_)
        edit_->clear();
}

std::string QtMemo::lastLine() {
    flushAll();
    if (!edit_)
        return {};
    return edit_->document()->lastBlock().text().toStdString();
}

void QtMemo::setLogStyle() {
    if (!edit_)
        return;
    edit_->setReadOnly(true);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

} // namespace vel::ui
