/*
 * Builds the gateway window in code and ties it to the gateway in both directions. Clicks and the
 * edited address go to gateway_, while the gateway reports back through the EthGatewayView
 * methods, which fill the memos. Settings shown on screen come from options() by way of
 * showSettings(), and refreshEnabled() then derives which controls can be used. The constructor
 * registers the window as the gateway's view last, and the destructor takes it off again.
 */
#include "net/ui/eth_gateway_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/options.h"

namespace vel::ui {
namespace {

// Passes the length along because a string_view need not end in a zero byte.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QPlainTextEdit* memo(QWidget* parent, const char* name) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past this limit Qt removes lines from the top, so a window left open for long does not grow
    // without bound.
    m->setMaximumBlockCount(EthGatewayWindow::kMemoLines);
    return m;
}

// Adding the widget to the box's layout also makes the box its parent, so the memo is deleted with
// the box.
QGroupBox* titled(QWidget* parent, const char* title, QWidget* inside) {
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    auto* l = new QVBoxLayout(box);
    l->addWidget(inside);
    return box;
}

} // namespace

EthGatewayWindow::EthGatewayWindow(TEthTcpGateway& gateway, QWidget* parent)
    : QWidget(parent, Qt::Window), gateway_(gateway) {
    setObjectName(QStringLiteral("EthTcpGateway"));
    setWindowTitle(QString::fromLatin1(TEthTcpGateway::kCaption));
    resize(900, 640);

    auto* settings = new QGroupBox(QStringLiteral("Gateway XML Settings"), this);
    settings->setObjectName(QStringLiteral("GroupBox_settings"));
    xml_enable = new QCheckBox(QStringLiteral("Enable XML gateway"), settings);
    xml_enable->setObjectName(QStringLiteral("xml_enable"));
    auto_scan = new QCheckBox(QStringLiteral("Auo scan"), settings);
    auto_scan->setObjectName(QStringLiteral("auto_scan"));
    auto* ipLabel = new QLabel(QStringLiteral("IP"), settings);
    ip_edit = new QLineEdit(settings);
    ip_edit->setObjectName(QStringLiteral("ip_edit"));
    ip_edit->setToolTip(QStringLiteral("IP address"));
    ip_edit->setPlaceholderText(QStringLiteral("IP address"));
    // One less than the option's buffer, which leaves room for the terminating zero.
    ip_edit->setMaxLength(static_cast<int>(sizeof(Options::xmlIp4) - 1));
    ipLabel->setBuddy(ip_edit);
    Button_Pole = new QPushButton(QStringLiteral("Read"), settings);
    Button_Pole->setObjectName(QStringLiteral("Button_Pole"));
    Button_scan_subnet = new QPushButton(QStringLiteral("Search"), settings);
    Button_scan_subnet->setObjectName(QStringLiteral("Button_scan_subnet"));
    find_memo = memo(settings, "find_memo");
    Button_close = new QPushButton(QStringLiteral("Close"), this);
    Button_close->setObjectName(QStringLiteral("Button_close"));

    auto* grid = new QGridLayout(settings);
    grid->addWidget(xml_enable, 0, 0, 1, 2);
    grid->addWidget(auto_scan, 1, 0, 1, 2);
    grid->addWidget(ipLabel, 2, 0);
    grid->addWidget(ip_edit, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button_Pole);
    buttons->addWidget(Button_scan_subnet);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->addWidget(find_memo, 4, 0, 1, 2);

    Memo_Zigbee = memo(this, "Memo_Zigbee");
    Memo_Server = memo(this, "Memo_Server");
    Memo_connection = memo(this, "Memo_connection");
    auto* right = new QVBoxLayout;
    // The last arguments are stretch factors: of 6 parts of spare height the ZigBee memo gets 3,
    // the server memo 1 and the connection memo 2.
    right->addWidget(titled(this, "Messages from ZigBee Network", Memo_Zigbee), 3);
    right->addWidget(titled(this, "Messages from Server", Memo_Server), 1);
    right->addWidget(titled(this, "Gateway Connection Information", Memo_connection), 2);
    auto* top = new QHBoxLayout;
    top->addWidget(settings, 1);
    top->addLayout(right, 2);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(Button_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(closeRow);

    // clicked fires on user action but not on setChecked(), so showSettings() can update the boxes
    // without sending the values back to the gateway.
    connect(xml_enable, &QCheckBox::clicked, this, [this](bool on) {
        gateway_.setEnable(on);
        refreshEnabled();
    });
    connect(auto_scan, &QCheckBox::clicked, this, [this](bool on) {
        gateway_.setAuto(on);
        refreshEnabled();
    });
    // Leaving the field or pressing Enter stores what it holds.
    connect(ip_edit, &QLineEdit::editingFinished, this, &EthGatewayWindow::addressEdited);
    connect(Button_Pole, &QPushButton::clicked, this, [this] { gateway_.read(); });
    connect(Button_scan_subnet, &QPushButton::clicked, this,
            [this] { gateway_.startSearch(TEthTcpGateway::steadyNowMs()); });
    // Closing only hides the window. It stays registered as the view, so the memos go on filling
    // while it is out of sight.
    connect(Button_close, &QPushButton::clicked, this, &QWidget::hide);

    showSettings();
    // Comes last because the gateway may call the view methods from here on, and they use the
    // memos and controls without checking for null.
    gateway_.setView(this);
}

EthGatewayWindow::~EthGatewayWindow() {
    // Done while the child widgets still exist; the QWidget base deletes them after this body, and
    // the gateway must not keep a pointer to a view that is gone.
    gateway_.setView(nullptr);
}

void EthGatewayWindow::addressEdited() {
    gateway_.setAddress(ip_edit->text().toStdString());
}

// The address can be typed only with the gateway enabled and automatic search off. Disabling the
// gateway greys out auto_scan but keeps its check mark, so enabling it again restores the earlier
// state.
void EthGatewayWindow::refreshEnabled() {
    const bool enabled = xml_enable->isChecked();
    auto_scan->setEnabled(enabled);
    ip_edit->setEnabled(enabled && !auto_scan->isChecked());
}

void EthGatewayWindow::showSettings() {
    const Options& o = options();
    xml_enable->setChecked(o.xmlEnable != 0);
    auto_scan->setChecked(o.xmlAuto != 0);
    ip_edit->setText(QString::fromUtf8(o.xmlIp4));
    // Must follow the setChecked() calls, as it reads the boxes and not the options.
    refreshEnabled();
}

void EthGatewayWindow::setCaption(std::string_view caption) {
    setWindowTitle(qs(caption));
}

void EthGatewayWindow::zigbeeLine(std::string_view line) {
    Memo_Zigbee->appendPlainText(qs(line));
}

void EthGatewayWindow::serverLine(std::string_view line) {
    Memo_Server->appendPlainText(qs(line));
}

void EthGatewayWindow::findLine(std::string_view line) {
    find_memo->appendPlainText(qs(line));
}

void EthGatewayWindow::clearFind() {
    find_memo->clear();
}

// Replaces the whole memo, where the line methods append. All trailing line ends go, so
// "a\r\n\r\n" shows as "a", and text made only of line ends empties the memo.
void EthGatewayWindow::connectionText(std::string_view text) {
    // The text ends in a line end; the memo shows no empty last line for it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    Memo_connection->setPlainText(qs(text));
}

} // namespace vel::ui
