#include "LocalProcessTerminalView.h"

#include "LocalProcessTerminalViewPrivate.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMetaObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>
#include <QThread>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

LocalProcessTerminalView::Private::Private(LocalProcessTerminalView *view)
    : q(view), screen(std::make_unique<TerminalScreen>(80, 24))
{
}

LocalProcessTerminalView::LocalProcessTerminalView(QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_KeyCompression, false);
    setCursor(Qt::IBeamCursor);
    // Motion without a button is wanted for links under Ctrl; it costs nothing otherwise.
    setMouseTracking(true);
    d->screen->setDefaultColors(d->foreground.rgb() & 0xffffff, d->background.rgb() & 0xffffff);

    // The screen's callbacks run where it is fed: mostly on the pty's reader thread, with the
    // lock held. Replies go straight into the pty's queue; everything for the delegate, the
    // clipboard and the widget is queued to this thread.
    TerminalScreen &screen = *d->screen;
    screen.onOutput = [this](const char *data, size_t size) {
        // On the reader thread these are replies, which the pty drops past its cap, unless
        // they encode input that waited for the lock.
        if (d->drainingInput)
            d->pty.writeInput(data, qsizetype(size));
        else if (!d->feeding)
            d->pty.write(data, qsizetype(size));
    };
    screen.onBell = d->queued([this] {
        d->bell();
        if (d->delegate)
            d->delegate->bellRang(this);
    });
    screen.onNotification = d->queued([this](const QString &title, const QString &body) {
        if (d->delegate)
            d->delegate->notificationPosted(this, title, body);
    });
    screen.onProgress = d->queued([this](int state, int percent) {
        if (d->delegate)
            d->delegate->progressReported(this, state, percent);
    });
    // A program that turns focus reports on learns at once whether it has the focus.
    // Told after the sequence that turned the mode on has been taken in whole.
    screen.onFocusReportingChanged = [this](bool) {
        d->reportedFocus.reset(); // under the lock, where it is kept
        d->queueEvent([this] {
            QMetaObject::invokeMethod(
                this, [this] { d->reportFocus(std::nullopt, true); }, Qt::QueuedConnection);
        });
    };
    screen.onTitleChanged = d->queued([this](const QString &title) {
        if (d->delegate)
            d->delegate->setTerminalTitle(this, title);
    });
    screen.onCurrentDirectoryChanged = d->queued([this](const QString &directory) {
        if (d->delegate)
            d->delegate->hostCurrentDirectoryUpdate(this, directory);
    });
    screen.onClipboardWrite = d->queued([](const QString &text) {
        // Programs may set the clipboard (OSC 52); reading it back is never answered.
        QGuiApplication::clipboard()->setText(text);
    });
    screen.onSynchronizedOutputChanged = [this](bool held) {
        if (held)
            d->synchronizedSince.start();
        else
            d->synchronizedSince.invalidate();
        d->queueEvent([this, held] { d->setSynchronized(held); });
    };

    // Runs on the reader thread, with the lock held, for each piece of output; input that
    // found the lock taken meanwhile goes out before it is let go.
    d->pty.setOutputHandler(
        [this](const char *data, qsizetype size) {
            d->screen->feed(data, size_t(size));
            d->drainInput(false);
            d->publishModes();
            d->outputParsed();
        },
        &d->screenMutex);
    d->inputRetryTimer.setSingleShot(true);
    connect(&d->inputRetryTimer, &QTimer::timeout, this, [this] { d->retryInputNow(); });
    connect(&d->pty, &PtyProcess::outputReady, this, [this] { d->screenChanged(); });
    connect(&d->pty, &PtyProcess::finished, this, [this](int code) {
        // The reader has handed everything over and is gone: show the last of it, then the end.
        QPointer<LocalProcessTerminalView> self(this);
        d->runEvents();
        if (!self)
            return;
        d->flushFrame(true);
        if (d->delegate)
            d->delegate->processTerminated(this, code);
    });

    d->synchronizedTimer.setSingleShot(true);
    connect(&d->synchronizedTimer, &QTimer::timeout, this, [this] {
        // The program held the screen too long: show what it has drawn so far (at the
        // frame's next try while the parse thread has it, as the hold is over by now).
        d->synchronizedHeld = false;
        d->flushFrame(true, Private::FrameWait::Retry);
    });
    d->noticeTimer.setSingleShot(true);
    connect(&d->noticeTimer, &QTimer::timeout, this, [this] {
        d->notice.clear();
        update();
    });
    d->bellTimer.setSingleShot(true);
    connect(&d->bellTimer, &QTimer::timeout, this, [this] {
        d->bellShowing = false;
        update();
    });
    d->blinkTimer.setInterval(Private::cursorBlinkMs);
    connect(&d->blinkTimer, &QTimer::timeout, this, [this] {
        d->blinkVisible = !d->blinkVisible;
        if (!d->synchronizedHeld)
            update(d->cellRect(d->frame.cursor.column, d->frame.cursor.line + d->scrollOffset, 2));
    });
    d->autoScrollTimer.setInterval(50);
    connect(&d->autoScrollTimer, &QTimer::timeout, this, [this] {
        if (!d->selecting || d->autoScrollDirection == 0) {
            d->autoScrollTimer.stop();
            return;
        }
        d->scrollBy(d->autoScrollDirection);
        d->selectAt(mapFromGlobal(QCursor::pos()), d->selection.mode(), true);
    });
    d->sinceFrame.start();
    d->lastBell.start();
    d->refreshFrame(true, true);
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    // The reader feeds the screen, whose callbacks point back at this view: it stops first.
    d->pty.stopReading();
    TerminalFrameClock::instance().forget(d.get());
    disconnect(&d->pty, nullptr, this, nullptr);
    d->screen->onOutput = nullptr;
}

void LocalProcessTerminalView::setProcessDelegate(LocalProcessTerminalViewDelegate *delegate)
{
    d->delegate = delegate;
}

LocalProcessTerminalViewDelegate *LocalProcessTerminalView::processDelegate() const
{
    return d->delegate;
}

void LocalProcessTerminalView::startProcess(const QString &executable, const QStringList &args,
                                            const QStringList &environment,
                                            const std::optional<QString> &execName,
                                            const std::optional<QString> &currentDirectory)
{
    if (d->pty.isRunning())
        return;
    PtyProcess::Options options;
    options.executable = executable;
    options.arguments = args;
    options.environment = environment;
    options.argv0 = execName;
    options.workingDirectory = currentDirectory;
    options.columns = d->frame.columns;
    options.rows = d->frame.rows;
    options.pixelWidth = options.columns * d->renderer.cellWidth();
    options.pixelHeight = options.rows * d->renderer.cellHeight();
    if (d->pty.start(options))
        return;
    // No pseudo-terminal to be had: say so where the program's output would have gone, and
    // report the end as for a program that cannot be run.
    const QByteArray reason = std::strerror(errno);
    feed(QByteArray("velmora: cannot open a pseudo-terminal: ") + reason + "\r\n");
    QPointer<LocalProcessTerminalView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->d->delegate)
            self->d->delegate->processTerminated(self, 127);
    });
}

bool LocalProcessTerminalView::isProcessRunning() const
{
    return d->pty.isRunning();
}

qint64 LocalProcessTerminalView::processId() const
{
    return d->pty.pid();
}

void LocalProcessTerminalView::send(const QString &text)
{
    send(text.toUtf8());
}

void LocalProcessTerminalView::send(const QByteArray &bytes)
{
    d->lastInput.restart();
    // Behind input that waits for the screen's lock, never before it.
    if (d->inputWaiting())
        d->withScreen([this, bytes] { d->pty.writeInput(bytes.constData(), bytes.size()); }, false, bytes.size());
    else
        d->pty.write(bytes);
}

void LocalProcessTerminalView::feed(const QString &text)
{
    feed(text.toUtf8());
}

void LocalProcessTerminalView::feed(const QByteArray &bytes)
{
    {
        auto lock = d->lockScreen();
        d->feeding = true;
        d->screen->feed(bytes);
        d->feeding = false;
        d->publishModes();
    }
    // What the owner feeds is in the frame when this returns, as if painted at once.
    QPointer<LocalProcessTerminalView> self(this);
    d->runEvents();
    if (!self)
        return;
    d->refreshFrame(false);
    d->screenChanged();
}

void LocalProcessTerminalView::setTerminalFont(const QFont &font)
{
    // Owners re-apply the font on every update of their state (twice a second while a
    // program works); the same font again must cost nothing.
    if (d->requestedFont && *d->requestedFont == font)
        return;
    d->requestedFont = font;
    d->renderer.setFont(font);
    d->fullRepaint = true;
    updateGeometry();
    d->applyGeometry();
    update();
}

QFont LocalProcessTerminalView::terminalFont() const
{
    return d->requestedFont.value_or(d->renderer.font());
}

void LocalProcessTerminalView::setNativeForegroundColor(const QColor &color)
{
    if (color == d->foreground)
        return;
    d->foreground = color;
    d->withScreen([this, colors = std::pair(d->foreground.rgb() & 0xffffff, d->background.rgb() & 0xffffff)] {
        d->screen->setDefaultColors(colors.first, colors.second);
    });
    update();
}

QColor LocalProcessTerminalView::nativeForegroundColor() const
{
    return d->foreground;
}

void LocalProcessTerminalView::setNativeBackgroundColor(const QColor &color)
{
    if (color == d->background)
        return;
    d->background = color;
    d->withScreen([this, colors = std::pair(d->foreground.rgb() & 0xffffff, d->background.rgb() & 0xffffff)] {
        d->screen->setDefaultColors(colors.first, colors.second);
    });
    update();
}

QColor LocalProcessTerminalView::nativeBackgroundColor() const
{
    return d->background;
}

int LocalProcessTerminalView::columns() const
{
    d->settle();
    auto lock = d->lockScreen();
    return d->screen->columns();
}

int LocalProcessTerminalView::rows() const
{
    d->settle();
    auto lock = d->lockScreen();
    return d->screen->rows();
}

std::optional<QString> LocalProcessTerminalView::characterAt(int column, int row) const
{
    d->settle();
    auto lock = d->lockScreen();
    return d->screen->characterAt(column, row);
}

int LocalProcessTerminalView::scrollbackLines() const
{
    d->settle();
    auto lock = d->lockScreen();
    return d->screen->scrollbackLines();
}

int LocalProcessTerminalView::scrollOffset() const
{
    return d->scrollOffset;
}

void LocalProcessTerminalView::setScrollOffset(int lines)
{
    // Counted from the screen as it is now.
    d->refreshFrame(false, true);
    d->scrollTo(lines);
}

QString LocalProcessTerminalView::selectedText() const
{
    d->settle();
    return d->selectedText();
}

void LocalProcessTerminalView::copy()
{
    d->copySelection(true);
}

void LocalProcessTerminalView::paste()
{
    d->pasteText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void LocalProcessTerminalView::pasteText(const QString &text)
{
    d->pasteText(text);
}

QString LocalProcessTerminalView::notice() const
{
    return d->notice;
}

qsizetype LocalProcessTerminalView::pendingInputBytes() const
{
    return d->pty.pendingWriteBytes() + d->queuedInputBytes.load(std::memory_order_relaxed);
}

qint64 LocalProcessTerminalView::droppedReplyBytes() const
{
    return d->pty.droppedReplyBytes();
}

bool LocalProcessTerminalView::isRepaintHeld() const
{
    return d->synchronizedHeld;
}

TerminalScreenLock LocalProcessTerminalView::lockedScreen() const
{
    d->settle();
    return TerminalScreenLock(d->screenMutex, *d->screen);
}

std::optional<TerminalScreenLock> LocalProcessTerminalView::tryLockedScreen() const
{
    if (!d->screenMutex.tryLockForFrame())
        return std::nullopt;
    return TerminalScreenLock(d->screenMutex, *d->screen, std::adopt_lock);
}

void LocalProcessTerminalView::readScreen(QObject *context, std::function<void(const TerminalScreen &)> read,
                                          std::function<void()> done)
{
    if (!d->inputWaiting() && d->screenMutex.tryLockForFrame()) {
        {
            std::unique_lock lock(d->screenMutex, std::adopt_lock);
            read(*d->screen);
        }
        done();
        return;
    }
    // Made and dropped on this thread; the reader's thread only passes it on.
    auto finish = std::make_shared<std::function<void()>>(
        [context = QPointer<QObject>(context), done = std::move(done)] {
            if (context)
                done();
        });
    d->withScreen([this, read = std::move(read), finish]() mutable {
        read(*d->screen);
        // Through the view's events, in order with the screen's own: the reader wakes this
        // thread for them at the end of its piece; here nothing else would.
        d->queueEvent([finish = std::move(finish)] { (*finish)(); });
        if (QThread::currentThread() == thread())
            QMetaObject::invokeMethod(this, [this] { d->runEvents(); }, Qt::QueuedConnection);
    });
}

QSize LocalProcessTerminalView::sizeForGrid(int columns, int rows) const
{
    return QSize(columns * d->renderer.cellWidth() + 2 * Private::paddingX,
                 rows * d->renderer.cellHeight() + 2 * Private::paddingY);
}

QSize LocalProcessTerminalView::sizeHint() const
{
    return sizeForGrid(80, 24);
}

QSize LocalProcessTerminalView::minimumSizeHint() const
{
    return sizeForGrid(2, 1);
}

QStringList LocalProcessTerminalView::defaultEnvironment()
{
    return defaultEnvironment(QProcessEnvironment::systemEnvironment());
}

QStringList LocalProcessTerminalView::defaultEnvironment(const QProcessEnvironment &from)
{
    QStringList env{QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor"),
                    QStringLiteral("LANG=") + defaultLanguage()};
    // DISPLAY lets programs in the terminal open windows; on Linux the X authority, Wayland,
    // the session bus and the ssh agent are what they need to reach the rest of the desktop.
    static const char *const names[] = {"LOGNAME", "USER", "DISPLAY",
#ifdef Q_OS_LINUX
                                        "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                        "DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK",
#endif
                                        "LC_TYPE", "USER", "HOME"};
    for (const char *name : names) {
        const QString key = QString::fromLatin1(name);
        if (from.contains(key))
            env << key + QLatin1Char('=') + from.value(key);
    }
    return env;
}

QString LocalProcessTerminalView::defaultLanguage()
{
    static const QString language = [] {
        if (const locale_t us = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr))) {
            ::freelocale(us);
            return QStringLiteral("en_US.UTF-8");
        }
        return QStringLiteral("C.UTF-8");
    }();
    return language;
}

// --- Input methods. The base view shows the preedit over the cursor and sends commits.

void LocalProcessTerminalView::setMarkedText(const QVariant &text, TextRange, TextRange)
{
    d->preedit = textValue(text);
    update();
}

void LocalProcessTerminalView::insertText(const QVariant &text, TextRange)
{
    const bool hadPreedit = !d->preedit.isEmpty();
    d->preedit.clear();
    const QString value = textValue(text);
    if (!value.isEmpty()) {
        d->scrollToBottom();
        send(value);
    }
    if (hadPreedit)
        update();
}

void LocalProcessTerminalView::unmarkText()
{
    if (d->preedit.isEmpty())
        return;
    d->preedit.clear();
    update();
}

bool LocalProcessTerminalView::hasMarkedText() const
{
    return !d->preedit.isEmpty();
}

TextRange LocalProcessTerminalView::markedRange() const
{
    if (d->preedit.isEmpty())
        return {};
    return {0, d->preedit.size()};
}

QStringList LocalProcessTerminalView::validAttributesForMarkedText() const
{
    return {QStringLiteral("underline"), QStringLiteral("foregroundColor"), QStringLiteral("backgroundColor")};
}

QVariant LocalProcessTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        // The cursor's cell even while the program hides the cursor, so the candidate
        // window opens where the text goes: as the parse thread last left it.
        const TerminalPos cursor = d->publishedCursorPosition();
        return d->cellRect(cursor.column, cursor.line + d->scrollOffset);
    }
    case Qt::ImFont:
        return d->renderer.font();
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImAbsolutePosition:
        return 0;
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhNoTextHandles);
    case Qt::ImInputItemClipRectangle:
        return rect();
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void LocalProcessTerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
        d->scrollToBottom();
    TextRange replacement;
    if (event->replacementStart() != 0 || event->replacementLength() != 0)
        replacement = {event->replacementStart(), event->replacementLength()};
    if (!event->commitString().isEmpty())
        insertText(event->commitString(), replacement);
    const QString preedit = event->preeditString();
    if (!preedit.isEmpty()) {
        TextRange selected{0, 0};
        for (const QInputMethodEvent::Attribute &a : event->attributes()) {
            if (a.type == QInputMethodEvent::Cursor)
                selected = {a.start, 0};
        }
        setMarkedText(QVariant::fromValue(AttributedText{preedit, event->attributes()}), selected, replacement);
    } else if (event->commitString().isEmpty() && hasMarkedText()) {
        // The composition was cancelled.
        setMarkedText(QString(), TextRange{0, 0}, replacement);
    }
    event->accept();
}
