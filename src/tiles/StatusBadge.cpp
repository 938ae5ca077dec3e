/*
 * Paints a status as a disc with a symbol and runs its motion. setStatus restarts the animation or
 * the spinner timer that fits the status; these change the angle, scale or step, and each change
 * asks for a repaint. paintEvent hands KeptPaint the values the picture depends on together with
 * the drawing itself. Visibility gates the motion: hiding pauses it, showing takes it up again.
 */
#include "StatusBadge.h"

#include "Palette.h"
#include "Symbols.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QtMath>

namespace {

struct Look
{
    Symbols::Symbol symbol;
    qreal pointScale; // symbol point size as a share of the badge size
    QFont::Weight weight;
};

Look lookOf(SessionStatus status)
{
    switch (status) {
    case SessionStatus::Starting:
        return {Symbols::Symbol::Hourglass, 0.62, QFont::DemiBold};
    case SessionStatus::Idle:
        return {Symbols::Symbol::PauseFill, 0.5, QFont::Bold};
    case SessionStatus::AwaitingInput:
        return {Symbols::Symbol::HandRaisedFill, 0.55, QFont::DemiBold};
    case SessionStatus::Terminated:
        return {Symbols::Symbol::XMark, 0.55, QFont::Bold};
    case SessionStatus::Working:
        break;
    }
    // paintEvent draws the spinner for Working and returns before it asks for a look; the zero
    // scale here would give an empty box.
    return {Symbols::Symbol::Hourglass, 0, QFont::Normal};
}

// A glyph set at a point size fills about this much more than its size with its box,
// the way a symbol font's em box is larger than its ink.
constexpr qreal glyphBoxPerPoint = 1.15;
// The spinner's own diameter before it is scaled to the badge.
constexpr qreal spinnerNaturalSize = 16.0;
// A badge of 18 shows the spinner at its natural 16; a badge of 9 gets 16 * (9 / 18) = 8.
constexpr qreal spinnerDesignBadge = 18.0;

} // namespace

StatusBadge::StatusBadge(SessionStatus status, qreal size, QWidget *parent)
    : QWidget(parent), m_status(status), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setToolTip(SessionStatuses::displayName(m_status));
    // The badge is not visible yet, so an animation is left paused here and showEvent sets it
    // going.
    restartAnimations();
}

StatusBadge::~StatusBadge() = default;

void StatusBadge::setStatus(SessionStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    setToolTip(SessionStatuses::displayName(m_status));
    restartAnimations();
    update();
}

void StatusBadge::setSurface(const QColor &surface, const QColor &backing, const QColor &ring)
{
    if (surface == m_surface && backing == m_backing && ring == m_ring)
        return;
    m_surface = surface;
    m_backing = backing;
    m_ring = ring;
    update();
}

QColor StatusBadge::discColor() const
{
    QColor faint = tint(m_status, isDark(palette()));
    faint.setAlphaF(0.18);
    // A backing hides the surface, so it is what the disc lies on when there is one. With neither
    // known, the tint comes back with its 18% alpha.
    const QColor under = m_backing.isValid() ? m_backing : m_surface;
    return under.isValid() ? Palette::over(faint, under) : faint;
}

QColor StatusBadge::symbolColor() const
{
    const QColor colour = tint(m_status, isDark(palette()));
    // With nothing known beneath, there is no colour to measure contrast against.
    if (!m_backing.isValid() && !m_surface.isValid())
        return colour;
    return Palette::withContrast(colour, discColor(), 3.0);
}

void StatusBadge::setBadgeSize(qreal size)
{
    m_size = size;
    setFixedSize(sizeHint());
    // Needed besides the resize: 15.2 and 15.6 both round up to a side of 16, so the widget may
    // keep its size while the drawing changes.
    update();
}

void StatusBadge::setHourglassRotation(qreal degrees)
{
    m_hourglassRotation = degrees;
    update();
}

void StatusBadge::setPulseScale(qreal scale)
{
    m_pulseScale = scale;
    update();
}

bool StatusBadge::isSpinning() const
{
    return m_spinner && m_spinner->isActive();
}

QColor StatusBadge::tint(SessionStatus status, bool dark)
{
    switch (status) {
    case SessionStatus::Starting:      return Palette::color(Palette::Named::Gray, dark);
    case SessionStatus::Working:       return Palette::color(Palette::Named::Blue, dark);
    case SessionStatus::Idle:          return Palette::color(Palette::Named::Green, dark);
    case SessionStatus::AwaitingInput: return Palette::color(Palette::Named::Orange, dark);
    case SessionStatus::Terminated:    return Palette::color(Palette::Named::Red, dark);
    }
    return {};
}

bool StatusBadge::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QSize StatusBadge::sizeHint() const
{
    // Rounded up so that a fractional size is not cut off: 16.5 gives a side of 17.
    const int side = qCeil(m_size);
    return {side, side};
}

QAbstractAnimation *StatusBadge::makeRocking(const QByteArray &property, qreal rest, qreal far,
                                             int halfMs)
{
    // There and back, each way eased, for ever: a reversing repeat.
    auto *group = new QSequentialAnimationGroup(this);
    auto *out = new QPropertyAnimation(this, property, group);
    out->setStartValue(rest);
    out->setEndValue(far);
    out->setDuration(halfMs);
    out->setEasingCurve(QEasingCurve::InOutQuad);
    auto *back = new QPropertyAnimation(this, property, group);
    back->setStartValue(far);
    back->setEndValue(rest);
    back->setDuration(halfMs);
    back->setEasingCurve(QEasingCurve::InOutQuad);
    group->addAnimation(out);
    group->addAnimation(back);
    // One loop is both halves: 2 * 1600 = 3200 ms for the hourglass, 2 * 700 = 1400 ms for the
    // hand.
    group->setLoopCount(-1);
    return group;
}

void StatusBadge::stopAnimations()
{
    if (m_animation) {
        m_animation->stop();
        // Deletion waits for the event loop, so the object outlives a call made from one of its
        // own frames; the pointer is cleared at once, so animation() never returns one about to
        // go.
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    // Unlike the animation, the timer is kept for the next Working status.
    if (m_spinner)
        m_spinner->stop();
}

void StatusBadge::restartAnimations()
{
    // Every entry into a status starts from the rest values.
    stopAnimations();
    // Set directly, not through the setters, which would each ask for a repaint; setStatus asks
    // once at its end.
    m_hourglassRotation = 0;
    m_pulseScale = 1.0;
    m_spinnerStep = 0;

    switch (m_status) {
    case SessionStatus::Starting:
        m_animation = makeRocking("hourglassRotation", 0, hourglassTurn, hourglassHalfPeriodMs);
        break;
    case SessionStatus::AwaitingInput:
        m_animation = makeRocking("pulseScale", 1.0, pulseMaxScale, pulseHalfPeriodMs);
        break;
    case SessionStatus::Working:
        // Made on the first Working status only, so the timeout is connected once and each tick
        // advances one step.
        if (!m_spinner) {
            m_spinner = new QTimer(this);
            m_spinner->setInterval(spinnerStepMs);
            connect(m_spinner, &QTimer::timeout, this, [this] {
                m_spinnerStep = (m_spinnerStep + 1) % Symbols::spinnerSteps;
                update();
            });
        }
        break;
    case SessionStatus::Idle:
    case SessionStatus::Terminated:
        break;
    }

    // A badge out of sight costs nothing: its animation waits until it is shown.
    if (m_animation) {
        // Started even when out of sight, because a stopped animation cannot be paused and
        // showEvent resumes only a paused one.
        m_animation->start();
        if (!isVisible())
            m_animation->pause();
    }
    // The timer exists here, as the Working case above has made it.
    if (m_status == SessionStatus::Working && isVisible())
        m_spinner->start();
}

void StatusBadge::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show and hide events can also come from restoring or minimising the window, so the state is
    // checked, not assumed.
    if (m_animation && m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
    if (m_status == SessionStatus::Working && m_spinner && !m_spinner->isActive())
        m_spinner->start();
}

void StatusBadge::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_animation && m_animation->state() == QAbstractAnimation::Running)
        m_animation->pause();
    // The step is kept, so the spinner goes on from where it stopped.
    if (m_spinner)
        m_spinner->stop();
}

void StatusBadge::paintEvent(QPaintEvent *event)
{
    KeptPaint::State state;
    // symbolColor() brings in the palette's light or dark shade, which no field holds. Anything
    // new that the drawing reads belongs in this list too.
    state << int(m_status) << m_size << m_hourglassRotation << m_pulseScale << m_spinnerStep << m_surface << m_backing
          << m_ring << symbolColor();
    m_kept.paint(*this, event, state, [this](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = symbolColor();
        const QRectF box(0, 0, m_size, m_size);
        const QPointF centre = box.center();

        p.setPen(Qt::NoPen);
        if (m_backing.isValid()) {
            p.setBrush(m_backing);
            p.drawEllipse(box);
        }
        // Must match the tint and the 0.18 in discColor(), or the symbol's contrast is worked out
        // against a colour that is not painted.
        QColor faint = tint(m_status, isDark(palette()));
        faint.setAlphaF(0.18);
        p.setBrush(faint);
        p.drawEllipse(box);
        if (m_backing.isValid() && m_ring.isValid()) {
            p.setPen(QPen(m_ring, 1.2));
            p.setBrush(Qt::NoBrush);
            // Inset by half the 1.2 pen, so the ring's outer edge meets the disc's edge.
            p.drawEllipse(box.adjusted(0.6, 0.6, -0.6, -0.6));
            p.setPen(Qt::NoPen);
        }

        if (m_status == SessionStatus::Working) {
            const qreal d = spinnerNaturalSize * (m_size / spinnerDesignBadge);
            Symbols::drawSpinner(p, QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d), colour,
                                 m_spinnerStep);
            return;
        }

        const Look look = lookOf(m_status);
        // For a badge of 16 awaiting input: 16 * 0.55 * 1.15 = 10.12, and about 11.9 at the top of
        // the pulse, still under 16.
        const qreal side = m_size * look.pointScale * glyphBoxPerPoint;
        // With the origin at the centre, the turn and the pulse work about the symbol's middle.
        p.translate(centre);
        if (m_status == SessionStatus::Starting)
            p.rotate(m_hourglassRotation);
        else if (m_status == SessionStatus::AwaitingInput)
            p.scale(m_pulseScale, m_pulseScale);
        Symbols::draw(p, look.symbol, QRectF(-side / 2, -side / 2, side, side), colour, look.weight);
    });
}
