/*
 * Builds the main window: a sidebar beside a detail area that shows one session, a grid of tiles
 * or an empty state, with a toolbar and a save failure banner above. Selection, tile mode and
 * requests for sheets are written to m_state; its signals, with those of the store and the
 * appearance setting, run the refresh methods, which bring the widgets in line with the current
 * state. The keyboard follows the selected session on later turns of the event loop, with retries,
 * because its terminal may reach this window late. Pinches are caught by an application-wide event
 * filter and switch between tiles and a single session.
 */
#include "ContentView.h"

#include "AppearanceSetting.h"
#include "BackingStoreHeadroom.h"
#include "MainToolBar.h"
#include "SaveFailureBanner.h"
#include "SessionDetailView.h"
#include "SessionPaneView.h"
#include "SessionStore.h"
#include "SymbolView.h"
#include "Symbols.h"
#include "TerminalContainerView.h"
#include "TerminalHostView.h"
#include "TerminalSessionRegistry.h"
#include "TileGridView.h"
#include "ShownText.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGestureEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

ContentView::ContentView(SessionStore &store, TerminalSessionRegistry &registry,
                         AppearanceSetting &appearance, QWidget *parent)
    : QMainWindow(parent),
      m_store(store),
      m_registry(registry),
      m_appearance(appearance),
      m_state(new WindowState(this))
{
    setWindowTitle(QStringLiteral("Velmora"));
    setMinimumSize(900, 600);
    resize(1200, 760);
    // A drag of the window's edge repaints all of it at every size; without this each size
    // could cost a new shared-memory image as well.
    new BackingStoreHeadroom(*this);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    QWidget *sidebar = makeSidebar();
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_splitter->addWidget(sidebar);

    m_detail = new QWidget(m_splitter);
    m_detail->setAutoFillBackground(true);
    auto *detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_empty = buildEmptyState();
    detailLayout->addWidget(m_empty);
    // This covers pinches that Qt recognises itself, which arrive as QEvent::Gesture; native zoom
    // gestures need no grab. eventFilter() handles both kinds.
    m_detail->grabGesture(Qt::PinchGesture);
    m_splitter->addWidget(m_detail);
    // With stretch 0 against 1, a growing window gives its extra width to the detail area and the
    // sidebar keeps its own.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdealWidth, width() - sidebarIdealWidth});
    // A list that could not be saved is said above everything, without stopping the work.
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    m_saveFailure = new SaveFailureBanner(m_store, central);
    centralLayout->addWidget(m_saveFailure);
    centralLayout->addWidget(m_splitter, 1);
    setCentralWidget(central);

    buildToolBar();

    // Pinches reach whichever widget is under the fingers, terminals included, so they are
    // caught on their way there.
    qApp->installEventFilter(this);

    connect(&m_store, &SessionStore::sessionsChanged, this, &ContentView::sessionsChanged);
    connect(m_state, &WindowState::selectionChanged, this, &ContentView::selectionChanged);
    connect(m_state, &WindowState::tileModeChanged, this, [this] {
        refreshDetail();
        refreshToolBar();
    });
    // The signal tells of the flag being cleared as well; only a set flag opens a sheet. The
    // editing session below works the same way.
    connect(m_state, &WindowState::showingNewSheetChanged, this, [this] {
        if (m_state->showingNewSheet())
            presentNewSessionSheet();
    });
    connect(m_state, &WindowState::editingSessionChanged, this, [this] {
        if (const auto session = m_state->editingSession())
            presentEditSheet(*session);
    });
    connect(&m_appearance, &AppearanceSetting::rawChanged, this, &ContentView::refreshToolBar);
    connect(&m_registry, &TerminalSessionRegistry::controllerCreated, this,
            &ContentView::fontControllerChanged);
    connect(&m_registry, &TerminalSessionRegistry::controllerRemoved, this,
            &ContentView::fontControllerChanged);

    // The signals report changes only, so the first state is shown by hand. fixToolBarSlots()
    // comes after refreshToolBar() because it puts back whatever text and icon it finds on the
    // actions.
    refreshDetail();
    refreshToolBar();
    fixToolBarSlots();
    refreshTitle();
}

ContentView::~ContentView()
{
    // Taken off while the window is still whole, so that no application event runs the filter
    // during the teardown.
    qApp->removeEventFilter(this);
}

void ContentView::buildToolBar()
{
    m_toolBar = new MainToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolBar->setIconSize(QSize(16, 16));
    // The items sit at the trailing end, above the detail column.
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);

    m_newSession = m_toolBar->addAction(Symbols::icon(Symbols::Symbol::Plus),
                                        QStringLiteral("新規セッション"));
    connect(m_newSession, &QAction::triggered, this, [this] { m_state->setShowingNewSheet(true); });

    // Added without text or icon: refreshToolBar() fills in this action and the appearance one, as
    // both depend on the state.
    m_tileMode = m_toolBar->addAction(QString());
    connect(m_tileMode, &QAction::triggered, this, [this] {
        // A fade of 0 ms switches without a cross-fade.
        setTileMode(!m_state->isTileMode(), 0);
        scheduleKeyboardToSelection();
    });

    m_appearanceToggle = m_toolBar->addAction(QString());
    connect(m_appearanceToggle, &QAction::triggered, this, [this] {
        // The picture has to be taken before the toggle, while the old colours are still on
        // screen.
        crossFade(m_splitter, appearanceFadeMs);
        m_appearance.toggle();
    });

    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

QWidget *ContentView::buildEmptyState()
{
    auto *empty = new QWidget;
    auto *layout = new QVBoxLayout(empty);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(new SymbolView(Symbols::Symbol::Terminal, 42, empty), 0, Qt::AlignHCenter);

    auto *headline = new QLabel(QStringLiteral("セッションが選択されていません"), empty);
    headline->setObjectName(QStringLiteral("emptyHeadline"));
    headline->setTextFormat(Qt::PlainText);
    QFont bold = headline->font();
    bold.setWeight(QFont::DemiBold);
    headline->setFont(bold);
    // Set before recolourHeadline(), which works through this pointer, as changeEvent() does
    // later.
    m_headline = headline;
    recolourHeadline();
    layout->addWidget(headline, 0, Qt::AlignHCenter);

    auto *create = new QPushButton(Symbols::icon(Symbols::Symbol::Plus, QColor(Qt::white)),
                                   QStringLiteral("セッションを作る"), empty);
    create->setObjectName(QStringLiteral("createSessionButton"));
    // The prominent look: the accent colour filled, white text.
    create->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: white; border: none;"
        " border-radius: 6px; padding: 5px 14px; }"
        "QPushButton:pressed { background: palette(dark); }"));
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QPushButton::clicked, this, [this] { m_state->setShowingNewSheet(true); });
    layout->addWidget(create, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return empty;
}

// The id is looked up in the store at each call, so the caller gets the session as it is listed
// now. A selection whose session has left the list gives nothing, just as no selection does.
std::optional<Session> ContentView::selectedSession() const
{
    const auto id = m_state->selection();
    if (!id)
        return std::nullopt;
    for (const Session &s : m_store.sessions())
        if (s.id == *id)
            return s;
    return std::nullopt;
}

// The result depends on the selection, the session list and the registry's controllers, so
// fontControllerChanged is emitted when one of these reports a change.
TerminalSessionController *ContentView::fontController() const
{
    const auto session = selectedSession();
    return session ? m_registry.existingController(session->id) : nullptr;
}

// Keeps the selection on a listed session: a valid one stays, otherwise the first session is
// taken, and with an empty list the selection is cleared. With A, B and C listed and C selected,
// removing C selects A.
void ContentView::repairSelection()
{
    const QList<Session> &sessions = m_store.sessions();
    const auto id = m_state->selection();
    if (id) {
        for (const Session &s : sessions)
            if (s.id == *id)
                return;
    }
    if (!sessions.isEmpty())
        m_state->setSelection(sessions.first().id);
    else if (id)
        m_state->setSelection(std::nullopt);
}

void ContentView::sessionsChanged()
{
    // Comes first, because the refreshes below read the selection and would otherwise look for a
    // session that is gone.
    repairSelection();
    refreshDetail();
    refreshToolBar();
    refreshTitle();
    emit fontControllerChanged();
}

void ContentView::selectionChanged()
{
    const auto selection = m_state->selection();
    // Compared with the last one seen, so that the same id announced again does not leave the
    // grid.
    const bool changed = selection != m_lastSelection;
    m_lastSelection = selection;
    // Choosing a session while tiled shows it alone, unless it was chosen inside the grid.
    if (changed && selection && m_state->isTileMode() && !m_selectingInPlace)
        setTileMode(false, selectionFadeMs);
    refreshDetail();
    refreshTitle();
    emit fontControllerChanged();
}

void ContentView::setTileMode(bool on, int fadeMs)
{
    // The picture must be taken before the state changes: m_state's signal leads straight to
    // refreshDetail(), which replaces the old view. Asking for the mode already in force fades
    // nothing.
    if (fadeMs > 0 && on != m_state->isTileMode())
        crossFade(m_detail, fadeMs);
    m_state->setTileMode(on);
}

// The flag is up only during the setter, whose signal runs selectionChanged() before it returns.
// Without it, picking a tile would close the grid around it.
void ContentView::selectInPlace(const QUuid &id)
{
    m_selectingInPlace = true;
    m_state->setSelection(id);
    m_selectingInPlace = false;
}

// Gives the terminal only while it sits in this window with nothing between it and the window
// hidden. Null otherwise, which focusSelectedTerminal() takes as a reason to try again.
// isVisibleTo() does not ask whether the window itself is on screen.
LocalProcessTerminalView *ContentView::selectedTerminal() const
{
    const auto session = selectedSession();
    TerminalSessionController *controller = session ? m_registry.existingController(session->id) : nullptr;
    LocalProcessTerminalView *terminal = controller ? controller->terminalView() : nullptr;
    if (!terminal || terminal->window() != this || !terminal->isVisibleTo(this))
        return nullptr;
    return terminal;
}

// No focus widget counts as yes, so the keyboard still moves to the terminal after the focused
// view was taken away. Focus on another kind of widget, such as a text field, counts as no.
bool ContentView::keyboardOnTerminal() const
{
    QWidget *focused = focusWidget();
    return !focused || qobject_cast<LocalProcessTerminalView *>(focused);
}

void ContentView::scheduleKeyboardToSelection(bool onlyFromTerminal)
{
    // Decided now: hiding a view on the way may hand the keyboard to the list meanwhile.
    if (onlyFromTerminal && !keyboardOnTerminal())
        return;
    // The selection is remembered with the attempt, which gives up if another one has been made by
    // the time it runs. The timer of 0 ms lets the current event finish first, with the changes of
    // views it makes.
    const std::optional<QUuid> selection = m_state->selection();
    QTimer::singleShot(0, this, [this, selection] { focusSelectedTerminal(selection, keyboardAttempts); });
}

// Each failed try schedules the next with one attempt less. Started with 3, it tries at once and
// after one and two retry intervals, and the fourth call returns without trying. It ends early
// once the terminal has the focus or the selection differs.
void ContentView::focusSelectedTerminal(const std::optional<QUuid> &selection, int attemptsLeft)
{
    // Another choice made meanwhile has its own attempt.
    if (attemptsLeft <= 0 || m_state->selection() != selection)
        return;
    if (LocalProcessTerminalView *terminal = selectedTerminal()) {
        terminal->setFocus(Qt::OtherFocusReason);
        // A window being activated hands the focus to its own choice as it comes up: the
        // terminal is focused again until the window is active with it.
        if (terminal->hasFocus())
            return;
    }
    // The terminal may move into this window's view on a later turn (and the view may be
    // rebuilt first), so the focus is tried until it has it.
    QTimer::singleShot(keyboardRetryMs, this,
                       [this, selection, attemptsLeft] { focusSelectedTerminal(selection, attemptsLeft - 1); });
}

void ContentView::crossFade(QWidget *area, int ms)
{
    // There is no old picture worth fading here; the caller's change then simply shows at once.
    if (!area->isVisible() || area->size().isEmpty())
        return;
    // A picture of the old content fades out over the new one; the state has changed already.
    // The picture sits on the window itself: a splitter would take a child as a new column.
    auto *overlay = new QLabel(this);
    // The picture lies over live widgets, so clicks go through it while it fades.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setPixmap(area->grab());
    // The area's position is translated into the window's coordinates, as the picture is a child
    // of the window and not of the area's parent.
    overlay->setGeometry(QRect(area->mapTo(this, QPoint(0, 0)), area->size()));
    auto *effect = new QGraphicsOpacityEffect(overlay);
    overlay->setGraphicsEffect(effect);
    overlay->show();
    overlay->raise();
    // Effect and animation are children of the overlay, so deleting it when the fade is over frees
    // all three.
    auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(ms);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade, &QAbstractAnimation::finished, overlay, &QObject::deleteLater);
    fade->start();
}

// Leaves exactly one of grid, single view and empty state showing. Tile mode wins even without a
// selection; otherwise the selection decides between the single view and the empty state. A view
// is made when first needed and given new data on later calls, until the state asks for another
// one.
void ContentView::refreshDetail()
{
    auto *layout = static_cast<QVBoxLayout *>(m_detail->layout());
    const auto selected = selectedSession();
    // Keys typed into a terminal keep going to a terminal: the selected session's.
    scheduleKeyboardToSelection(true);

    if (m_state->isTileMode()) {
        if (!m_grid) {
            m_grid = new TileGridView(m_registry, m_detail);
            // Pane frames are measured from the central widget, which is also where
            // sessionUnderPointer() maps the pointer while this window is active.
            m_grid->setCoordinateRoot(centralWidget());
            layout->addWidget(m_grid);
            connect(m_grid, &TileGridView::paneFramesChanged, this,
                    [this](const TileGridView::PaneFrames &frames) { m_state->setPaneFrames(frames); });
            connect(m_grid, &TileGridView::paneActivated, this, [this](const Session &s) {
                m_state->setSelection(s.id);
                // If the selection changed just now, selectionChanged() has left tile mode already
                // and this does nothing. It is needed when the activated pane was the selected
                // one, since then nothing else leaves the grid.
                setTileMode(false, selectionFadeMs);
                scheduleKeyboardToSelection();
            });
            connect(m_grid, &TileGridView::paneSelected, this,
                    [this](const Session &s) { selectInPlace(s.id); });
            connect(m_grid, &TileGridView::editRequested, this,
                    [this](const Session &s) { m_state->setEditingSession(s); });
        }
        m_grid->setFocusedSessionID(m_state->selection());
        m_grid->setSessions(m_store.sessions());
        m_grid->show();
    } else if (selected) {
        if (!m_single) {
            m_single = new SessionDetailView(m_registry, m_detail);
            layout->addWidget(m_single);
            connect(m_single, &SessionDetailView::editRequested, this,
                    [this](const Session &s) { m_state->setEditingSession(s); });
        }
        m_single->setSession(*selected);
        m_single->show();
    }

    // The view not shown goes; its containers hand their terminals back as they go.
    // Deleted later, as this may run from inside one of its own handlers.
    if (m_grid && !m_state->isTileMode()) {
        // The grid lives on until the event loop gets to deleteLater(), so it is hidden and taken
        // out of the layout now. Clearing the pointer makes the next switch to tiles build a new
        // one.
        m_grid->hide();
        layout->removeWidget(m_grid);
        m_grid->deleteLater();
        m_grid = nullptr;
    }
    // Unlike the grid, the single view also goes when nothing is selected, to make room for the
    // empty state.
    if (m_single && (m_state->isTileMode() || !selected)) {
        m_single->hide();
        layout->removeWidget(m_single);
        m_single->deleteLater();
        m_single = nullptr;
    }
    m_empty->setVisible(!m_state->isTileMode() && !selected);
}

void ContentView::refreshToolBar()
{
    const bool full = m_store.sessions().size() >= sessionLimit;
    m_newSession->setEnabled(!full);
    m_newSession->setToolTip(full ? QStringLiteral("最大 ") + QString::number(sessionLimit)
                                        + QStringLiteral(" セッションまでです")
                                  : QStringLiteral("新規セッションを作成"));

    const bool tiled = m_state->isTileMode();
    // The label names the mode a click leads to, not the one in force: while tiled it offers the
    // single view.
    m_tileMode->setText(tiled ? QStringLiteral("シングル表示") : QStringLiteral("タイル表示"));
    m_tileMode->setIcon(Symbols::icon(tiled ? Symbols::Symbol::Square : Symbols::Symbol::SquareGrid2x2));
    m_tileMode->setToolTip(tiled ? QStringLiteral("選択中のセッションだけ表示")
                                 : QStringLiteral("最大 4 セッションを並べる"));

    const AppearanceMode mode = m_appearance.mode();
    m_appearanceToggle->setText(AppearanceModes::label(mode));
    m_appearanceToggle->setIcon(Symbols::icon(AppearanceModes::symbol(mode)));
    m_appearanceToggle->setToolTip(AppearanceModes::toolTip(mode));
}

// Gives both changing buttons the width of their widest look, so that a toggle does not shift
// their neighbours. Each look is put on the action in turn to read the button's size hint, then
// the text and icon found at the start are put back. Looks 80 and 95 pixels wide fix the button at
// 95.
void ContentView::fixToolBarSlots()
{
    struct Look
    {
        QString text;
        Symbols::Symbol symbol;
    };
    const auto fit = [this](QAction *action, const QList<Look> &looks) {
        auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(action));
        if (!button)
            return;
        const QString text = action->text();
        const QIcon icon = action->icon();
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        int widest = 0;
        for (const Look &look : looks) {
            action->setText(look.text);
            action->setIcon(Symbols::icon(look.symbol));
            widest = qMax(widest, button->sizeHint().width());
        }
        action->setText(text);
        action->setIcon(icon);
        button->setFixedWidth(widest);
    };
    // These pairs have to match the ones refreshToolBar() sets; a wider look missing here would
    // not fit its button.
    fit(m_tileMode, {{QStringLiteral("シングル表示"), Symbols::Symbol::Square},
                     {QStringLiteral("タイル表示"), Symbols::Symbol::SquareGrid2x2}});
    QList<Look> appearances;
    for (AppearanceMode mode : {AppearanceMode::System, AppearanceMode::Light, AppearanceMode::Dark})
        appearances.append({AppearanceModes::label(mode), AppearanceModes::symbol(mode)});
    fit(m_appearanceToggle, appearances);
}

void ContentView::refreshTitle()
{
    const auto selected = selectedSession();
    // A title is shown verbatim; "[*]" would otherwise be taken as the modified marker.
    QString title = selected ? ShownText::capped(selected->title) : QStringLiteral("Velmora");
    // Qt shows a doubled marker as a plain one: "log [*]" is set as "log [*][*]" and reads "log
    // [*]". Done after the capping, so that the cut cannot split a pair.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    // With 2 sessions waiting, "build" becomes "(2) build".
    if (m_waitingCount > 0)
        title = QStringLiteral("(") + QString::number(m_waitingCount) + QStringLiteral(") ") + title;
    setWindowTitle(title);
}

void ContentView::setWaitingCount(int count)
{
    if (count == m_waitingCount)
        return;
    m_waitingCount = count;
    refreshTitle();
}

// The magnification is the scale of the whole gesture, 1.0 meaning no change. Pinching in opens
// the grid, pinching out leaves it. A pinch too small to pass its threshold, or one towards the
// mode already shown, returns without touching the view or the keyboard.
void ContentView::pinchEnded(qreal magnification)
{
    if (m_store.sessions().isEmpty())
        return;
    if (magnification < pinchInThreshold && !m_state->isTileMode()) {
        setTileMode(true, pinchFadeMs);
    } else if (magnification > pinchOutThreshold && m_state->isTileMode()) {
        // Read before the grid goes, while the frames still describe what is on screen. With no
        // tile under the pointer the selection stays. A new selection leaves tile mode through
        // selectionChanged(), and the call below then finds nothing to switch or fade.
        if (const auto id = sessionUnderPointer())
            m_state->setSelection(*id);
        setTileMode(false, pinchFadeMs);
    } else {
        return;
    }
    scheduleKeyboardToSelection();
}

std::optional<QUuid> ContentView::sessionUnderPointer() const
{
    QWidget *key = QApplication::activeWindow();
    if (!key)
        key = const_cast<ContentView *>(this);
    auto *main = qobject_cast<QMainWindow *>(key);
    QWidget *content = main ? main->centralWidget() : key;
    if (!content)
        return std::nullopt;
    const QPointF point = content->mapFromGlobal(QCursor::pos());
    const WindowState::PaneFrames &frames = m_state->paneFrames();
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        // With tiles from 0 to 400 and from 400 to 800, x = 400 falls in the second one only.
        const QRectF &r = it.value();
        // Half-open: a point on the shared edge of two rectangles belongs to one of them.
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top()
            && point.y() < r.bottom())
            return it.key();
    }
    return std::nullopt;
}

// The filter sees the events of the whole application, so gestures over the sidebar or in other
// windows are sorted out here. Objects that are not widgets give false.
bool ContentView::inDetailArea(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && (widget == m_detail || m_detail->isAncestorOf(widget));
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && inDetailArea(watched)) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // A factor left from a gesture that never ended would otherwise count towards this
            // one.
            m_pinchFactor = 1.0;
            m_pinching = false;
            return false;
        case Qt::ZoomNativeGesture:
            // Each event carries a relative step, so the steps multiply: 0.1 twice gives 1.1 * 1.1
            // = 1.21. Returning true keeps the zoom from the terminal under the fingers, while
            // begin and end are passed on.
            m_pinchFactor *= 1.0 + gesture->value();
            m_pinching = true;
            return true;
        case Qt::EndNativeGesture:
            // An end without a zoom step before it, as after a rotation, is not a pinch and must
            // not switch the mode.
            if (m_pinching) {
                m_pinching = false;
                pinchEnded(m_pinchFactor);
            }
            m_pinchFactor = 1.0;
            return false;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::Gesture && watched == m_detail) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            gestures->accept(pinch);
            // The earlier states are accepted and consumed too, but only the finished pinch acts,
            // so one gesture switches the mode once at most.
            if (pinch->state() == Qt::GestureFinished)
                pinchEnded(pinch->totalScaleFactor());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The colour is set on the label's own palette and so does not follow the window's; changeEvent()
// calls this again when the palette changes.
void ContentView::recolourHeadline()
{
    QPalette p = m_headline->palette();
    p.setColor(QPalette::WindowText, SymbolView::secondaryColor(palette()));
    m_headline->setPalette(p);
}

void ContentView::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Change events can arrive while the window is still being built, which the checks on
    // m_headline and m_toolBar allow for.
    if (event->type() == QEvent::PaletteChange && m_headline)
        recolourHeadline();
    // A new font or style changes the size hints, so the widths fixed earlier have to be measured
    // again.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && m_toolBar)
        fixToolBarSlots();
}

void ContentView::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // they must not move the focus or announce the window again. The selection is repaired before
    // appeared() goes out, so its receivers find a valid one.
    if (!event->spontaneous()) {
        repairSelection();
        emit appeared();
        // A new window opens ready to type into its session: the terminal takes the focus
        // now, while no other widget has it, rather than after the window is activated.
        if (!focusWidget())
            if (LocalProcessTerminalView *terminal = selectedTerminal())
                terminal->setFocus(Qt::ActiveWindowFocusReason);
    }
}
