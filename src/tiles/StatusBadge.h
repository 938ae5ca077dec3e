#pragma once

#include "KeptPaint.h"

#include "SessionStatus.h"

#include <QColor>
#include <QWidget>

class QAbstractAnimation;
class QTimer;

// The small round icon of a session's activity: a faint disc in the status's tint with its
// symbol on top. Starting rocks its hourglass, awaiting input pulses its hand, working spins.
class StatusBadge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal hourglassRotation READ hourglassRotation WRITE setHourglassRotation)
    Q_PROPERTY(qreal pulseScale READ pulseScale WRITE setPulseScale)
public:
    explicit StatusBadge(SessionStatus status, qreal size = 16, QWidget *parent = nullptr);
    ~StatusBadge() override;

    SessionStatus status() const { return m_status; }
    // A different status restarts the animations from their rest values; the same one
    // changes nothing.
    void setStatus(SessionStatus status);

    // What the badge is drawn on, so its symbol can be shaded to stand out from it (3:1),
    // and, on a saturated fill, an opaque backing disc with a ring. Invalid colours: none.
    void setSurface(const QColor &surface, const QColor &backing = {}, const QColor &ring = {});
    // The symbol's colour as painted on the current surface.
    QColor symbolColor() const;
    // The colour directly behind the symbol: the faint disc over the backing or the surface.
    QColor discColor() const;

    qreal badgeSize() const { return m_size; }
    void setBadgeSize(qreal size);

    // Angle of the hourglass in degrees (0 at rest, 180 at the far end of the rocking).
    qreal hourglassRotation() const { return m_hourglassRotation; }
    void setHourglassRotation(qreal degrees);
    // Scale of the raised hand (1.0 at rest, 1.18 at the top of the pulse).
    qreal pulseScale() const { return m_pulseScale; }
    void setPulseScale(qreal scale);
    int spinnerStep() const { return m_spinnerStep; }

    // The repeating animation of the current status, or none for the still looks.
    QAbstractAnimation *animation() const { return m_animation; }
    bool isSpinning() const;

    // The standard named colour of each status, in its light or dark shade.
    static QColor tint(SessionStatus status, bool dark);
    // Dark when the window colour of the palette is darker than mid-grey.
    static bool isDark(const QPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal hourglassTurn = 180.0;
    static constexpr int hourglassHalfPeriodMs = 1600;
    static constexpr qreal pulseMaxScale = 1.18;
    static constexpr int pulseHalfPeriodMs = 700;
    static constexpr int spinnerStepMs = 80;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void restartAnimations();
    void stopAnimations();
    QAbstractAnimation *makeRocking(const QByteArray &property, qreal rest, qreal far, int halfMs);

    SessionStatus m_status;
    qreal m_size;
    qreal m_hourglassRotation = 0;
    qreal m_pulseScale = 1.0;
    int m_spinnerStep = 0;
    QAbstractAnimation *m_animation = nullptr;
    QTimer *m_spinner = nullptr;
    QColor m_surface;
    QColor m_backing;
    QColor m_ring;
    KeptPaint m_kept;
};
