#pragma once

#include "KeptPaint.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

// One line of plain text that is elided to the width it gets (a title at its end, a path in
// its middle) and aligned within it. User data is never read as markup, mnemonics or a
// format, and line breaks are shown as spaces.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    Qt::TextElideMode elideMode() const { return m_mode; }
    void setElideMode(Qt::TextElideMode mode);

    // Leading by default.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // Overrides the palette's text colour; none paints in the window text colour.
    void setTextColor(const std::optional<QColor> &color);
    std::optional<QColor> textColor() const { return m_color; }

    // The text as painted at the current width, and whether that is shorter than the text.
    QString displayedText() const;
    bool isElided() const;
    // The width the whole text needs on one line.
    int naturalWidth() const;

    // The text with every line and paragraph break as a space. U+009C goes too: the elider
    // would read it as a separator of alternative texts.
    static QString singleLine(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    QString m_line;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    Qt::Alignment m_alignment = Qt::AlignLeading;
    std::optional<QColor> m_color;
    KeptPaint m_kept;
};
