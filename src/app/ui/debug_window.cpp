/*
 * Shows the process-wide debug stream in a text window. Text written to debugTerminal passes
 * through debugDevice to the binding, which feeds the memo. The constructor makes that link and
 * the destructor cuts it, while show and hide events switch debug output on and off.
 */
#include "app/ui/debug_window.h"

#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include "base/debug.h"
#include "base/text_device.h"
#include "app/ui/memo_binding.h"

namespace vel::ui {
namespace {
QFont memoFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The first family found wins; the system's fixed font stands in when
    // none of the named ones is installed.
    font.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono"), font.family()});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}
} // namespace

// Qt::Window makes this a separate top-level window even when it has a parent.
TDebug::TDebug(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Debug"));
    setWindowTitle(QStringLiteral("Debug"));
    resize(640, 420);

    debug_memo = new QPlainTextEdit(this);
    debug_memo->setObjectName(QStringLiteral("debug_memo"));
    debug_memo->setFont(memoFont());
    closeButton = new QPushButton(QStringLiteral("&Close"), this);
    closeButton->setObjectName(QStringLiteral("Button_close"));
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    clearButton->setObjectName(QStringLiteral("Button_clear"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clearButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(debug_memo, 1);
    layout->addLayout(buttons);

    connect(closeButton, &QPushButton::clicked, this, &TDebug::CloseClick);
    connect(clearButton, &QPushButton::clicked, this, &TDebug::ClearClick);
    // A plain QWidget does not handle Escape the way QDialog does, so the key needs its own
    // shortcut.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &TDebug::CloseClick);

    binding_ = new QtMemo(debug_memo);
    binding_->clear();
    // The binding must be attached before the heading below is written, because that text reaches
    // the memo through the stream.
    Attach(debugTerminal(), binding_, debugDevice());
    setDebugSink(&debugDevice());
    debugTerminal() << "VEL Info" << std::endl << std::endl;
}

// The memo is a child widget, deleted by the base class destructor after this body has run.
TDebug::~TDebug() {
    // Detach before the memo goes, so no thread reaches it afterwards.
    Attach(debugTerminal(), nullptr, debugDevice());
}

// Spontaneous events come from the window system, for example when the user restores a minimised
// window. They are ignored here and in hideEvent, so minimising leaves debug output running.
void TDebug::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        setDebugOutput(true);
}

void TDebug::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        setDebugOutput(false);
}

// Hiding triggers hideEvent, which turns the output off. The memo keeps its text for the next
// show.
void TDebug::CloseClick() {
    hide();
}

void TDebug::ClearClick() {
    binding_->clear();
}

} // namespace vel::ui
