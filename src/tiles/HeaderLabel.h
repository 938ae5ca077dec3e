#pragma once

#include <QColor>
#include <QWidget>

// One line of plain text for a pane header, elided to the width it is given (a title at
// its end, a path in its middle) and aligned within it. Line breaks show as spaces.
class HeaderLabel : public QWidget
{
    Q_OBJECT
public:
    explicit HeaderLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    Qt::TextElideMode elideMode() const { return m_mode; }
    // Leading by default; a directory sits at the trailing edge.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }

    // What is drawn at the current width, and whether that is shorter than the text.
    QString elidedText() const;
    bool isElided() const;
    // The width the whole text needs on one line.
    int naturalWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::TextElideMode m_mode;
    Qt::Alignment m_alignment = Qt::AlignLeading;
};
