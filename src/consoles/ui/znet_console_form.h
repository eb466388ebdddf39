#pragma once
// "EM250 Gateway Enginerring Console": the window of the radio console. It
// only binds controls (objectName = the control's name) to the console's
// logic and shows what the logic tells it. The remote radio tools add their
// controls to the tools area of their pages (toolsArea).
#include <QWidget>
#include <functional>
#include <map>

#include "consoles/znet_console.h"

class QTabWidget;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QGroupBox;

namespace vel::ui {

class TZNet_Console : public QWidget, public ZNetConsoleView {
    Q_OBJECT
  public:
    // Picks a node of the radio node list: its EUI, or nothing.
    using NodePicker = std::function<std::optional<uint64_t>()>;
    // A file dialog preset with a path: the chosen path, or "".
    using FileChooser = std::function<std::string(const std::string& preset)>;

    enum Page { UsbBoot = 0, UsbSet = 1, OtaBoot = 2, OtaSet = 3, Clone = 4 };

    explicit TZNet_Console(ZNetConsole& logic, QWidget* parent = nullptr);
    ~TZNet_Console() override;

    void setNodePicker(NodePicker picker) { picker_ = std::move(picker); }
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    // Where a page's own tools go, above its memo.
    QWidget* toolsArea(Page page) const { return tools_.at(page); }
    QTabWidget* pages() const { return PageControl1; }
    QPlainTextEdit* memo(RadioMemo m) const { return memos_.at(m); }
    ZNetConsole& logic() { return logic_; }

    // ZNetConsoleView
    void memoLine(RadioMemo memo, std::string_view text) override;
    void clearMemo(RadioMemo memo) override;
    bool visible() const override { return isVisible(); }
    void show() override;
    void hide() override;
    void showPage(int index) override;
    void setText(std::string_view control, std::string_view text) override;
    void setComboIndex(std::string_view control, int index) override;
    void setChecked(std::string_view control, bool on) override;
    void setShown(std::string_view control, bool shown) override;
    void setProgress(std::string_view control, int value) override;
    void setColour(std::string_view control, uint32_t rgb) override;
    bool hasFocus(std::string_view control) const override;
    void playClick() override;
    void beep(int hz, int ms) override;

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildUsbBootPage();
    QWidget* buildUsbSetPage();
    QWidget* buildToolsPage(Page page, RadioMemo memo, const char* memoName, const char* toolsName);
    QPlainTextEdit* newMemo(const char* name);
    QPushButton* button(const char* name, const char* caption, std::function<void()> click);
    QCheckBox* check(const char* name, const char* caption);
    QComboBox* combo(const char* name, const QStringList& items);
    void fillKeyLists();
    bool checked(const char* name) const;

    ZNetConsole& logic_;
    NodePicker picker_;
    FileChooser chooser_;
    QTabWidget* PageControl1 = nullptr;
    std::map<RadioMemo, QPlainTextEdit*> memos_;
    std::map<Page, QWidget*> tools_;
    bool loading_ = true; // no control sends while the window is built
};

} // namespace vel::ui
