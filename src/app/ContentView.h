#pragma once

#include <QMainWindow>

class SessionStore;

// The main window's content.
class ContentView : public QMainWindow
{
    Q_OBJECT
public:
    explicit ContentView(SessionStore &store, QWidget *parent = nullptr);

signals:
    // The content has been shown (each time it is shown).
    void appeared();

protected:
    void showEvent(QShowEvent *event) override;

private:
    SessionStore &m_store;
};
