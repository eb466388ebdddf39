/*
 * Builds the debug switch dialog from the kDebugBoxes table and carries the box states to and from
 * the global options through a DebugForm. One index ties a table entry, its box in boxes_ and its
 * form element together, so all three must keep the same order. Call setFormData before showing
 * the dialog, since the constructor leaves the boxes unchecked.
 */
#include "app/ui/debug_config_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/options.h"

namespace vel::ui {
namespace {

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TConfig1::TConfig1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Config1"));
    setWindowTitle(QStringLiteral("Debug Configuration Options"));
    setModal(true);

    auto* grid = new QGridLayout;
    // Half of all boxes, rounded up: the table's boxes plus the two added below. With 9 in the
    // table there are 11, so (9 + 2 + 1) / 2 gives 6 rows.
    const int rows = static_cast<int>((kDebugBoxCount + 2 + 1) / 2);
    int i = 0;
    // Fills the grid column by column. With 6 rows, box 7 lands in row 1 of column 1.
    const auto place = [&](QCheckBox* box) {
        grid->addWidget(box, i % rows, i / rows);
        ++i;
    };
    for (std::size_t n = 0; n < kDebugBoxes.size(); ++n) {
        auto* box = new QCheckBox(QString::fromUtf8(kDebugBoxes[n].caption), this);
        box->setObjectName(QString::fromUtf8(kDebugBoxes[n].name));
        boxes_[n] = box;
        place(box);
    }
    debug_usb_verify = new QCheckBox(QStringLiteral(" Com serial port VERIFY"), this);
    debug_usb_verify->setObjectName(QStringLiteral("debug_usb_verify"));
    place(debug_usb_verify);
    CheckBox_rx_hex_dump = new QCheckBox(QStringLiteral(" Debug RX Hex dump"), this);
    CheckBox_rx_hex_dump->setObjectName(QStringLiteral("CheckBox_rx_hex_dump"));
    place(CheckBox_rx_hex_dump);
    // clicked fires only on user action, whereas toggled also fires when code changes the state.
    connect(debug_usb_verify, &QCheckBox::clicked, this, &TConfig1::debug_usb_verifyClick);
    connect(CheckBox_rx_hex_dump, &QCheckBox::toggled, this, &TConfig1::CheckBox_rx_hex_dumpClick);

    auto* simulate = button(this, "Button_simulate", "Simulate-Inverters");
    auto* sort = button(this, "Button_sort_test", "Sort Test");
    auto* ok = button(this, "ButtonOK", "OK");
    auto* cancel = button(this, "ButtonCancel", "Cancel");
    // The callback is looked up at click time, so it may be set after construction. Calling an
    // empty std::function would throw, hence the test.
    connect(simulate, &QPushButton::clicked, this, [this] {
        if (simulate_)
            simulate_();
    });
    connect(sort, &QPushButton::clicked, this, [this] {
        if (sortTest_)
            sortTest_();
    });
    connect(ok, &QPushButton::clicked, this, &TConfig1::OKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(simulate);
    buttons->addWidget(sort);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void TConfig1::setFormData() {
    const DebugForm form = loadDebugForm(options());
    for (std::size_t n = 0; n < boxes_.size(); ++n)
        boxes_[n]->setChecked(form[n]);
}

void TConfig1::getFormData() {
    DebugForm form{};
    for (std::size_t n = 0; n < boxes_.size(); ++n)
        form[n] = boxes_[n]->isChecked();
    storeDebugForm(form, options());
}

// Storing comes first because the test below reads the debug switch back from the options. Without
// a debug window the values are still stored and the dialog closes.
void TConfig1::OKClick() {
    getFormData();
    if (debugWindow_) {
        if (!options().debug)
            debugWindow_->hide();
        else if (!debugWindow_->isShown())
            debugWindow_->show();
    }
    accept();
}

void TConfig1::debug_usb_verifyClick(bool checked) {
    if (port_)
        port_->setVerifyDebug(checked);
}

void TConfig1::CheckBox_rx_hex_dumpClick(bool checked) {
    if (rxHexDumpListener_)
        rxHexDumpListener_(checked);
}

} // namespace vel::ui
