/*
 * Builds a settings page from one check box and three text fields, and moves their values to and
 * from an Options block. load fills the widgets and store writes them back, so edits stay in the
 * widgets until store is called. Both directions treat the text buffers as UTF-8.
 */
#include "app/ui/config_http_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "app/config_form.h"
#include "base/text.h"

namespace vel::ui {
namespace {

QLineEdit* edit(QWidget* parent, const char* name, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromUtf8(name));
    e->setMaxLength(maxLength);
    return e;
}

} // namespace

HttpSettingsPage::HttpSettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabHttp"));
    auto* grid = new QGridLayout(this);
    int row = 0;
    http_enable = new QCheckBox(QStringLiteral("Enable HTTP status, inverters and metrics"), this);
    http_enable->setObjectName(QStringLiteral("http_enable"));
    grid->addWidget(http_enable, row++, 0, 1, 2);

    // Puts caption and field on the same grid row: row is captured by reference and advances only
    // once the field is placed. The label's object name comes from the field's, so http_port gets
    // http_port_label.
    const auto labelled = [&](QLineEdit* e, const char* caption) {
        auto* l = new QLabel(QString::fromUtf8(caption), this);
        l->setObjectName(e->objectName() + QStringLiteral("_label"));
        l->setBuddy(e);
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row++, 1);
    };
    // One less than the buffer size, leaving room for the terminating zero.
    http_address = edit(this, "http_address", int(sizeof(Options::httpAddress)) - 1);
    labelled(http_address, "Listen address:");
    http_port = edit(this, "http_port", 5);
    http_port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), http_port));
    labelled(http_port, "Port:");
    http_allow = edit(this, "http_allow", int(sizeof(Options::httpAllow)) - 1);
    labelled(http_allow, "Allowed peers:");

    auto* note = new QLabel(
        QStringLiteral("Read-only: GET /api/status, /api/inverters and /metrics.\n"
                       "127.0.0.1 serves this machine only. Peers outside the allowed\n"
                       "networks (for example 127.0.0.0/8 ::1 192.168.1.0/24) are refused."),
        this);
    note->setObjectName(QStringLiteral("http_note"));
    grid->addWidget(note, row++, 0, 1, 2);
    // row now points just past the note; stretching that empty row keeps the widgets together at
    // the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
}

void HttpSettingsPage::load(const Options& o) {
    http_enable->setChecked(o.httpEnable != 0);
    http_address->setText(QString::fromUtf8(o.httpAddress));
    http_port->setText(QString::number(o.httpPort));
    http_allow->setText(QString::fromUtf8(o.httpAllow));
}

void HttpSettingsPage::store(Options& o) const {
    o.httpEnable = http_enable->isChecked() ? 1 : 0;
    // The temporary byte array lives until the end of the full statement, so the pointer stays
    // valid while copyText reads it.
    copyText(o.httpAddress, http_address->text().trimmed().toUtf8().constData());
    o.httpPort = editNumber(http_port->text().toStdString());
    copyText(o.httpAllow, http_allow->text().trimmed().toUtf8().constData());
}

} // namespace vel::ui
