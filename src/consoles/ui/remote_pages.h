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

// What the remote tools show, spread over the three pages.
class RemoteToolsDisplay : public RemoteToolsView {
  public:
    RemoteToolsDisplay(RemoteSettingsPage& settings, RouterToolsGroup& router,
                       CloneToolsPage& clone);
    // The memo of the page on show (the settings memo when not told).
    void setActiveMemo(std::function<QPlainTextEdit*()> active) { active_ = std::move(active); }

    void line(RemoteMemo memo, std::string_view text) override;
    void rssi(bool visible, int value) override;
    void beep(int hz, int ms) override;
    void em250FirmwareText(std::string_view text) override;
    void p24FirmwareText(std::string_view text) override;
    void reportInterval(std::string_view edit, std::string_view caption) override;
    void dashboard(std::string_view text) override;
    void routerCaption(std::string_view text) override;
    void geoMuteCaption(std::string_view text) override;
    void addressesSwapped() override;

  private:
    RemoteSettingsPage& settings_;
    RouterToolsGroup& router_;
    CloneToolsPage& clone_;
    std::function<QPlainTextEdit*()> active_;
    QString shownRssi_;
};

class RemoteSettingsPage : public QWidget {
  public:
    RemoteSettingsPage(RadioRemoteTools& tools, QWidget* parent = nullptr);
    // The installation's network keys, in entry order.
    void setKeys(const std::vector<std::string>& keys);
    // "Calculate MAC" chose a target.
    std::function<void(uint64_t)> onTargetChosen;
    // Shows the target's serial in Edit_serial.
    void showTarget(uint64_t eui);
    void showKeyEntry(int entry);
    bool sound() const;

    QPlainTextEdit* memo() const { return memo_; }
    QLabel* rssi() const { return rssi_; }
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

    RadioRemoteTools& tools_;
    std::vector<std::string> keys_;
    QPlainTextEdit* memo_ = nullptr;
    QLabel* rssi_ = nullptr;
    QLabel* dash_ = nullptr;
    QLabel* em250Text_ = nullptr;
    QLabel* p24Text_ = nullptr;
    QLineEdit* interval_ = nullptr;
    QGroupBox* intervalGroup_ = nullptr;
    QPushButton* geoMute_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QComboBox* keyCombo_ = nullptr;
    QCheckBox* soundBox_ = nullptr;
};

// The router (proxy) tools and the radio command buttons of the bootloader page.
class RouterToolsGroup : public QWidget {
  public:
    RouterToolsGroup(RadioRemoteTools& tools, QWidget* parent = nullptr);
    void setPicker(EuiPicker picker) { picker_ = std::move(picker); }
    // The router or its "ON" changed (the transfer's router flag follows).
    std::function<void()> onRouterChanged;
    // "SWAP" changed the target too.
    std::function<void()> onTargetChanged;
    void showRouter();

    QGroupBox* group() const { return group_; }
    QLabel* dash() const { return dash_; }
    QCheckBox* routerOn() const { return on_; }

  private:
    RadioRemoteTools& tools_;
    EuiPicker picker_;
    QGroupBox* group_ = nullptr;
    QLineEdit* mac_ = nullptr;
    QCheckBox* on_ = nullptr;
    QLabel* dash_ = nullptr;
};

class CloneToolsPage : public QWidget {
  public:
    CloneToolsPage(CloneTools& clone, QWidget* parent = nullptr);
    void setPicker(EuiPicker picker) { picker_ = std::move(picker); }
    // The clone target changed (the console stores it).
    std::function<void(uint64_t)> onTargetChosen;
    void showTarget(uint64_t eui);
    void line(std::string_view text);

    QPlainTextEdit* memo() const { return memo_; }
    QLabel* dash() const { return dash_; }

  private:
    CloneTools& clone_;
    EuiPicker picker_;
    QPlainTextEdit* memo_ = nullptr;
    QLabel* dash_ = nullptr;
    QLineEdit* mac_ = nullptr;
    QLabel* serial_ = nullptr;
};

} // namespace vel::ui
