#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QPainter;
class QPaintEvent;
class QWidget;

// The pixels a widget's paint left in the window's backing store, kept with the pixels that
// lay beneath it and the state it was painted in. A window resized by a drag repaints every
// widget at every size (Qt's store keeps no pixels across sizes), though most of them, the
// sidebar's labels and badges above all, look the same: where a repaint of the whole widget
// finds the same pixels beneath and the same state, the kept pixels are put down instead of
// painting. What a paint leaves depends only on those, so the pixels are exactly the paint's.
class KeptPaint
{
public:
    // What a widget's look is painted from, beside what every widget's is (its size, its place
    // in the store, palette, font, style, direction, enabled, focus, hover, active window).
    class State
    {
    public:
        State &operator<<(quint64 value);
        State &operator<<(const QString &text);
        State &operator<<(const QColor &color);
        State &operator<<(double value);
        State &operator<<(bool value) { return *this << quint64(value); }
        State &operator<<(int value) { return *this << quint64(qint64(value)); }
        State &operator<<(uint value) { return *this << quint64(value); }
        const QByteArray &bytes() const { return m_bytes; }

    private:
        QByteArray m_bytes;
    };

    // Paints `widget` for `event` by `draw` on a painter made for it, or puts down the pixels
    // the last such paint left. Kept only for a widget of at most `maxPixels` painted whole
    // into a raster image of 1:1 pixels.
    void paint(QWidget &widget, QPaintEvent *event, const State &state, const std::function<void(QPainter &)> &draw);
    // The same in two steps, around a paint of the widget's own: begin() puts the kept pixels
    // down and returns true, or returns false, and end() after the paint keeps what it left.
    bool begin(QWidget &widget, QPaintEvent *event, const State &state);
    void end();
    void drop();

    // Keeps the paints of a widget whose class is not ours (Qt's labels, tool buttons and
    // frames), `state` adding what its look is painted from. The style must not animate it.
    static void keep(QWidget *widget, std::function<void(const QWidget &, State &)> state);
    // The same for a plain QLabel of text and a QFrame that only draws its frame (a line).
    static void keepLabel(QLabel *label);
    static void keepFrame(QFrame *frame);
    bool kept() const { return !m_after.isNull(); }
    // Paints that put kept pixels down, by this one and by all: for tests.
    int reused() const { return m_reused; }
    static int reusedByAll();

    static constexpr int maxPixels = 160 * 1024;

private:
    QByteArray m_state;
    QImage *m_image = nullptr; // painted into between begin() and end()
    QRect m_rect;
    QByteArray m_pendingState;
    QImage m_beneath;
    QImage m_after;
    int m_reused = 0;
};
