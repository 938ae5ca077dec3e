/*
 * Builds the objects that live as long as the process and opens windows that borrow them by
 * reference. Each new window is placed, given its own menu bar, wired to the font commands and the
 * attention centre, and only then shown. A window deletes itself when closed, so the list keeps
 * QPointers that turn null and are skipped or pruned later. Teardown relies on the order of the
 * members in the header, with the windows deleted by hand before it starts.
 */
#include "VelmoraApp.h"

#include "AppBundle.h"
#include "AppDelegate.h"
#include "AppearanceSetting.h"
#include "AttentionCenter.h"
#include "ContentView.h"
#include "FontCommands.h"
#include "SessionContinuity.h"
#include "NotificationClient.h"
#include "SessionCommands.h"
#include "SessionStore.h"
#include "StatusClock.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include <cstdio>

namespace {

// Defaults kept in a file of their own (tests) keep their screens beside it.
QString screensDirectoryFor(const UserDefaults &defaults, bool standard)
{
    if (standard)
        return {};
    // Defaults in /tmp/t/a.ini give /tmp/t/screens.
    return QFileInfo(defaults.fileName()).absolutePath() + QStringLiteral("/screens");
}

} // namespace

VelmoraApp::VelmoraApp(QObject *parent) : VelmoraApp(std::make_unique<UserDefaults>(), true, parent) {}

VelmoraApp::VelmoraApp(std::unique_ptr<UserDefaults> defaults, QObject *parent)
    : VelmoraApp(std::move(defaults), false, parent)
{
}

// Initialisers run in the header's declaration order: m_defaults comes first because the store,
// the continuity, the appearance and the attention centre are built from it. The lambda handed to
// AttentionCenter reads m_windows, which is declared after m_attention and does not exist yet at
// that point, so it must not be called from that constructor.
VelmoraApp::VelmoraApp(std::unique_ptr<UserDefaults> defaults, bool standardPlaces, QObject *parent)
    : QObject(parent),
      m_defaults(std::move(defaults)),
      m_store(std::make_unique<SessionStore>(*m_defaults)),
      m_continuity(std::make_unique<SessionContinuity>(
          *m_defaults, screensDirectoryFor(*m_defaults, standardPlaces))),
      m_registry(std::make_unique<TerminalSessionRegistry>()),
      m_appDelegate(std::make_unique<AppDelegate>()),
      m_appearance(std::make_unique<AppearanceSetting>(*m_defaults)),
      m_fontCommands(std::make_unique<FontCommands>([this] { return activeFontController(); })),
      m_attention(std::make_unique<AttentionCenter>(*m_store, *m_registry, *m_defaults, [this] { return windows(); },
                                                    std::make_unique<NotificationClient>(),
                                                    StatusClock::system()))
{
    AppBundle::registerFonts();
    // The registry gets a plain pointer. m_continuity is declared before m_registry and so
    // destroyed after it, which keeps the pointer valid through the registry's teardown.
    m_registry->setContinuity(m_continuity.get());
    connect(&m_continuity->screens(), &ScreenArchiveStore::unavailable, this,
            &VelmoraApp::screensUnavailable);
    connect(qApp, &QGuiApplication::focusWindowChanged, m_fontCommands.get(), &FontCommands::refresh);
}

// The windows go first, handing their terminals back; the delegate next; the registry then
// deletes its controllers, whose terminals hang up and reap their shells before the process
// exits.
VelmoraApp::~VelmoraApp()
{
    // Destroying the list would drop only the QPointers and leave open windows holding references
    // to a store and registry that are gone. A window closed earlier is null here, and deleting
    // null does nothing.
    for (const QPointer<ContentView> &window : std::as_const(m_windows))
        delete window.data();
}

ContentView *VelmoraApp::openWindow()
{
    auto *window = new ContentView(*m_store, *m_registry, *m_appearance);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The first window of a run opens where the last one was left; others cascade from
    // the window in front.
    m_windows.removeAll(nullptr);
    // Only one window per run gets a WindowPlacement, so the places of later windows are never
    // stored, even after the first has closed.
    if (!m_placed) {
        m_placed = true;
        // Not leaked: it makes itself a child of the window and goes with it. Its constructor
        // restores the geometry, so it has to run before show().
        new WindowPlacement(*window, *m_defaults);
    } else if (const QWidget *from = QApplication::activeWindow() ? QApplication::activeWindow()
                                                                   : m_windows.isEmpty() ? nullptr
                                                                                         : m_windows.last().data()) {
        WindowPlacement::cascade(*window, *from->window());
    }
    installMenus(window);
    // Connected before show(), so the first appearance is not missed.
    connect(window, &ContentView::appeared, this, &VelmoraApp::contentAppeared);
    connect(window, &ContentView::fontControllerChanged, m_fontCommands.get(), &FontCommands::refresh);
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    m_attention->watchWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QList<ContentView *> VelmoraApp::windows() const
{
    // Closed windows stay in m_windows as null entries until the next openWindow() prunes them;
    // this const method just leaves them out.
    QList<ContentView *> open;
    for (const QPointer<ContentView> &window : m_windows)
        if (window)
            open.append(window);
    return open;
}

// Runs once per window. The font actions are the same objects in every window's menu and stay
// owned by m_fontCommands, while the other actions here are made anew for each window.
void VelmoraApp::installMenus(ContentView *window)
{
    QMenu *file = window->menuBar()->addMenu(QStringLiteral("ファイル"));
    QAction *newWindow = file->addAction(QStringLiteral("新規ウインドウ"));
#ifdef Q_OS_MACOS
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
#else
    // A focused terminal keeps Ctrl+N for its program; Ctrl+Shift+N reaches the menu from there.
    newWindow->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
#endif
    connect(newWindow, &QAction::triggered, this, &VelmoraApp::openWindow);
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("ウインドウを閉じる"));
    QAction *quit = file->addAction(QStringLiteral("終了"));
#ifdef Q_OS_MACOS
    close->setShortcut(QKeySequence::Close);
    quit->setShortcut(QKeySequence::Quit);
#else
    // Ctrl+W and Ctrl+Q belong to the programs in the terminals; Shift keeps them free.
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
#endif
    quit->setMenuRole(QAction::QuitRole);
    connect(close, &QAction::triggered, window, &QWidget::close);
    // Goes through the windows' close events, on which WindowPlacement saves. A window that
    // refuses to close stops the rest from being closed.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu *windowMenu = window->menuBar()->addMenu(QStringLiteral("ウインドウ"));
    windowMenu->addAction(m_fontCommands->enlargeAction());
    windowMenu->addAction(m_fontCommands->reduceAction());
    windowMenu->addSeparator();
    // Off also deletes what was kept: the screens may hold secrets the programs printed.
    QAction *keepScreens = windowMenu->addAction(QStringLiteral("終了後も画面を保存"));
    keepScreens->setCheckable(true);
    // Set before the connections below, so showing the current state does not count as the user
    // changing it.
    keepScreens->setChecked(m_continuity->keepsScreens());
    // A toggle in one window reaches the others through keepsScreensChanged. The round trip ends
    // there, because setChecked() with the value an action already has emits no toggled().
    connect(keepScreens, &QAction::toggled, m_continuity.get(), &SessionContinuity::setKeepsScreens);
    connect(m_continuity.get(), &SessionContinuity::keepsScreensChanged, keepScreens,
            &QAction::setChecked);
    connect(windowMenu, &QMenu::aboutToShow, m_fontCommands.get(), &FontCommands::refresh);
    (new SessionCommands(*window, *m_attention))->addTo(windowMenu);
}

void VelmoraApp::screensUnavailable(const QString &reason)
{
    std::fprintf(stderr, "velmora: screens cannot be kept: %s\n", qPrintable(reason));
    // Null when no window of the application is active; the box then stands on its own.
    QWidget *parent = QApplication::activeWindow();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Velmora"),
                                QStringLiteral("画面の内容を保存できません"), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // show() returns at once and the box blocks nothing, so the terminals stay usable;
    // WA_DeleteOnClose frees it later.
    box->setModal(false);
    box->show();
}

TerminalSessionController *VelmoraApp::activeFontController() const
{
    // The cast gives null both when nothing is active and when the active window is something
    // else, such as a message box.
    if (auto *window = qobject_cast<ContentView *>(QApplication::activeWindow()))
        return window->fontController();
    return nullptr;
}

void VelmoraApp::contentAppeared()
{
    m_appDelegate->setRegistry(m_registry.get());
    // Checked at each appearance, not just at first launch: a user who removed every session and
    // opens another window gets the sample again.
    if (!m_store->sessions().isEmpty())
        return;
    m_store->add(Session::create(QStringLiteral("サンプル"), SessionColor::Blue, QDir::homePath(),
                                 QStringLiteral("claude")));
}
