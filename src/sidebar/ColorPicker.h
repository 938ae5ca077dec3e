#pragma once

#include "SessionColor.h"

#include <QComboBox>

// A menu-style picker of the seven label colours, each entry a swatch and its Japanese name,
// in the fixed order of the colours.
class ColorPicker : public QComboBox
{
    Q_OBJECT
public:
    explicit ColorPicker(QWidget *parent = nullptr);

    SessionColor color() const;
    void setColor(SessionColor color);

signals:
    void colorChanged(SessionColor color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcons();
};
