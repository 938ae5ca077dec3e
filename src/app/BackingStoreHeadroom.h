#pragma once

#include <QObject>

class QWidget;

// Keeps a window's backing store from being made anew at every size while its edge is
// dragged. Under xcb Qt keeps the shared-memory image of a window only while the window
// needs between half of it and all of it, and takes a fresh one otherwise: growing by a few
// pixels at a time, every step took a new segment, and the repaint then wrote the whole window
// into fresh pages (faults, the kernel clearing them) while the X server attached the new one.
// When a growing window is about to take a new image anyway, the store is first sized with
// room to spare (about twice the window's area, never more than Qt itself keeps after a
// shrink), so the sizes that follow fit in it; a shrinking one keeps what it has down to half. Nothing else changes: Qt sizes the store back to the window and
// repaints all of it, as after any resize.
class BackingStoreHeadroom : public QObject
{
public:
    // Watches `window` (a top-level widget); owned by it.
    explicit BackingStoreHeadroom(QWidget &window);

    // How much more than the window's area a new image is given; below 2, where Qt would
    // give it up again at once.
    static constexpr double spare = 1.9;
    // The pixels of the image last sized here (or found), 0 while unknown.
    qint64 reservedPixels() const { return m_reserved; }

    // Whether an image of `reserved` pixels is kept for a window of `needed` pixels.
    static bool keeps(qint64 reserved, qint64 needed) { return needed <= reserved && 2 * needed > reserved; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowResized();

    QWidget &m_window;
    qint64 m_reserved = 0;
};
