/*
 * Displays report text in a reusable window and lets the user copy or save it. showReport sends
 * the text through the global report stream, whose device is attached to the binding that fills
 * Memo1. Copying and saving read the memo back, so they flush the binding first to include lines
 * still queued. The questions and error messages go through virtual methods, which keeps the
 * button handlers free of direct dialog calls.
 */
#include "app/ui/info_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTextBlock>
#include <QVBoxLayout>
#include <ostream>

#include "base/text_device.h"
#include "app/ui/memo_binding.h"
#include "inverter/reports.h"

namespace vel::ui {
namespace {

// The save dialog's file types double as the choice of encoding.
struct EncodingFilter {
    TInfoDialog::Encoding encoding;
    const char* filter;
};
// chooseSaveFile finds the encoding by comparing the whole filter text, so each text must be
// unique. The file patterns are identical and cannot tell the entries apart.
constexpr EncodingFilter kFilters[] = {
    {TInfoDialog::Encoding::Utf8, "Text, UTF-8 (*.log *.txt)"},
    {TInfoDialog::Encoding::Utf16LE, "Text, UTF-16LE (*.log *.txt)"},
    {TInfoDialog::Encoding::Latin1, "Text, Latin-1 (*.log *.txt)"},
};

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TInfoDialog::TInfoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("InfoDialog"));
    setWindowTitle(QStringLiteral("VEL Info"));
    setModal(false);
    resize(820, 520);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    Memo1->setFont(font);
    okButton = makeButton(QStringLiteral("OK"), QStringLiteral("OKButton"), this);
    cancelButton = makeButton(QStringLiteral("Cancel"), QStringLiteral("CancelButton"), this);
    copyButton =
        makeButton(QStringLiteral("Copy to clipboard"), QStringLiteral("CopyButton"), this);
    saveButton = makeButton(QStringLiteral("Save as file"), QStringLiteral("SaveButton"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);

    // Both buttons only hide the window, so the memo and its stream link survive for the next
    // report.
    connect(okButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(copyButton, &QPushButton::clicked, this, &TInfoDialog::CopyClick);
    connect(saveButton, &QPushButton::clicked, this, &TInfoDialog::SaveClick);

    binding_ = new QtMemo(Memo1);
    binding_->clear();
    Attach(reportTerminal(), binding_, reportDevice()); // read-only, both scroll bars
    reportTerminal() << "VEL Info" << std::endl << std::endl;
}

TInfoDialog::~TInfoDialog() {
    // Detach before the memo goes, so no later report line reaches it.
    Attach(reportTerminal(), nullptr, reportDevice());
}

// The copy is kept before the window is touched, and only for reports that ask for it.
void TInfoDialog::showReport(const ReportText& report) {
    if (report.keepCopy)
        keepReportCopy(report.text);
    showReport(QString::fromStdString(report.caption), report.text);
}

// Clearing first removes the previous report, and the flush pushes out a last line that has no
// newline.
void TInfoDialog::showReport(const QString& caption, const std::string& text) {
    binding_->clear();
    reportTerminal() << text << std::flush;
    setWindowTitle(caption);
    show();
    raise();
}

// Walks the document's text blocks, whose text carries no line ending. Even an empty document has
// one block, so the list then holds a single empty string.
QStringList TInfoDialog::memoLines() {
    binding_->flushAll();
    QStringList lines;
    for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

void TInfoDialog::CopyClick() {
    // Answering No or Cancel, or closing the question, leaves the clipboard alone.
    if (askCopy() != QMessageBox::Yes)
        return;
    binding_->flushAll();
    // copy() takes only the selected text, so everything is selected first; the selection stays
    // visible afterwards.
    Memo1->selectAll();
    Memo1->copy();
}

// A cancelled choice or an empty path ends quietly, while an existing file is reported and left
// untouched.
void TInfoDialog::SaveClick() {
    const std::optional<SaveChoice> choice = chooseSaveFile();
    if (!choice || choice->path.isEmpty())
        return;
    if (QFileInfo::exists(choice->path)) {
        showError(QStringLiteral("File already exists"));
        return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no partial file under the chosen name. The conditions run left to right, and failure
    // to open, write or commit gives the same message.
    QSaveFile file(choice->path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(encodeLines(memoLines(), choice->encoding)) < 0 || !file.commit())
        showError(QStringLiteral("Cannot write ") + choice->path);
}

// The lines "A" and "B" become six characters, A CR LF B CR LF. That is 6 bytes in UTF-8 or
// Latin-1 and 14 in UTF-16LE: 2 for the byte-order mark and 12 for the text.
QByteArray TInfoDialog::encodeLines(const QStringList& lines, Encoding encoding) {
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    switch (encoding) {
    case Encoding::Utf16LE: {
        // The encoder writes no byte-order mark unless this flag asks for one.
        QStringEncoder enc(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        return enc.encode(text);
    }
    case Encoding::Latin1:
        return text.toLatin1();
    case Encoding::Utf8:
        break;
    }
    return text.toUtf8();
}

// Yes is the default button, so pressing Enter confirms the copy.
QMessageBox::StandardButton TInfoDialog::askCopy() {
    return QMessageBox::question(this, QStringLiteral("  Please Confirm"),
                                 QStringLiteral(" Do you want to copy this to the clipboard?"),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                 QMessageBox::Yes);
}

// Returns nothing when the dialog is cancelled or yields no file.
std::optional<TInfoDialog::SaveChoice> TInfoDialog::chooseSaveFile() {
    QFileDialog dialog(this, QStringLiteral("Save as file"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // An existing file is refused after the choice, not offered for overwrite.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const EncodingFilter& f : kFilters)
        filters << QString::fromLatin1(f.filter);
    dialog.setNameFilters(filters);
    dialog.selectFile(QStringLiteral("VEL-Report.log"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    SaveChoice choice;
    choice.path = dialog.selectedFiles().first();
    const QString filter = dialog.selectedNameFilter();
    // If no filter text matches, the encoding keeps its UTF-8 default from SaveChoice.
    for (const EncodingFilter& f : kFilters)
        if (filter == QLatin1String(f.filter))
            choice.encoding = f.encoding;
    return choice;
}

void TInfoDialog::showError(const QString& text) {
    QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
}

} // namespace vel::ui
