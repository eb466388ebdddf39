#pragma once
// The "Ethernet Gateway" window: the client's settings (Enable XML gateway,
// automatic search, the gateway's address), its "Read" and "Search" buttons,
// and four memos for what the gateway and the search report. It only binds
// controls to the client, which runs with or without it.
#include <QWidget>

#include "net/eth_gateway.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vel::ui {

class EthGatewayWindow : public QWidget, public EthGatewayView {
    Q_OBJECT
  public:
    // Lines a memo keeps.
    static constexpr int kMemoLines = 2000;

    explicit EthGatewayWindow(TEthTcpGateway& gateway, QWidget* parent = nullptr);
    ~EthGatewayWindow() override;

    // ---- EthGatewayView ------------------------------------------------------
    void setCaption(std::string_view caption) override;
    void zigbeeLine(std::string_view line) override;
    void serverLine(std::string_view line) override;
    void findLine(std::string_view line) override;
    void clearFind() override;
    void connectionText(std::string_view text) override;
    void showSettings() override;

  private:
    void refreshEnabled();
    void addressEdited();

    TEthTcpGateway& gateway_;
    QCheckBox* xml_enable = nullptr;
    QCheckBox* auto_scan = nullptr;
    QLineEdit* ip_edit = nullptr;
    QPushButton* Button_Pole = nullptr;
    QPushButton* Button_scan_subnet = nullptr;
    QPushButton* Button_close = nullptr;
    QPlainTextEdit* find_memo = nullptr;
    QPlainTextEdit* Memo_Zigbee = nullptr;
    QPlainTextEdit* Memo_Server = nullptr;
    QPlainTextEdit* Memo_connection = nullptr;
};

} // namespace vel::ui
