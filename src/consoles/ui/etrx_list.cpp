/*
 * Shows the radio nodes in a table and lets the user pick or delete one, or work out a MAC from a
 * typed serial number. run() opens the window as a modal picker and leaves the outcome in picked_
 * and pickedMac_; shown without run(), the same window is a plain view that closing merely hides.
 * Selection changes in the table set selectedMac_, and select() and ListDeleteItem() look the node
 * up again from that MAC. A refresh sorts the nodes, updates the model with restoring_ set, and
 * then puts the selection back on the row where the node now stands.
 */
#include "consoles/ui/etrx_list.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "base/debug.h"
#include "base/options.h"
#include "consoles/node_pick.h"
#include "consoles/ui/node_list_model.h"
#include "pan/zigbee_nodes.h"

namespace vel::ui {

// The widgets come first, then the connections, then one fill of the list: refreshNodeList()
// writes to the model, the table and the count label, so it has to come last.
TFormETRXList::TFormETRXList(ZigbeeNodeList& nodes, QWidget* parent)
    : QDialog(parent), nodes_(nodes) {
    setObjectName(QStringLiteral("FormETRXList"));
    setWindowTitle(QStringLiteral("WIFI SERIAL MAC LIST"));
    setMinimumSize(400, 200);
    setMaximumWidth(600);
    resize(508, 508);

    model_ = new NodeListModel(nodes_, this);
    ListView1 = new QTableView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(model_);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->verticalHeader()->hide();
    ListView1->setShowGrid(false);
    ListView1->setWordWrap(false);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPixelSize(16);
    ListView1->setFont(font);
    for (int c = 0; c < NodeListModel::kColumns; ++c)
        ListView1->setColumnWidth(c, NodeListModel::kWidths[c]);
    ListView1->installEventFilter(this);

    StaticText_count = new QLabel(this);
    StaticText_count->setObjectName(QStringLiteral("StaticText_count"));
    CheckBox_hide = new QCheckBox(QStringLiteral("Hide"), this);
    CheckBox_hide->setObjectName(QStringLiteral("CheckBox_hide"));
    CheckBox_hide->setChecked(true);
    CheckBox1 = new QCheckBox(QStringLiteral("Purge"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(options().zigbeePurge != 0);
    Button_Close = new QPushButton(QStringLiteral("Close"), this);
    Button_Close->setObjectName(QStringLiteral("Button_Close"));
    // With auto-default off, Enter pressed elsewhere in the dialog does not click this button. The
    // same goes for Calc MAC and Select below.
    Button_Close->setAutoDefault(false);

    GroupBox1 = new QGroupBox(QStringLiteral("Serial Num Manual Entry"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    serial_edit = new QLineEdit(GroupBox1);
    serial_edit->setObjectName(QStringLiteral("serial_edit"));
    serial_edit->setPlaceholderText(QStringLiteral("Enter serial number"));
    serial_edit->setToolTip(QStringLiteral("Enter serial number"));
    // Digits only, and at most ten, the length of the largest 32-bit number (4294967295). An empty
    // field passes too.
    serial_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), this));
    serial_edit->installEventFilter(this);
    calc_button = new QPushButton(QStringLiteral("Calc MAC"), GroupBox1);
    calc_button->setObjectName(QStringLiteral("calc_button"));
    calc_button->setAutoDefault(false);
    mac_edit = new QLineEdit(GroupBox1);
    mac_edit->setObjectName(QStringLiteral("mac_edit"));
    select_button = new QPushButton(QStringLiteral("Select"), GroupBox1);
    select_button->setObjectName(QStringLiteral("select_button"));
    select_button->setAutoDefault(false);
    auto* g = new QHBoxLayout(GroupBox1);
    g->addWidget(serial_edit);
    g->addWidget(calc_button);
    g->addWidget(mac_edit, 1);
    g->addWidget(select_button);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(StaticText_count);
    bottom->addStretch();
    bottom->addWidget(CheckBox_hide);
    bottom->addWidget(CheckBox1);
    bottom->addWidget(Button_Close);
    auto* v = new QVBoxLayout(this);
    v->addWidget(ListView1, 1);
    v->addWidget(GroupBox1);
    v->addLayout(bottom);

    connect(ListView1, &QTableView::doubleClicked, this, [this] { select(true); });
    // The table gets its selection model from setModel(), so this connection has to follow that
    // call.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onSelectionChanged(); });
    connect(ListView1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this] { ListView1->setShowGrid(!ListView1->showGrid()); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { closeForm(); });
    connect(calc_button, &QPushButton::clicked, this, [this] { calcMacClick(); });
    connect(select_button, &QPushButton::clicked, this, [this] { selectButtonClick(); });
    connect(CheckBox1, &QCheckBox::clicked, this, [](bool checked) {
        options().zigbeePurge = checked ? 1 : 0;
        VEL_DEBUG(true, "check");
    });

    // Kept as a function so that setAsker() can put another answer source in place of the message
    // box.
    ask_ = [this](const QString& caption, const QString& text) {
        return QMessageBox::question(this, caption, text,
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    };
    refreshNodeList();
}

TFormETRXList::~TFormETRXList() = default;

int TFormETRXList::run() {
    modal_ = true;
    picked_ = false;
    manual_ = false;
    VEL_DEBUG(true, "TFormETRXList::run(1)");
    // Other non-zero values are brought to 1, so the option and the check box start the run in
    // step.
    if (options().zigbeePurge != 0) {
        options().zigbeePurge = 1;
        CheckBox1->setChecked(true);
    } else {
        CheckBox1->setChecked(false);
    }
    // A row still selected from an earlier run would be picked the moment
    // the list takes the focus, closing the picker with the old choice.
    ListView1->clearSelection();
    // clearSelection() signals a change only if a row was selected, so the remembered MAC is
    // dropped here as well. Otherwise the refresh below could select its row again.
    selectedMac_.reset();
    refreshNodeList();
    const int result = exec();
    modal_ = false;
    VEL_DEBUG(true, "TFormETRXList::run(2)=%d", result);
    return result;
}

// The modal run ends with the same result code whether a node was picked or not, so a caller of
// run() has to read picked() and not the returned number.
void TFormETRXList::closeForm() {
    if (modal_)
        done(kCancelResult);
    else
        hide();
}

// Escape and the window's close box reach QDialog through reject(). Sending them to closeForm()
// gives them the same ending as the Close button.
void TFormETRXList::reject() {
    closeForm();
}

void TFormETRXList::refreshNodeList() {
    const int n = static_cast<int>(nodes_.nodes().size());
    StaticText_count->setText(QStringLiteral(" Nodes=%1").arg(n));
    QScrollBar* h = ListView1->horizontalScrollBar();
    const int scroll = h->value();
    nodes_.sortBySerialText();
    // Selection signals raised while the model is updated are not the user's choice. Without the
    // flag, onSelectionChanged() could replace or drop selectedMac_ before restoreSelection() has
    // used it.
    restoring_ = true;
    model_->refresh();
    restoring_ = false;
    h->setValue(scroll);
    restoreSelection();
}

// Rows and nodes share one order, so the index in the node list is also the row. If no node has
// this MAC, the selection and selectedMac_ stay as they were.
void TFormETRXList::selectMac(const InverterMac& mac) {
    const auto& list = nodes_.nodes();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->mac == mac) {
            ListView1->selectRow(static_cast<int>(i));
            selectedMac_ = mac;
            return;
        }
    }
}

void TFormETRXList::restoreSelection() {
    if (!selectedMac_)
        return;
    // A copy, because selectMac() takes a reference and assigns to selectedMac_ itself.
    const InverterMac mac = *selectedMac_;
    const TZigbeeETRX* node = nodes_.findNode(mac);
    restoring_ = true;
    if (node == nullptr) {
        ListView1->clearSelection();
        selectedMac_.reset();
    } else {
        selectMac(mac);
    }
    restoring_ = false;
}

void TFormETRXList::onSelectionChanged() {
    if (restoring_)
        return;
    VEL_DEBUG(true, "Select");
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    const TZigbeeETRX* node = rows.isEmpty() ? nullptr : model_->nodeAt(rows.front().row());
    if (node)
        selectedMac_ = node->mac;
    else
        selectedMac_.reset();
}

// The row index is used for the log alone; the node comes from selectedMac_. picked_ is cleared
// first, so an empty list or a node that has gone leaves no earlier pick standing.
int TFormETRXList::select(bool close) {
    const int count = model_->rowCount();
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    const int idx = rows.isEmpty() ? -1 : rows.front().row();
    picked_ = false;
    VEL_DEBUG(true, "Form Height=%d  Form Width=%d", height(), width());
    VEL_DEBUG(true, "List Height=%d  List Width=%d", ListView1->height(), ListView1->width());
    VEL_DEBUG(true, "TFormETRXList::select()  Id=%d count=%d", idx, count);
    if (count == 0)
        return 0;
    // The node the user selected, wherever the last re-sort put it.
    const TZigbeeETRX* node = selectedMac_ ? nodes_.findNode(*selectedMac_) : nullptr;
    if (node == nullptr) {
        VEL_DEBUG(true, "Error reading item");
        return 0;
    }
    picked_ = true;
    // The MAC is stored by value before the window closes, so the pick does not depend on the node
    // staying in the list.
    pickedMac_ = node->mac;
    VEL_DEBUG(true, "TFormETRXList::select() EUI=0x%s", macText(pickedMac_).c_str());
    if (close)
        closeForm();
    return 1;
}

void TFormETRXList::ListDeleteItem() {
    const int count = model_->rowCount();
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    const int idx = rows.isEmpty() ? -1 : rows.front().row();
    picked_ = false;
    VEL_DEBUG(true, "TFormETRXList::select()  Id=%d count=%d", idx, count);
    if (count == 0)
        return;
    const TZigbeeETRX* node = selectedMac_ ? nodes_.findNode(*selectedMac_) : nullptr;
    if (node == nullptr) {
        VEL_DEBUG(true, "Error reading item");
        return;
    }
    // The node is named by its MAC: the list may re-sort while the box is open.
    const InverterMac mac = node->mac;
    const QString text =
        QStringLiteral(" Do you want to Delete this item? \n[%1]  [%2]")
            .arg(QString::fromLatin1(node->macText), QString::fromLatin1(node->serialText));
    if (ask_(QStringLiteral("  Delete Confirmation"), text) != QMessageBox::Yes)
        return;
    // Looked up afresh, since the node may have gone while the box was open and the earlier
    // pointer must not be used. If it has gone, nothing is deleted.
    if (const TZigbeeETRX* again = nodes_.findNode(mac)) {
        VEL_DEBUG(true, "delete");
        nodes_.removeNode(again);
        selectedMac_.reset();
        restoring_ = true;
        model_->refresh();
        restoring_ = false;
        ListView1->clearSelection();
    }
}

// Stores the computed MAC as the candidate pick and marks it as manual; picked_ is set later, by
// selectButtonClick().
void TFormETRXList::calcMacClick() {
    const uint32_t serial = serialFromText(serial_edit->text().toStdString());
    pickedMac_ = inverterMacOf(serial);
    mac_edit->setText(QString::fromStdString(macText(pickedMac_)));
    manual_ = true;
}

void TFormETRXList::selectButtonClick() {
    // Select counts as a pick only if calcMacClick() has run since run() began. It takes the MAC
    // computed there, not text typed into mac_edit.
    picked_ = manual_;
    closeForm();
}

bool TFormETRXList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1) {
        if (event->type() == QEvent::FocusIn) {
            // Focus arriving with a node already selected picks that node and closes the window.
            // With nothing selected, select() returns 0 and the window stays open.
            select(true);
        } else if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            VEL_DEBUG(true, "key=%d", k->key());
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                select(true);
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                closeForm();
                return true;
            }
            if (k->key() == Qt::Key_Delete) {
                ListDeleteItem();
                return true;
            }
        }
    } else if (watched == serial_edit) {
        if (event->type() == QEvent::FocusIn) {
            // Merely entering the field computes a MAC and sets manual_, even before a digit is
            // typed.
            calcMacClick();
        } else if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                calcMacClick();
                select_button->setFocus();
                return true;
            }
        }
    }
    // Focus events go on to normal handling after the work above, while the keys handled there
    // return true and stop.
    return QDialog::eventFilter(watched, event);
}

} // namespace vel::ui
