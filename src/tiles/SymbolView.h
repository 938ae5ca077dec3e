#pragma once

#include "Symbols.h"

#include <QWidget>

#include <optional>

// One drawn symbol at a point size, in a fixed tint or in the secondary text colour of the
// current palette (so it follows a change of appearance).
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(Symbols::Symbol symbol, qreal pointSize, QWidget *parent = nullptr);

    Symbols::Symbol symbol() const { return m_symbol; }
    void setSymbol(Symbols::Symbol symbol);
    void setTint(const std::optional<QColor> &tint);
    // The tint drawn now.
    QColor effectiveTint() const;

    // The secondary foreground colour: the palette's text colour, half transparent.
    static QColor secondaryColor(const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Symbols::Symbol m_symbol;
    qreal m_pointSize;
    std::optional<QColor> m_tint;
};
