#pragma once

#include "Session.h"
#include "SessionStatus.h"

#include <QWidget>

class ColorDot;
class ElidedLabel;
class StatusBadge;

// The slim header of a session pane: colour dot, title, the program's own title (dimmed,
// when it has one), status badge, and the shortened working directory at the trailing
// edge. At any width every part keeps a share: the titles are cut at their end, the
// directory in its middle. The whole strip, gaps included, takes clicks.
class PaneHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit PaneHeaderView(QWidget *parent = nullptr);

    void display(const Session &session, SessionStatus status, const QColor &accent);
    // The title the running program gives itself; empty hides it.
    void setProgramTitle(const QString &title);

    ElidedLabel *titleLabel() const { return m_title; }
    // The program's own title (OSC 0 / 2), dimmed after the session's title.
    ElidedLabel *programTitleLabel() const { return m_program; }
    StatusBadge *badge() const { return m_badge; }
    ElidedLabel *directoryLabel() const { return m_directory; }

    // "~" and the rest when the directory starts with the home path (a plain text prefix
    // test, so /Users/abc under /Users/ab reads ~c); otherwise the directory itself.
    static QString shortenedDirectory(const QString &directory, const QString &home);

    // How the text room is shared when it is short: widths of title, program title and
    // directory for their natural widths and the room there is. The directory keeps at
    // least two fifths (or what it needs), the title the rest it needs, the program title
    // what is left, if that is enough to read.
    struct Shares
    {
        int title;
        int program;
        int directory;
    };
    static Shares share(int title, int program, int directory, int room, int smallest);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int paddingX = 10;
    static constexpr int paddingY = 6;
    static constexpr int gap = 10;
    static constexpr int dotSize = 10;
    static constexpr int badgeSize = 16;

signals:
    // A press and release that did not begin a double click.
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutParts();

    ColorDot *m_dot;
    ElidedLabel *m_title;
    ElidedLabel *m_program;
    StatusBadge *m_badge;
    ElidedLabel *m_directory;
    bool m_inDoubleClick = false;
};
