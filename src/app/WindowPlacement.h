#pragma once

#include <QObject>

class ContentView;
class QTimer;
class UserDefaults;

// Where a main window stands and how wide its sidebar is, kept across launches for the
// first window of a run; further windows open a step down and to the right of another.
class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *geometryKey = "Velmora.window.geometry";
    static constexpr const char *sidebarWidthKey = "Velmora.window.sidebarWidth";
    static constexpr int cascadeStep = 28;

    // Puts the window where it was last time (before it is shown) and from then on stores
    // every move, resize and sidebar drag, once the user pauses, and when it closes.
    WindowPlacement(ContentView &window, UserDefaults &defaults);

    // Places a window a step down and right of another, back at the top left of the
    // screen's free area when it would leave it.
    static void cascade(QWidget &window, const QWidget &from);

    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restore();

    ContentView &m_window;
    UserDefaults &m_defaults;
    QTimer *m_pending;
};
