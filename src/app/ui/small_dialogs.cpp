/*
 * Builds three dialogs in code and switches the application's look. Each constructor creates its
 * widgets as children of the dialog, so Qt deletes them with it, and installs the dialog as event
 * filter on the widgets whose clicks, focus or keys it needs to see. The filters pass events on to
 * the base class, except for the Enter keys that accept the style dialog. That dialog only
 * remembers a chosen name; the look changes only when applyStyleName is called with it.
 */
#include "app/ui/small_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/small_dialogs_text.h"
#include "base/debug.h"
#include "base/logfiles.h"
#include "base/ui/memo_binding.h"

namespace vel::ui {
namespace {

// setColor without a group fills the active, inactive and disabled groups alike, so the three
// Disabled colours must come last or they would be overwritten. darker(170) divides the brightness
// by 1.7: the text's 230 becomes about 135, a grey that still reads on the dark base.
QPalette darkPalette() {
    const QColor window(0x35, 0x37, 0x3b);
    const QColor base(0x25, 0x27, 0x2b);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor accent(0x3d, 0x8e, 0xd8);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window.lighter(115));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent.lighter(130));
    p.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(170));
    p.setColor(QPalette::Disabled, QPalette::Text, text.darker(170));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, text.darker(170));
    return p;
}

QPushButton* addButton(QHBoxLayout* row, QWidget* parent, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    // Qt makes push buttons in a dialog auto-default, so Enter in a text field would press one of
    // them. With that off, Enter presses a button only where a dialog calls setDefault itself.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

} // namespace

bool applyStyleName(const QString& name) {
    const std::string n = name.toStdString();
    const auto& names = styleNames();
    // The match is exact, including case, and comes before any change, so an unknown name leaves
    // both style and palette alone.
    if (std::find(names.begin(), names.end(), n) == names.end())
        return false;
    // The style goes in before the palette because the light branch asks the current style for its
    // standard palette; the other way round it would get the previous style's colours.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(styleIsDark(n) ? darkPalette()
                                            : QApplication::style()->standardPalette());
    return true;
}

// ---- About ----------------------------------------------------------------

TDAbout1::TDAbout1(const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DAbout1"));
    setWindowTitle(caption);
    setModal(true);
    Title = new QLabel(this);
    Title->setObjectName(QStringLiteral("Title"));
    Title->setAlignment(Qt::AlignCenter);
    QFont big = Title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    Title->setFont(big);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelNotice = new QLabel(this);
    LabelNotice->setObjectName(QStringLiteral("LabelNotice"));
    LabelNotice->setWordWrap(true);
    LabelNotice->setStyleSheet(QStringLiteral("color: lime;"));
    LabelName = new QLabel(QStringLiteral("VEL"), this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    LabelName->setAlignment(Qt::AlignCenter);
    LabelName->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events are caught in eventFilter.
    LabelName->installEventFilter(this);
    Url3 = new QLineEdit(QString::fromLatin1(kSupport), this);
    Url3->setObjectName(QStringLiteral("Url3"));
    // Read-only still lets the user select and copy the address, which a disabled field would not.
    Url3->setReadOnly(true);
    Url3->setFrame(false);
    Url3->setCursor(Qt::PointingHandCursor);
    Url3->installEventFilter(this);
    LabelFolders = new QLabel(this);
    LabelFolders->setObjectName(QStringLiteral("LabelFolders"));
    LabelFolders->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The folders are read once, here; a dialog kept open or reused goes on showing the values
    // from its construction.
    LabelFolders->setText(
        QStringLiteral("Working folder: %1\nLog root: %2")
            .arg(QString::fromStdString(workFolder()), QString::fromStdString(logRoot())));

    auto* v = new QVBoxLayout(this);
    v->addWidget(Title);
    v->addWidget(LabelVersion);
    v->addWidget(LabelNotice);
    v->addWidget(LabelName);
    v->addWidget(Url3);
    v->addWidget(LabelFolders);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = addButton(row, this, "OK");
    ok->setObjectName(QStringLiteral("OKButton"));
    // Needed because addButton turned auto-default off; this is what lets Enter close the box.
    ok->setDefault(true);
    v->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TDAbout1::setTexts(const QString& title, const QString& version, const QString& notice) {
    Title->setText(title);
    LabelVersion->setText(version);
    LabelNotice->setText(notice);
}

// Acts on the release of any mouse button over either widget. The event is passed on afterwards,
// so the line edit still finishes its own text selection.
bool TDAbout1::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == LabelName || watched == Url3) && event->type() == QEvent::MouseButtonRelease)
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebPage)));
    return QDialog::eventFilter(watched, event);
}

// ---- Base64 console ---------------------------------------------------------

TBase64Console::TBase64Console(QWidget* parent) : QDialog(parent), terminal_(&device_) {
    setObjectName(QStringLiteral("Base64Console"));
    setWindowTitle(QStringLiteral("Base64 Console"));
    resize(720, 420);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::Monospace);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(courier);
    binding_ = new QtMemo(Memo1);
    Memo1->clear();
    // Must come before the greeting at the end of the constructor, which is written through
    // device_ and needs the memo behind it.
    Attach(terminal_, binding_, device_);
    auto* label = new QLabel(QStringLiteral("Enter base64 test string"), this);
    Base64 = new QLineEdit(QString::fromLatin1(kInitialText), this);
    Base64->setObjectName(QStringLiteral("Base64"));
    Base64->setFont(courier);
    label->setBuddy(Base64);
    // Lets the dialog see the field gain focus, which starts a decode.
    Base64->installEventFilter(this);

    auto* v = new QVBoxLayout(this);
    v->addWidget(Memo1, 1);
    v->addWidget(label);
    v->addWidget(Base64);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* decode = addButton(row, this, "Decode");
    decode->setObjectName(QStringLiteral("DecodeButton"));
    QPushButton* close = addButton(row, this, "Close");
    close->setObjectName(QStringLiteral("CloseButton"));
    v->addLayout(row);
    connect(decode, &QPushButton::clicked, this, [this] { decodeClick(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    device_.writeLine(dateTimeStamp(false));
    device_.writeLine("Welcome to the VEL base64 decode console");
    device_.writeLine("");
}

// The body runs before the members are destroyed and before QObject deletes the child widgets, so
// the device has already let go of the memo when that teardown starts.
TBase64Console::~TBase64Console() {
    device_.setMemo(nullptr);
}

// Shared by the Decode button and the focus filter. The memo is not cleared first, so each run
// writes its lines after the earlier ones.
void TBase64Console::decodeClick() {
    for (const std::string& line : base64ConsoleDecode(Base64->text().toStdString()))
        device_.writeLine(line);
}

bool TBase64Console::eventFilter(QObject* watched, QEvent* event) {
    // Focus also returns when the user switches back to this window, so that decodes the current
    // text again. The event still reaches the field, which needs it to show its cursor.
    if (watched == Base64 && event->type() == QEvent::FocusIn)
        decodeClick();
    return QDialog::eventFilter(watched, event);
}

// ---- Style dialog -----------------------------------------------------------

TStyleDialog::TStyleDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StyleDialog"));
    setWindowTitle(QStringLiteral("Custom Style"));
    setModal(true);
    QStringList names;
    // Rows keep the order of styleNames(), so a row number is also the index in that list.
    for (const std::string& n : styleNames())
        names << QString::fromStdString(n);
    VEL_DEBUG(true, "listSize=%lld", static_cast<long long>(names.size()));
    model_ = new QStringListModel(names, this);
    model_->setHeaderData(0, Qt::Horizontal, QStringLiteral(" Theme Style"));
    ListView1 = new QTableView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(model_);
    ListView1->horizontalHeader()->hide();
    ListView1->verticalHeader()->hide();
    ListView1->setColumnWidth(0, 200);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setShowGrid(false);
    // No button here is a default one, so Enter in the list is handled by the filter.
    ListView1->installEventFilter(this);
    LabelSelect1 = new QLabel(this);
    LabelSelect1->setObjectName(QStringLiteral("LabelSelect1"));
    LabelSelect1->installEventFilter(this);

    auto* v = new QVBoxLayout(this);
    v->addWidget(ListView1, 1);
    v->addWidget(LabelSelect1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = addButton(row, this, "OK");
    ok->setObjectName(QStringLiteral("OKButton"));
    QPushButton* cancel = addButton(row, this, "Cancel");
    cancel->setObjectName(QStringLiteral("CancelButton"));
    v->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] {
        VEL_DEBUG(true, "TStyleDialog OK Button Style=%s", current_.toUtf8().constData());
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // setModel gives the view a new selection model, so this connection has to be made after it.
    connect(ListView1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) { rowSelected(now.row()); });
    // The first click of the pair has already made the row current, so rowSelected has stored its
    // name by the time the dialog accepts.
    connect(ListView1, &QTableView::doubleClicked, this, &QDialog::accept);
    resize(260, 480);
}

void TStyleDialog::rowSelected(int row) {
    // An invalid index has row -1, as when the list loses its current row; the last choice is then
    // kept.
    if (row < 0 || row >= model_->rowCount())
        return;
    current_ = model_->index(row).data().toString();
    LabelSelect1->setText(current_);
}

int TStyleDialog::setData(const QString& name) {
    VEL_DEBUG(true, "setData=%s", name.toUtf8().constData());
    const int row = static_cast<int>(model_->stringList().indexOf(name));
    // indexOf gives -1 for an unknown name, and leaving here keeps the earlier choice, selection
    // and label. The third name in the list would give row 2.
    if (row < 0)
        return -1;
    // Set directly as well as through rowSelected: if the row is already current, the view sends
    // no change signal.
    current_ = name;
    ListView1->selectRow(row);
    ListView1->setCurrentIndex(model_->index(row));
    LabelSelect1->setText(current_);
    return row;
}

// Empty until a row has become current or setData has succeeded. Cancel does not undo a choice, so
// the caller must check the dialog's result before using the name.
QString TStyleDialog::getData() const {
    VEL_DEBUG(true, "getData=%s", current_.toUtf8().constData());
    return current_;
}

bool TStyleDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        // The KeyPress check above is what makes this cast valid. Key_Return is the main key and
        // Key_Enter the one on the keypad.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            // Returning true stops the event here, so the table does not handle the key as well.
            return true;
        }
    } else if (watched == LabelSelect1 && event->type() == QEvent::MouseButtonRelease) {
        VEL_DEBUG(true, "TStyleDialog OK Button Style=%s", current_.toUtf8().constData());
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vel::ui
