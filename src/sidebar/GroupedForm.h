#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class QLayout;

// A form in the grouped style: labelled rows on a rounded, slightly tinted panel with a
// hairline between rows.
class GroupedForm : public QWidget
{
    Q_OBJECT
public:
    explicit GroupedForm(QWidget *parent = nullptr);

    // The label's buddy is the field (or the layout's first widget), so clicking or its
    // accessible name leads to the field.
    QLabel *addRow(const QString &label, QWidget *field);
    QLabel *addRow(const QString &label, QLayout *field);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *makeLabel(const QString &text);

    QFormLayout *m_form;
};
