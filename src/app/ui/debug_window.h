#pragma once
// The debug window: a read-only memo that shows the debug stream, with
// "&Close" (also Escape) to hide it and "Clear" to empty it. Showing the
// window switches debug output on and hiding it switches it off, so lines
// are only formatted while someone can see them.
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace vel::ui {

class QtMemo;

class TDebug : public QWidget {
    Q_OBJECT
  public:
    explicit TDebug(QWidget* parent = nullptr);
    ~TDebug() override;

    QPlainTextEdit* memo() const { return debug_memo; }
    QtMemo* memoBinding() const { return binding_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void CloseClick();
    void ClearClick();

    QPlainTextEdit* debug_memo;
    QPushButton* closeButton;
    QPushButton* clearButton;
    QtMemo* binding_;
};

} // namespace vel::ui
