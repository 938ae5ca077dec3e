#pragma once

#include "KeptPaint.h"

#include <QAbstractButton>

// The footer's plain button: the plus-in-a-circle symbol and its text at the leading edge,
// the whole padded row clickable. Secondary text when enabled, tertiary when disabled.
class NewSessionButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit NewSessionButton(const QString &text, QWidget *parent = nullptr);

    // The colour the label and symbol are drawn in now.
    QColor foregroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    KeptPaint m_kept;
};
