/*
 * Fills a combo box with the label colours and keeps their swatches matched to the palette. Each
 * entry carries its colour as an int in the item data, which color, setColor and refreshIcons all
 * rely on, so entry order matters only for display and the initial choice.
 */
#include "ColorPicker.h"

#include "SidebarStyle.h"
#include "SwatchDot.h"

#include <QEvent>

namespace {
constexpr int swatchDiameter = 10;
}

ColorPicker::ColorPicker(QWidget *parent) : QComboBox(parent)
{
    setIconSize(QSize(swatchDiameter, swatchDiameter));
    for (SessionColor c : SessionColors::allCases())
        addItem(SessionColors::displayName(c), int(c));
    refreshIcons();
    setCurrentIndex(0);
    // Connected last, so filling the list and choosing the first entry do not emit colorChanged.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit colorChanged(color()); });
}

SessionColor ColorPicker::color() const
{
    const QVariant data = currentData();
    // With no current entry the data is invalid, and the first colour stands in.
    return data.isValid() ? SessionColor(data.toInt()) : SessionColors::allCases().first();
}

void ColorPicker::setColor(SessionColor color)
{
    const int index = findData(int(color));
    if (index >= 0)
        setCurrentIndex(index);
}

void ColorPicker::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void ColorPicker::refreshIcons()
{
    const bool dark = SidebarStyle::isDark(palette());
    const qreal dpr = devicePixelRatioF();
    for (int i = 0; i < count(); ++i) {
        const auto c = SessionColor(itemData(i).toInt());
        setItemIcon(i, QIcon(SwatchDot::pixmap(c, dark, swatchDiameter, dpr)));
    }
}
