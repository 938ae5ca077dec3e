#pragma once

// A QApplication that times what the event loop delivers, to tell where a stall comes from:
// the longest deliveries (by receiver and event type), and per repaint of the window how long
// it took and how many terminals it painted. Deliveries are timed outermost (what they
// send on is inside them); repaints wherever they happen. Beside each long delivery, the
// thread's own CPU time in it (what it did) and how often it went off its core in it: asleep
// (waiting for the display server, say) or preempted (waiting for a core).

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <cstdio>
#include <vector>

namespace WindowBench {

class EventTimingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Delivery
    {
        qint64 ns;
        qint64 cpuNs;
        long slept;
        long preempted;
        QByteArray what;
    };

    void startTiming()
    {
        m_worst.clear();
        m_repaints.clear();
        m_repaintPanes.clear();
        m_resizes = 0;
        m_timing = true;
        m_clock.start();
    }
    void stopTiming() { m_timing = false; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_timing)
            return QApplication::notify(receiver, event);
        const bool outer = m_depth == 0;
        const bool repaint = event->type() == QEvent::UpdateRequest && receiver->isWidgetType()
                             && static_cast<QWidget *>(receiver)->isWindow();
        if (event->type() == QEvent::Paint && receiver->inherits("LocalProcessTerminalView"))
            ++m_panesPainted;
        if (event->type() == QEvent::Resize && receiver->inherits("LocalProcessTerminalView"))
            ++m_resizes;
        // Read before: the receiver may be gone when the delivery returns.
        QByteArray what;
        if (outer) {
            what = receiver->objectName().isEmpty() ? QByteArray(receiver->metaObject()->className())
                                                    : receiver->objectName().toLatin1();
            if (receiver->parent())
                what += QByteArray("<") + receiver->parent()->metaObject()->className();
            what += QByteArray(" ") + QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        }
        const int panesBefore = m_panesPainted;
        const qint64 start = m_clock.nsecsElapsed();
        const qint64 cpuStart = outer ? threadCpuNs() : 0;
        rusage usageStart {};
        if (outer)
            getrusage(RUSAGE_THREAD, &usageStart);
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 ns = m_clock.nsecsElapsed() - start;
        if (repaint) {
            m_repaints.push_back(ns);
            m_repaintPanes.push_back(m_panesPainted - panesBefore);
        }
        if (outer && (m_worst.size() < keep || ns > m_worst.back().ns))
        {
            rusage usage {};
            getrusage(RUSAGE_THREAD, &usage);
            remember({ns, threadCpuNs() - cpuStart, usage.ru_nvcsw - usageStart.ru_nvcsw,
                      usage.ru_nivcsw - usageStart.ru_nivcsw, what});
        }
        return result;
    }

    void report(const char *label) const
    {
        std::printf("%s: longest deliveries:", label);
        for (const Delivery &d : m_worst)
            std::printf(" %.1f ms (%.1f on the core, slept %ld, preempted %ld) %s;", d.ns / 1e6, d.cpuNs / 1e6,
                        d.slept, d.preempted, d.what.constData());
        std::printf("\n");
        if (m_repaints.empty())
            return;
        std::vector<qint64> sorted = m_repaints;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double q) { return sorted[size_t(q * double(sorted.size() - 1))] / 1e6; };
        int panes[10] = {};
        for (int n : m_repaintPanes)
            ++panes[std::min(n, 9)];
        std::printf("%s: %zu window repaints, median %.2f ms, p90 %.2f ms, p99 %.2f ms, worst %.1f ms; "
                    "terminals per repaint:", label, sorted.size(), at(0.5), at(0.9), at(0.99), sorted.back() / 1e6);
        for (int n = 0; n < 10; ++n)
            if (panes[n])
                std::printf(" %d:%d", n, panes[n]);
        std::printf("; terminals resized %d times\n", m_resizes);
    }

private:
    static constexpr size_t keep = 6;

    static qint64 threadCpuNs()
    {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    void remember(const Delivery &d)
    {
        m_worst.push_back(d);
        std::sort(m_worst.begin(), m_worst.end(), [](const Delivery &a, const Delivery &b) { return a.ns > b.ns; });
        if (m_worst.size() > keep)
            m_worst.pop_back();
    }

    bool m_timing = false;
    int m_depth = 0;
    int m_panesPainted = 0;
    int m_resizes = 0;
    QElapsedTimer m_clock;
    std::vector<Delivery> m_worst;
    std::vector<qint64> m_repaints;
    std::vector<int> m_repaintPanes;
};

} // namespace WindowBench
