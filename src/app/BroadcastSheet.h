#pragma once

#include "Session.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class ContentView;
class QLineEdit;
class QListWidget;
class QPushButton;
class TerminalSessionController;

// "全セッションに送信…": one line of text typed, followed by a carriage return, into every
// ticked running session. The running sessions are listed, all ticked; nothing is sent
// before 送信 is pressed, and a session that ended meanwhile is skipped.
class BroadcastSheet : public QDialog
{
    Q_OBJECT
public:
    // Opens the sheet over the window (or brings an open one forward).
    static BroadcastSheet *present(ContentView &window);

    explicit BroadcastSheet(ContentView &window);

    QLineEdit *textField() const { return m_text; }
    QListWidget *sessionList() const { return m_list; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The sessions listed, in sidebar order, and whether each is ticked.
    QList<Session> listedSessions() const;
    QList<bool> ticked() const;

    // The text as it is typed into each session: control characters would act on the
    // program (interrupt it, end it, move its cursor), so they are taken out.
    static QByteArray bytesToSend(const QString &text);

    void send();

private:
    bool canSend() const;

    QLineEdit *m_text;
    QListWidget *m_list;
    QPushButton *m_cancel;
    QPushButton *m_send;
    QList<QPointer<TerminalSessionController>> m_controllers;
    QList<Session> m_sessions;
};
