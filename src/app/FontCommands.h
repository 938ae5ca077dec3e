#pragma once

#include <QObject>

#include <functional>

class QAction;
class TerminalSessionController;

// The two font-size commands of the Window menu. They act on the controller the active
// main window publishes (its selected session's, when that exists) and are disabled when
// there is none. Ctrl is Command on macOS.
class FontCommands : public QObject
{
    Q_OBJECT
public:
    using Provider = std::function<TerminalSessionController *()>;

    explicit FontCommands(Provider provider, QObject *parent = nullptr);

    QAction *enlargeAction() const { return m_enlarge; }
    QAction *reduceAction() const { return m_reduce; }

    // One point per press, clamped; the font is re-applied even at the limits.
    void enlarge();
    void reduce();
    // Enables or disables both commands from what is published now.
    void refresh();

    static constexpr double step = 1;
    static constexpr double minimumSize = 8;
    static constexpr double maximumSize = 48;

private:
    void change(double delta);

    Provider m_provider;
    QAction *m_enlarge;
    QAction *m_reduce;
};
