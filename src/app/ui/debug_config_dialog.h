#pragma once
// The debug-options dialog "Debug Configuration Options": one check box per
// debug switch of the option block. setFormData fills the boxes; OK stores
// them and then shows or hides the debug window after the "Debug Window"
// box; Cancel stores nothing. Two boxes act at once and are never stored
// (the port's presence-check trace and the framer's hex dump), and two
// buttons run test actions that the main window hands in.
#include <QDialog>
#include <array>
#include <functional>

#include "app/config_links.h"
#include "app/debug_config_form.h"

class QCheckBox;

namespace vel::ui {

class TConfig1 : public QDialog {
    Q_OBJECT
  public:
    explicit TConfig1(QWidget* parent = nullptr);

    void setFormData();
    void getFormData();

    void setPort(ConfigPort* port) { port_ = port; }
    void setDebugWindow(DebugWindowControl* window) { debugWindow_ = window; }
    void setSimulateInverters(std::function<void()> run) { simulate_ = std::move(run); }
    void setSortTest(std::function<void()> run) { sortTest_ = std::move(run); }
    // Besides the process-wide switch, whoever else follows the hex-dump box.
    void setRxHexDumpListener(std::function<void(bool)> listener) {
        rxHexDumpListener_ = std::move(listener);
    }

  private:
    void OKClick();
    void debug_usb_verifyClick(bool checked);
    void CheckBox_rx_hex_dumpClick(bool checked);

    std::array<QCheckBox*, kDebugBoxCount> boxes_{};
    QCheckBox* debug_usb_verify = nullptr;
    QCheckBox* CheckBox_rx_hex_dump = nullptr;

    ConfigPort* port_ = nullptr;
    DebugWindowControl* debugWindow_ = nullptr;
    std::function<void()> simulate_;
    std::function<void()> sortTest_;
    std::function<void(bool)> rxHexDumpListener_;
};

} // namespace vel::ui
