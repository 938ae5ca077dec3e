// A small host for end-to-end tests of the session runtime: one window showing the terminal
// of each session given on the command line (pairs of directory and start command), wired
// to quit the way the application is. Prints "PID <n>" for every shell it starts.
#include "AppDelegate.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);

    // Declared first so it goes last: the registry takes the terminals out of it first.
    QWidget window;
    window.setWindowTitle(QStringLiteral("runtime-host"));
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);

    TerminalSessionRegistry registry;
    AppDelegate delegate;
    auto *quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Q")), &window);
    QObject::connect(quit, &QShortcut::activated, &application, &QCoreApplication::quit);
    auto *close = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")), &window);
    QObject::connect(close, &QShortcut::activated, &window, &QWidget::close);

    QList<TerminalSessionController *> controllers;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const Session session = Session::create(QStringLiteral("host"), SessionColor::Blue,
                                                args.at(i), args.at(i + 1));
        TerminalSessionController *controller = registry.controller(session);
        layout->addWidget(controller->terminalView());
        controllers.append(controller);
    }
    window.resize(1000, 600);
    window.show();
    delegate.setRegistry(&registry);
    for (TerminalSessionController *controller : controllers) {
        controller->setHasStarted(true);
        controller->start();
        std::printf("PID %lld\n", static_cast<long long>(controller->terminalView()->processId()));
    }
    std::fflush(stdout);
    if (!controllers.isEmpty()) {
        controllers.first()->terminalView()->setFocus();
        window.activateWindow();
    }
    return application.exec();
}
