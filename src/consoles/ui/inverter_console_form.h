#pragma once
// "Inverter Engineering Console": the window of the inverter console. It
// only binds controls (objectName = the control's name) to the console's
// logic and shows what the logic tells it.
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "consoles/inverter_console.h"

class QTabWidget;
class QPlainTextEdit;
class QProgressBar;
class QLabel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QGridLayout;

namespace vel {
class TInverterRecord;
}

namespace vel::ui {

class TInverterConsole : public QWidget, public InverterConsoleView {
    Q_OBJECT
  public:
    // Picks a node of the radio node list: its EUI, or 0 when none was picked.
    using NodePicker = std::function<uint64_t()>;

    TInverterConsole(InverterConsole& logic, QWidget* parent = nullptr);
    ~TInverterConsole() override;

    // Opened for an inverter of the main window's list.
    void openFor(const TInverterRecord& record);
    void setNodePicker(NodePicker picker) { picker_ = std::move(picker); }

    // InverterConsoleView
    void memoLine(ConsoleMemo memo, std::string_view text) override;
    void clearMemo(ConsoleMemo memo) override;
    std::vector<std::string> memoLines(ConsoleMemo memo) override;
    int activePage() const override;
    bool visible() const override { return isVisible(); }
    void setText(std::string_view control, std::string_view text) override;
    void setComboIndex(std::string_view control, int index) override;
    void setShown(std::string_view control, bool shown) override;
    void setColour(std::string_view control, bool good) override;
    void setSequenceProgress(int page, int value, bool shown) override;
    void setCaption(std::string_view caption) override;
    void otaProgress(bool visible, int percent, std::string_view status) override;
    void playClick() override;
    void beep(int hz, int ms) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildNamePage();
    QWidget* buildGeoPage();
    QWidget* buildTuningPage();
    QWidget* buildLifetimePage();
    QWidget* buildBootPage();
    QWidget* buildConsolePage();
    QWidget* buildSettingsPage();
    QPlainTextEdit* memo(const char* name);
    QPushButton* button(const char* name, const char* caption, std::function<void()> click);
    QCheckBox* check(const char* name, const char* caption);
    QLabel* label(const char* name, const char* text = "");
    QLineEdit* edit(const char* name, const char* text = "");
    QWidget* readButtons(const std::vector<std::tuple<const char*, const char*, char>>& table,
                         int columns);
    void syncOtaSettings();
    void loadFirstTime();
    void chooseFirmware();
    uint64_t now() const;

    InverterConsole& logic_;
    NodePicker picker_;
    QTabWidget* PageControl1 = nullptr;
    std::map<ConsoleMemo, QPlainTextEdit*> memos_;
    std::map<int, QProgressBar*> sequenceBars_;
    bool shownBefore_ = false;
};

} // namespace vel::ui
