#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

// One line of plain text that is elided to the width it gets. User data is never read
// as markup, mnemonics or a format, and line breaks are shown as spaces.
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

    // Overrides the palette's text colour; none paints in the window text colour.
    void setTextColor(const std::optional<QColor> &color);
    std::optional<QColor> textColor() const { return m_color; }

    // The text as painted at the current width.
    QString displayedText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    QString m_line;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    std::optional<QColor> m_color;
};
