#pragma once

#include <QWidget>

// One line of plain text that keeps its beginning and end and drops the middle when it
// does not fit, for paths.
class MiddleElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    // Where text is dropped when it does not fit: the middle by default.
    void setElideMode(Qt::TextElideMode mode);
    // What is drawn at the current width.
    QString elidedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::TextElideMode m_elideMode = Qt::ElideMiddle;
};
