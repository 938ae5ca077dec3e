#include "DeleteConfirmation.h"

#include "Palette.h"
#include "SessionText.h"
#include "SheetLayout.h"
#include "ShownText.h"
#include "SidebarStyle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

DeleteConfirmation::DeleteConfirmation(const Session &session, QWidget *parent) : QMessageBox(parent)
{
    SheetLayout::presentAsSheet(this);
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setText(question(session));
    // Desktops without sheets show the question in the title bar too.
    setWindowTitle(SessionText::singleLine(question(session)));
    setInformativeText(QStringLiteral("このセッションのターミナルプロセスも終了します。"));
    m_delete = addButton(QStringLiteral("削除"), QMessageBox::DestructiveRole);
    m_cancel = addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    setEscapeButton(m_cancel);
    // Return must not end a running terminal by accident.
    setDefaultButton(m_cancel);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    styleDeleteButton();
    fitToText();
}

QString DeleteConfirmation::question(const Session &session)
{
    return ShownText::capped(session.title) + QStringLiteral(" を削除しますか？");
}

void DeleteConfirmation::fitToText()
{
    // Japanese has no spaces to break at, so a label left to wrap narrowly breaks anywhere:
    // each line of text gets the width it needs on one line, up to the widest allowed, past
    // which it wraps onto a second.
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto *label = findChild<QLabel *>(QLatin1String(name))) {
            const QFontMetrics fm = label->fontMetrics();
            const int oneLine = fm.boundingRect(QRect(0, 0, 100000, 1000), Qt::TextSingleLine, label->text()).width();
            label->setMinimumWidth(qMin(oneLine + fm.averageCharWidth(), widestText));
            label->setWordWrap(true);
        }
    }
    setMinimumWidth(titleRoom());
}

int DeleteConfirmation::titleRoom() const
{
    // The window manager draws the title, with the application's name after it, in a font
    // of its own, often bolder: leave room, and for its buttons.
    QString shown = windowTitle();
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        shown += QStringLiteral(" — ") + QGuiApplication::applicationDisplayName();
    const int title = QFontMetrics(font()).horizontalAdvance(shown) * 6 / 5 + 120;
    return qMin(title, widestText + 160);
}

void DeleteConfirmation::styleDeleteButton()
{
    // The destructive action reads red, shaded so its text still reads on the button.
    QPalette p = m_delete->palette();
    const bool dark = SidebarStyle::isDark(palette());
    const QColor button = p.color(QPalette::Active, QPalette::Button);
    p.setColor(QPalette::ButtonText, Palette::withContrast(Palette::color(Palette::Named::Red, dark), button, 4.5));
    m_delete->setPalette(p);
}

void DeleteConfirmation::changeEvent(QEvent *event)
{
    QMessageBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_delete)
        styleDeleteButton();
    else if (event->type() == QEvent::FontChange && m_delete)
        fitToText();
}

void DeleteConfirmation::showEvent(QShowEvent *event)
{
    // The box takes its final size as it is shown, after Qt has placed it for the old one.
    QMessageBox::showEvent(event);
    // The box fixes its size to its text as it is shown; the title bar may need more.
    if (width() < titleRoom())
        setFixedWidth(titleRoom());
    SheetLayout::centreOnWindow(this);
}
