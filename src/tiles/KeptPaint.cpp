/*
 * Saves a widget's repaint by copying back pixels it left earlier. begin() finds where the widget
 * lies in the raster image and compares the state bytes and the pixels there with those of the
 * last kept paint. On a match it copies the kept result in; otherwise it saves what lies beneath,
 * the widget paints, and end() stores the outcome. paint() wraps the pair round a draw function,
 * keep() round a widget's own paint through an event filter. Between the two calls a bare pointer
 * to the image is held, so end() must follow while that image still exists.
 */
#include "KeptPaint.h"

#include <QFrame>
#include <QLabel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstring>

KeptPaint::State &KeptPaint::State::operator<<(quint64 value)
{
    m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    return *this;
}

// The length goes in before the characters so that neighbouring strings cannot run together: "ab"
// then "c" gives other bytes than "a" then "bc".
KeptPaint::State &KeptPaint::State::operator<<(const QString &text)
{
    *this << quint64(text.size());
    m_bytes.append(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    return *this;
}

KeptPaint::State &KeptPaint::State::operator<<(const QColor &color)
{
    // What is painted depends only on the colour's value, not on the model it was given in.
    return *this << quint64(color.isValid()) << quint64(color.rgba64());
}

KeptPaint::State &KeptPaint::State::operator<<(double value)
{
    // Compared by bits, not by value: 0.0 and -0.0 count as different states, which costs a
    // repaint but never shows wrong pixels.
    quint64 bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return *this << bits;
}

void KeptPaint::drop()
{
    // begin() adds the geometry to every state, so a cleared one can match none and the next paint
    // is drawn in full. The count shared by all instances stays.
    m_state.clear();
    m_beneath = QImage();
    m_after = QImage();
    m_reused = 0;
}

namespace {
int reusedPaints = 0;
} // namespace

int KeptPaint::reusedByAll()
{
    return reusedPaints;
}

namespace {
// Where the widget lies in the image its painter paints into, or a null rect where pixels
// cannot be kept there: not a raster image, scaled, or not all of the widget to be painted.
QRect placeIn(QPainter &painter, const QWidget &widget, const QPaintEvent &event, QImage *&image)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return {};
    image = static_cast<QImage *>(engine->paintDevice());
    // A style sheet's look may come from any ancestor's sheet.
    if (widget.testAttribute(Qt::WA_StyleSheet))
        return {};
    // Both formats take four bytes a pixel, which the row copies and comparisons below rely on.
    if (image->devicePixelRatio() != 1.0
        || (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied))
        return {};
    const QTransform t = painter.deviceTransform();
    // Only a shift by whole pixels maps the widget onto image pixels one to one; an offset of 12.5
    // is refused.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return {};
    const QRect onImage = widget.rect().translated(int(t.dx()), int(t.dy()));
    // With part of the widget outside the event's region, the paint would not renew all of the
    // rectangle, and the kept pixels would mix two paints.
    if (!image->rect().contains(onImage) || !QRegion(widget.rect()).subtracted(event.region()).isEmpty())
        return {};
    const QRegion clip = engine->systemClip();
    // An empty system clip means no clipping, so only a clip that is set can cut the widget.
    if (!clip.isEmpty() && !QRegion(onImage).subtracted(clip).isEmpty())
        return {};
    return onImage;
}

void copyOut(const QImage &from, const QRect &rect, QImage &to)
{
    // The buffer is allocated anew only when size or format changes; repeated paints at one size
    // reuse it.
    if (to.size() != rect.size() || to.format() != from.format())
        to = QImage(rect.size(), from.format());
    const size_t bytes = size_t(rect.width()) * 4;
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(to.bits() + qsizetype(y) * to.bytesPerLine(), from.constScanLine(rect.top() + y) + rect.left() * 4, bytes);
}

bool sameAs(const QImage &image, const QRect &rect, const QImage &kept)
{
    // Before the first kept paint the image is null, so its size differs and nothing is compared.
    if (kept.size() != rect.size() || kept.format() != image.format())
        return false;
    const size_t bytes = size_t(rect.width()) * 4;
    for (int y = 0; y < rect.height(); ++y) {
        if (std::memcmp(kept.constScanLine(y), image.constScanLine(rect.top() + y) + rect.left() * 4, bytes) != 0)
            return false;
    }
    return true;
}
} // namespace

bool KeptPaint::begin(QWidget &widget, QPaintEvent *event, const State &state)
{
    // Cleared first, so that end() does nothing after a hit or a refusal.
    m_image = nullptr;
    // A painter only to learn where the widget is painted; the paint makes its own.
    QPainter painter(&widget);
    QImage *image = nullptr;
    // The limit is 163840 pixels: a widget of 400 by 400 (160000) may be kept, one of 410 by 400
    // (164000) is simply painted.
    const QRect onImage = widget.width() * widget.height() <= maxPixels ? placeIn(painter, widget, *event, image) : QRect();
    if (onImage.isNull())
        return false;
    State full = state;
    // The position counts too, so a moved widget is painted again. Palette and font go in as keys,
    // which change when either is replaced by a different one.
    full << quint64(onImage.x()) << quint64(onImage.y()) << quint64(onImage.width()) << quint64(onImage.height())
         << quint64(image->format()) << quint64(widget.palette().cacheKey()) << widget.font().key()
         << quint64(quintptr(widget.style())) << quint64(widget.layoutDirection()) << widget.isEnabled()
         << widget.hasFocus() << widget.underMouse() << widget.isActiveWindow();
    // The short state is compared first, so the pixels are read only when it matches.
    if (full.bytes() == m_state && sameAs(*image, onImage, m_beneath)) {
        // Written through constBits(): bits() could detach the image the engine paints into.
        uchar *bits = const_cast<uchar *>(image->constBits());
        const size_t bytes = size_t(onImage.width()) * 4;
        for (int y = 0; y < onImage.height(); ++y)
            std::memcpy(bits + qsizetype(onImage.top() + y) * image->bytesPerLine() + onImage.left() * 4,
                        m_after.constScanLine(y), bytes);
        ++m_reused;
        ++reusedPaints;
        return true;
    }
    // From here until end(), m_beneath belongs to the new paint while m_state and m_after are
    // still the previous one's; only end() makes the three agree again.
    copyOut(*image, onImage, m_beneath);
    m_image = image;
    m_rect = onImage;
    m_pendingState = full.bytes();
    return false;
}

void KeptPaint::end()
{
    if (!m_image)
        return;
    // The state is taken over together with the pixels it describes, so a later match in begin()
    // finds the right m_after.
    copyOut(*m_image, m_rect, m_after);
    m_state = m_pendingState;
    m_image = nullptr;
}

void KeptPaint::paint(QWidget &widget, QPaintEvent *event, const State &state, const std::function<void(QPainter &)> &draw)
{
    if (begin(widget, event, state))
        return;
    {
        // The inner scope ends the painter before end() reads the image.
        QPainter painter(&widget);
        draw(painter);
    }
    end();
}

namespace {
// Runs begin() and end() round the paint event of the widget it is a child of, and is deleted with
// that widget.
class KeptPaintFilter : public QObject
{
public:
    KeptPaintFilter(QWidget *widget, std::function<void(const QWidget &, KeptPaint::State &)> state)
        : QObject(widget), m_state(std::move(state))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // While m_inPaint is set, a paint event arriving from within the widget's own paint passes
        // through, so the outer begin() and end() stay paired.
        if (event->type() != QEvent::Paint || watched != parent() || m_inPaint)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        KeptPaint::State state;
        m_state(*widget, state);
        if (m_kept.begin(*widget, static_cast<QPaintEvent *>(event), state))
            return true;
        // The widget's own paint, then what it left is kept.
        m_inPaint = true;
        // Called directly, the event does not go through the filters again. The call is made
        // through QObject, where event() is public, and still reaches the widget's override.
        static_cast<QObject *>(widget)->event(event);
        m_inPaint = false;
        m_kept.end();
        return true;
    }

private:
    std::function<void(const QWidget &, KeptPaint::State &)> m_state;
    KeptPaint m_kept;
    bool m_inPaint = false;
};
} // namespace

void KeptPaint::keep(QWidget *widget, std::function<void(const QWidget &, State &)> state)
{
    widget->installEventFilter(new KeptPaintFilter(widget, std::move(state)));
}

namespace {
void addFrame(const QFrame &frame, KeptPaint::State &state)
{
    const QRect contents = frame.contentsRect();
    const QRect drawn = frame.frameRect();
    // The contents rectangle catches changed margins, which move what is drawn without resizing
    // the widget.
    state << frame.frameStyle() << frame.lineWidth() << frame.midLineWidth() << contents.x() << contents.y()
          << contents.width() << contents.height() << drawn.x() << drawn.y() << drawn.width() << drawn.height();
}
} // namespace

void KeptPaint::keepLabel(QLabel *label)
{
    keep(label, [](const QWidget &widget, State &state) {
        const auto &label = static_cast<const QLabel &>(widget);
        addFrame(label, state);
        // The pixmap is told by its cache key, not its pixels: an equal picture loaded anew counts
        // as a change and is painted.
        state << label.text() << int(label.textFormat()) << label.alignment().toInt() << label.indent()
              << label.margin() << label.wordWrap() << quint64(label.pixmap().cacheKey())
              << quint64(label.textInteractionFlags().toInt()) << label.hasSelectedText();
    });
}

void KeptPaint::keepFrame(QFrame *frame)
{
    // The cast holds because the filter passes on the very widget it was installed for, here a
    // QFrame.
    keep(frame, [](const QWidget &widget, State &state) { addFrame(static_cast<const QFrame &>(widget), state); });
}
