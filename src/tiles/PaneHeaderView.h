#pragma once

#include "Session.h"
#include "SessionStatus.h"

#include <QWidget>

class ColorDot;
class MiddleElidedLabel;
class QLabel;
class StatusBadge;

// The slim header of a session pane: colour dot, title, status badge, then the shortened
// working directory at the right. The whole strip, gaps included, takes clicks.
class PaneHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit PaneHeaderView(QWidget *parent = nullptr);

    void display(const Session &session, SessionStatus status, const QColor &accent);

    QLabel *titleLabel() const { return m_title; }
    StatusBadge *badge() const { return m_badge; }
    MiddleElidedLabel *directoryLabel() const { return m_directory; }
    // The program's own title (OSC 0 / 2), dimmed after the session's title; empty hides it.
    void setProgramTitle(const QString &title);
    MiddleElidedLabel *programTitleLabel() const { return m_programTitle; }

    // "~" and the rest when the directory starts with the home path (a plain text prefix
    // test, so /Users/abc under /Users/ab reads ~c); otherwise the directory itself.
    static QString shortenedDirectory(const QString &directory, const QString &home);

signals:
    // A press and release that did not begin a double click.
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    ColorDot *m_dot;
    QLabel *m_title;
    MiddleElidedLabel *m_programTitle;
    StatusBadge *m_badge;
    MiddleElidedLabel *m_directory;
    bool m_inDoubleClick = false;
};
