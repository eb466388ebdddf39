#pragma once
// Lines written straight into a QPlainTextEdit, for output that the dialog's
// own handlers produce on the GUI thread and that the user may go on editing
// (the scan-name list), where a batching memo would show it too late.
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include "base/debug.h"

namespace vel::ui {

class EditLineSink : public LineSink {
  public:
    explicit EditLineSink(QPlainTextEdit* edit) : edit_(edit) {}
    void writeLine(std::string_view line) override {
        if (edit_)
            edit_->appendPlainText(
                QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }

  private:
    QPointer<QPlainTextEdit> edit_;
};

} // namespace vel::ui
