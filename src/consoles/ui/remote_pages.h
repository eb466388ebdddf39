#pragma once
// The radio console's pages for remote radios: "OTA EM250 Settings", the
// "Router" and "EBL TOOLS" groups of the bootloader page, and "OTA Clone
// Tools". They only bind controls (objectName = the control's name) to the
// remote tools and show what the tools tell them; the console puts them into
// its page control and tells them which memo is the active one.
#include <QGroupBox>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "consoles/clone_tools.h"
#include "consoles/radio_remote_tools.h"
#include "consoles/remote_extension.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vel::ui {

// Picks a node of the radio node list: its EUI, or 0 when none was picked.
using EuiPicker = std::function<uint64_t()>;

class RemoteSettingsPage;
class RouterToolsGroup;
class CloneToolsPage;
class TZNet_Console;

// What the remote tools show, spread over the three pages.
// Runs a tool's action with the console's addresses and flags in place.
using ToolsRunner = std::function<void(const std::function<void(RadioRemoteTools&)>&)>;
using CloneRunner = std::function<void(const std::function<void(CloneTools&)>&)>;

// What the remote tools show, spread over the three pages and the console's
// signal number; texts go to the memo the line sink names.
class RemoteToolsDisplay : public RemoteToolsView {
  public:
    using LineSink = std::function<void(RemoteMemo, std::string_view)>;
    RemoteToolsDisplay(RemoteSettingsPage& settings, RouterToolsGroup& router,
                       CloneToolsPage& clone, QLabel* rssi, LineSink lines);

    void line(RemoteMemo memo, std::string_view text) override;
    void rssi(bool visible, int value) override;
    void beep(int hz, int ms) override;
    void em250FirmwareText(std::string_view text) override;
    void p24FirmwareText(std::string_view text) override;
    void reportInterval(std::string_view edit, std::string_view caption) override;
    void dashboard(std::string_view text) override;
    void routerCaption(std::string_view text) override;
    void geoMuteCaption(std::string_view text) override;

  private:
    RemoteSettingsPage& settings_;
    RouterToolsGroup& router_;
    CloneToolsPage& clone_;
    QLabel* rssi_;
    LineSink lines_;
    QString shownRssi_;
};

// The controls of "OTA EM250 Settings" (its memo and the target's fields
// are the console's).
class RemoteSettingsPage : public QWidget {
  public:
    RemoteSettingsPage(ToolsRunner run, QWidget* parent = nullptr);
    // The installation's network keys, in entry order.
    void setKeys(const std::vector<std::string>& keys);
    std::function<void()> onClear;
    bool sound() const;

    QLabel* dash() const { return dash_; }
    QLabel* em250Firmware() const { return em250Text_; }
    QLabel* p24Firmware() const { return p24Text_; }
    QLineEdit* reportInterval() const { return interval_; }
    QGroupBox* reportGroup() const { return intervalGroup_; }
    QPushButton* geoMute() const { return geoMute_; }

  private:
    QWidget* buildButtons();
    QWidget* buildGroups();
    QWidget* buildDebugBoxes();

    ToolsRunner run_;
    std::vector<std::string> keys_;
    QLabel* dash_ = nullptr;
    QLabel* em250Text_ = nullptr;
    QLabel* p24Text_ = nullptr;
    QLineEdit* interval_ = nullptr;
    QGroupBox* intervalGroup_ = nullptr;
    QPushButton* geoMute_ = nullptr;
    QComboBox* keyCombo_ = nullptr;
    QCheckBox* soundBox_ = nullptr;
};

// The router (proxy) tools and the radio command buttons of the bootloader page.
class RouterToolsGroup : public QWidget {
  public:
    RouterToolsGroup(ToolsRunner run, QWidget* parent = nullptr);
    void setPicker(EuiPicker picker) { picker_ = std::move(picker); }
    // The router chosen or typed, and its "ON" box (the console keeps both).
    std::function<void(uint64_t)> onRouter;
    std::function<void(bool)> onRouterOn;
    // Shows the router's MAC and "ON".
    void showRouter(uint64_t eui, bool on);

    QGroupBox* group() const { return group_; }
    QLabel* dash() const { return dash_; }
    QCheckBox* routerOn() const { return on_; }

  private:
    ToolsRunner run_;
    EuiPicker picker_;
    QGroupBox* group_ = nullptr;
    QLineEdit* mac_ = nullptr;
    QCheckBox* on_ = nullptr;
    QLabel* dash_ = nullptr;
};

// The controls of "OTA Clone Tools" (its memo is the console's).
class CloneToolsPage : public QWidget {
  public:
    CloneToolsPage(CloneRunner run, QWidget* parent = nullptr);
    void setPicker(EuiPicker picker) { picker_ = std::move(picker); }
    // The clone target chosen or typed (the console keeps it).
    std::function<void(uint64_t)> onTarget;
    std::function<void()> onClear;
    void showTarget(uint64_t eui);

    QLabel* dash() const { return dash_; }

  private:
    CloneRunner run_;
    EuiPicker picker_;
    QLabel* dash_ = nullptr;
    QLineEdit* mac_ = nullptr;
    QLabel* serial_ = nullptr;
};

// Puts the three sets of controls into the radio console's window and
// binds them to the tools the console hosts; the window owns them.
void attachRemotePages(TZNet_Console& window, RemoteToolsExtension& tools, EuiPicker picker,
                       const std::vector<std::string>& keys);
} // namespace vel::ui
