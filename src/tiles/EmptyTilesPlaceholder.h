#pragma once

#include <QWidget>

class QLabel;

// What the tile area shows when there is no session: the grid symbol and a sentence,
// centred, in the secondary text colour.
class EmptyTilesPlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyTilesPlaceholder(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void recolour();

    QLabel *m_label;
};
