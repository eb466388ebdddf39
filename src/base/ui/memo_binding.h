#pragma once
// A QPlainTextEdit as the memo of a text stream. Writers on any thread only
// put lines into a bounded queue; the GUI thread appends them in one batch a
// short while after the first line of a batch arrives, and the edit keeps at
// most a fixed number of lines, so a flood of lines from worker threads never
// stalls the window.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cstdint>

#include "base/text_device.h"

class QPlainTextEdit;

namespace vel::ui {

class QtMemo : public QObject, public TextMemo {
    Q_OBJECT
  public:
    struct Limits {
        int maxLines = 10000;              // lines the edit keeps
        std::size_t queueLines = 20000;    // lines waiting for the GUI thread
        std::size_t queueBytes = 4u << 20; // bytes waiting for the GUI thread
        int batchMs = 50;                  // delay from a batch's first line to its display
        // Lines appended per batch. The edit's time to drop its oldest lines
        // grows faster than the batch, so under a flood the display advances
        // in bounded steps (up to 20,000 lines a second) and the queue drops
        // the excess, instead of the window freezing for a big batch.
        std::size_t batchLines = 1000;
    };

    // The memo is a child of the edit and lives as long as it.
    explicit QtMemo(QPlainTextEdit* edit);
    QtMemo(QPlainTextEdit* edit, Limits limits);

    void appendLine(std::string_view line) override;
    void clear() override;
    std::string lastLine() override;
    void setLogStyle() override;

    // Appends queued lines now, up to one batch or all of them (GUI thread).
    void flush();
    void flushAll();

    std::uint64_t linesDelivered() const { return delivered_.load(std::memory_order_relaxed); }
    std::uint64_t linesDropped() const { return queue_.droppedTotal(); }

  private:
    void wake();
    void show(std::size_t maxLines);

    QPointer<QPlainTextEdit> edit_;
    Limits limits_;
    LineQueue queue_;
    QTimer batchTimer_;
    std::atomic<std::uint64_t> delivered_{0};
};

} // namespace vel::ui
