#pragma once

// What the resize storm times in every delivery the event loop makes: each widget's paint (by
// class, so a stall says whether the sidebar, the toolbar or only the terminal was painted),
// the window's resize (the layout, the terminal's reflow in it), the terminal's resize, and the
// window's updates, exposes and resizes from the window system (where Qt resizes its backing
// store, syncs with the window system, paints and flushes). With the backing store timed
// apart, an update resizes the store itself first (as Qt would, then repaints everything as Qt
// does after a resize), so its cost is told apart from the flush.

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <vector>

#include <time.h>

namespace StormTiming {

// CPU time of this thread: what a turn costs, apart from the time a loaded machine lets it wait.
inline qint64 cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Span
{
    qint64 from = 0;
    qint64 to = 0;
    qint64 cpu = 0;
    const char *what = nullptr; // the painted widget's class
    bool terminal = false;      // the terminal's own paint
    qint64 length() const { return to - from; }
};

class StormApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // The window the storm resizes and the terminal in it; the clock spans are taken on.
    QWidget *window = nullptr;
    QWidget *terminal = nullptr;
    const QElapsedTimer *clock = nullptr;
    bool timeBackingStore = false;

    std::vector<Span> paints;
    std::vector<Span> windowResizes;
    std::vector<Span> terminalResizes;
    std::vector<Span> updates;
    std::vector<Span> storeResizes;

    void clear()
    {
        paints.clear();
        windowResizes.clear();
        terminalResizes.clear();
        updates.clear();
        storeResizes.clear();
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!clock || !window)
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        std::vector<Span> *into = nullptr;
        const char *what = nullptr;
        if (type == QEvent::Paint && receiver->isWidgetType()) {
            into = &paints;
            what = receiver->metaObject()->className();
        } else if (type == QEvent::Resize && receiver == window) {
            into = &windowResizes;
        } else if (type == QEvent::Resize && receiver == terminal) {
            into = &terminalResizes;
        } else if ((type == QEvent::UpdateRequest || type == QEvent::Expose
                    || (type == QEvent::Resize && receiver == window->windowHandle()))
                   && (receiver == window || receiver == window->windowHandle()) && !inUpdate) {
            // A resize from the window system reaches the widget inside the window's own (and,
            // under a window manager that paces resizes, the paint and flush come in it too).
            into = &updates;
        }
        if (!into)
            return QApplication::notify(receiver, event);
        const bool update = into == &updates;
        if (update) {
            inUpdate = true;
            if (timeBackingStore && type != QEvent::Resize)
                resizeBackingStore();
        }
        Span span;
        span.what = what;
        span.terminal = receiver == terminal;
        span.from = clock->nsecsElapsed();
        const qint64 cpu = cpuNow();
        const bool result = QApplication::notify(receiver, event);
        span.cpu = cpuNow() - cpu;
        span.to = clock->nsecsElapsed();
        into->push_back(span);
        if (update)
            inUpdate = false;
        return result;
    }

private:
    // What Qt does first in an update after a resize, timed on its own: the store takes the
    // window's size (under xcb: a new image, perhaps a new shared-memory segment, round trips)
    // and everything is painted again.
    void resizeBackingStore()
    {
        QBackingStore *store = window->backingStore();
        if (!store || store->size() == window->size())
            return;
        Span span;
        span.from = clock->nsecsElapsed();
        const qint64 cpu = cpuNow();
        store->resize(window->size());
        span.cpu = cpuNow() - cpu;
        span.to = clock->nsecsElapsed();
        storeResizes.push_back(span);
        window->update();
    }

    bool inUpdate = false;
};

} // namespace StormTiming
