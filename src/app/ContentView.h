#pragma once

#include "Session.h"
#include "SessionDetailView.h"
#include "TerminalSessionController.h"
#include "TileGridView.h"
#include "WindowState.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>

class AppearanceSetting;
class QAction;
class QLabel;
class QPushButton;
class QSplitter;
class QToolBar;
class SaveFailureBanner;
class SessionStore;
class TerminalSessionRegistry;

// The main window: the session sidebar beside the detail column, which shows the selected
// session alone, the tile grid, or an empty state. It owns the window's own state
// (selection, tile mode, sheet flags, pane frames) and keeps the selection valid.
class ContentView : public QMainWindow
{
    Q_OBJECT
public:
    ContentView(SessionStore &store, TerminalSessionRegistry &registry,
                AppearanceSetting &appearance, QWidget *parent = nullptr);
    ~ContentView() override;

    SessionStore &store() const { return m_store; }
    TerminalSessionRegistry &registry() const { return m_registry; }
    WindowState &windowState() const { return *m_state; }

    // The session of the store whose id is the selection, if any.
    std::optional<Session> selectedSession() const;
    // What the window publishes for the font commands: the selected session's controller
    // when one exists already (it is never created for this).
    TerminalSessionController *fontController() const;

    // How many sessions wait for an answer; the title leads with it while above zero.
    void setWaitingCount(int count);
    int waitingCount() const { return m_waitingCount; }

    // Selects the first session when nothing valid is selected.
    void repairSelection();
    // The end of a pinch with its final magnification: in below 0.85 tiles, out above 1.15
    // leaves the tiles for the pane under the pointer.
    void pinchEnded(qreal magnification);
    // The tile whose reported frame holds the mouse pointer, if any.
    std::optional<QUuid> sessionUnderPointer() const;

    // The selected session's terminal when this window shows it, else none.
    LocalProcessTerminalView *selectedTerminal() const;
    // Gives the keyboard to the selected session's terminal on a later turn, once the views
    // have settled; with onlyFromTerminal, only when no other control had the keyboard.
    void scheduleKeyboardToSelection(bool onlyFromTerminal = false);

    QToolBar *toolBar() const { return m_toolBar; }
    QAction *newSessionAction() const { return m_newSession; }
    QAction *tileModeAction() const { return m_tileMode; }
    QAction *appearanceAction() const { return m_appearanceToggle; }
    QWidget *detailArea() const { return m_detail; }
    TileGridView *tileGrid() const { return m_grid; }
    SessionDetailView *singleView() const { return m_single; }
    QWidget *emptyState() const { return m_empty; }
    QSplitter *splitter() const { return m_splitter; }
    // Shown while the session list cannot be saved.
    SaveFailureBanner *saveFailureBanner() const { return m_saveFailure; }

    static constexpr int sessionLimit = 9;
    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarIdealWidth = 240;
    static constexpr int sidebarMaximumWidth = 360;
    static constexpr int selectionFadeMs = 180;
    static constexpr int pinchFadeMs = 200;
    static constexpr int appearanceFadeMs = 150;
    static constexpr qreal pinchInThreshold = 0.85;
    static constexpr qreal pinchOutThreshold = 1.15;

signals:
    // The content has been shown (each time it is shown).
    void appeared();
    // The selection, the list or the registry changed what fontController() gives.
    void fontControllerChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sidebar and sheets (ContentViewSidebar.cpp).
    QWidget *makeSidebar();
    void presentNewSessionSheet();
    void presentEditSheet(const Session &session);

    void buildToolBar();
    QWidget *buildEmptyState();
    void sessionsChanged();
    void selectionChanged();
    // Switches the mode; a fade of the given length runs over the change (visual only).
    void setTileMode(bool on, int fadeMs);
    // Selects a session without leaving the grid (a click inside a tile, a new session).
    void selectInPlace(const QUuid &id);
    bool keyboardOnTerminal() const;
    void focusSelectedTerminal(const std::optional<QUuid> &selection, int attemptsLeft);
    static constexpr int keyboardAttempts = 20;
    static constexpr int keyboardRetryMs = 25;
    void crossFade(QWidget *area, int ms);
    void refreshDetail();
    void refreshToolBar();
    // Each button as wide as its widest label, so a label that changes moves no button.
    void fixToolBarSlots();
    void refreshTitle();
    bool inDetailArea(QObject *watched) const;
    void recolourHeadline();

    SessionStore &m_store;
    TerminalSessionRegistry &m_registry;
    AppearanceSetting &m_appearance;
    WindowState *m_state;
    std::optional<QUuid> m_lastSelection;
    bool m_selectingInPlace = false;
    int m_waitingCount = 0;

    QSplitter *m_splitter = nullptr;
    SaveFailureBanner *m_saveFailure = nullptr;
    QToolBar *m_toolBar = nullptr;
    QAction *m_newSession = nullptr;
    QAction *m_tileMode = nullptr;
    QAction *m_appearanceToggle = nullptr;
    QWidget *m_detail = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_headline = nullptr;
    QPointer<TileGridView> m_grid;
    QPointer<SessionDetailView> m_single;

    // Magnification of the native pinch under way, the product of its steps.
    qreal m_pinchFactor = 1.0;
    bool m_pinching = false;
};
