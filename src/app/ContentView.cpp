#include "ContentView.h"

#include "SessionStore.h"

#include <QShowEvent>

ContentView::ContentView(SessionStore &store, QWidget *parent)
    : QMainWindow(parent), m_store(store)
{
    setWindowTitle(QStringLiteral("Velmora"));
    setMinimumSize(900, 600);
}

void ContentView::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit appeared();
}
