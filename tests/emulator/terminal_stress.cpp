// A terminal view fed by a real child that writes random terminal output as fast as it can,
// while this thread paints, resizes, selects, scrolls, pastes and types at random: the
// reader thread and the GUI thread at each other for as long as asked. Built with
// VELMORA_SANITIZE=thread it is the data-race run; with address, the memory one.
//   terminal_stress [SECONDS] [SEED]
// It runs itself as the child: terminal_stress --write SEED.
#include "LocalProcessTerminalView.h"
#include "random_output.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QWheelEvent>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

int writeForever(quint32 seed)
{
    QRandomGenerator rng(seed);
    char sink[4096];
    QByteArray out;
    for (;;) {
        out.clear();
        appendRandomOutput(rng, out, 8192);
        const char *p = out.constData();
        qsizetype left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(1, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0; // the terminal went away
            p += n;
            left -= n;
        }
        // Input is read and dropped, so typing never fills the terminal (stdin shares its
        // file with stdout, which must stay blocking).
        pollfd in = {0, POLLIN, 0};
        while (::poll(&in, 1, 0) > 0 && (in.revents & POLLIN) && ::read(0, sink, sizeof sink) > 0) {
        }
    }
}

QPoint randomPoint(QRandomGenerator &rng, const QWidget &w)
{
    return QPoint(int(rng.bounded(quint32(qMax(1, w.width())))), int(rng.bounded(quint32(qMax(1, w.height())))));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0)
        return writeForever(quint32(std::strtoul(argv[2], nullptr, 10)));

    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int seconds = args.size() > 1 ? args.at(1).toInt() : 10;
    const quint32 seed = args.size() > 2 ? args.at(2).toUInt() : 1;
    QRandomGenerator rng(seed);

    LocalProcessTerminalView view;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(10);
    view.setTerminalFont(font);
    view.resize(view.sizeForGrid(80, 24));
    view.show();
    int restarts = 0;
    auto start = [&] {
        view.startProcess(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--write"), QString::number(seed + quint32(restarts))},
                          LocalProcessTerminalView::defaultEnvironment());
        ++restarts;
    };
    start();

    QElapsedTimer clock;
    clock.start();
    qint64 actions = 0;
    const Qt::Key keys[] = {Qt::Key_A, Qt::Key_Z, Qt::Key_Return, Qt::Key_Up, Qt::Key_Left, Qt::Key_F5,
                            Qt::Key_Tab, Qt::Key_Backspace, Qt::Key_PageUp, Qt::Key_Home};
    while (clock.elapsed() < qint64(seconds) * 1000) {
        switch (rng.bounded(12)) {
        case 0: // resize: the screen reflows under the lock while output streams in
            view.resize(view.sizeForGrid(int(1 + rng.bounded(150)), int(1 + rng.bounded(60))));
            break;
        case 1: // paint now, from the frame
            (void)view.grab();
            break;
        case 2: { // drag a selection
            QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, randomPoint(rng, view));
            QTest::mouseMove(&view, randomPoint(rng, view));
            QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, randomPoint(rng, view));
            break;
        }
        case 3:
            QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, randomPoint(rng, view));
            break;
        case 4:
            QTest::keyClick(&view, keys[rng.bounded(quint32(std::size(keys)))],
                            rng.bounded(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        case 5:
            view.selectAll();
            (void)view.selectedText();
            break;
        case 6:
            view.setScrollOffset(int(rng.bounded(200)));
            break;
        case 7: { // the wheel through the scroll-back
            const QPoint at = randomPoint(rng, view);
            QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, rng.bounded(2) ? 120 : -120), Qt::NoButton,
                              Qt::ShiftModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&view, &wheel);
            break;
        }
        case 8:
            view.pasteText(QStringLiteral("pasted text\nover two lines"));
            break;
        case 9:
            if (rng.bounded(2))
                view.setFocus();
            else
                view.clearFocus();
            break;
        case 10: // what the status monitor does: read a few rows under the lock
            if (const TerminalScreenLock screen = view.lockedScreen(); screen->rows() > 0)
                (void)screen->characterAt(0, screen->rows() - 1);
            break;
        default:
            QTest::mouseMove(&view, randomPoint(rng, view));
            break;
        }
        ++actions;
        QCoreApplication::processEvents();
        if (!view.isProcessRunning())
            start();
    }
    std::printf("%lld actions in %d s, %d children\n", static_cast<long long>(actions), seconds, restarts);
    return 0;
}
