#pragma once

#include <QImage>
#include <QToolBar>

// The main window's toolbar, painted from a kept row pattern. Fusion fills a main window's top
// toolbar with a vertical gradient and draws two lines along its foot, the same in every column,
// and draws those lines a pixel at a time, which Qt's raster engine hands to its thread pool
// in batches and waits for: 2-3 ms at every size while the window's edge is dragged. Its own
// picture (without its buttons) is made once for a height, palette and state, checked to be
// the same in every column, and repeated at any width; a style whose picture is not, or a
// painter that is not on a raster image of 1:1 pixels, gets QToolBar's own paint.
class MainToolBar : public QToolBar
{
public:
    using QToolBar::QToolBar;

    // Whether the last paints came from the kept pattern.
    bool paintsFromPattern() const { return !m_pattern.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the toolbar's own picture depends on.
    struct Look
    {
        qint64 palette = 0;
        int height = -1;
        QImage::Format format = QImage::Format_Invalid;
        const QStyle *style = nullptr;
        bool active = false;
        bool enabled = false;
        bool operator==(const Look &o) const
        {
            return palette == o.palette && height == o.height && format == o.format && style == o.style
                   && active == o.active && enabled == o.enabled;
        }
    };

    // QToolBar's own paint, over what the window fills beneath.
    void paintOwn(QPaintEvent *event);
    // Makes the pattern for the toolbar as it is now (left empty when its columns differ).
    void makePattern();
    void widenPattern(int width);

    Look m_look;
    QImage m_pattern; // rows of one colour each, at least as wide as the toolbar
    bool m_making = false;
};
