// Entry point of VEL (options in app/command_line.h). The command line is
// read first: --help, --version and a refused line end the program before
// anything is created or written. With --headless, or without a display, VEL
// runs without windows.
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <exception>
#include <iostream>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/ui/main_window.h"
#include "app/vel_core.h"
#include "base/logfiles.h"
#include "platform/dpi.h"
#include "platform/paths.h"
#include "platform/term_signals.h"

namespace {

void exceptionBoxes(const QString& what) {
    QMessageBox::critical(nullptr, QStringLiteral("ERROR"), QStringLiteral("Got an exception 1"));
    QMessageBox::critical(nullptr, QString(), what);
    QMessageBox::critical(nullptr, QStringLiteral("ERROR"), QStringLiteral("Got an exception 2"));
}

int runWindow(int argc, char** argv, const vel::CommandLine& commandLine) {
    // Qt takes its scaling only from the environment, before it starts.
    vel::platform::applyDpiAwareness(
        vel::storedDpiAwareness(vel::platform::joinPath(vel::workFolder(), "VEL.INI")));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vezuvide Vivadur"));
    // Closing the main window ends the program even while the debug or
    // report window is open.
    QApplication::setQuitOnLastWindowClosed(false);
    vel::platform::TermSignals termSignals;
    try {
        vel::ui::TVEL2 window;
        QSocketNotifier notifier(termSignals.fd(), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
            termSignals.received();
            window.closeWithoutQuestion();
        });
        const int started = window.initialise(commandLine);
        if (started == 0) {
            window.show();
            if (!commandLine.screenshot.empty()) {
                QTimer::singleShot(commandLine.screenshotAfter * 1000, &window, [&] {
                    if (!window.grab().save(QString::fromStdString(commandLine.screenshot)))
                        std::cerr << "vel: cannot write " << commandLine.screenshot << std::endl;
                    window.closeWithoutQuestion();
                });
            }
            QApplication::exec();
        }
        window.shutdown();
        if (started != 0)
            return 1;
    } catch (const std::exception& e) {
        exceptionBoxes(QString::fromUtf8(e.what()));
        return 1;
    } catch (...) {
        exceptionBoxes(QStringLiteral("Unknown exception"));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    vel::CommandLine commandLine;
    if (const auto code = vel::startCommandLine(argc, argv, "vel", commandLine))
        return *code;
    if (commandLine.headless || !vel::displayAvailable())
        return vel::headlessMain(commandLine, "vel");
    return runWindow(argc, argv, commandLine);
}
