#pragma once

#include "TerminalInputText.h"
#include "TerminalScreenLock.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LocalProcessTerminalView;
class QProcessEnvironment;
class TerminalScreen;

// What a terminal view tells the object that runs its process.
class LocalProcessTerminalViewDelegate
{
public:
    virtual ~LocalProcessTerminalViewDelegate() = default;
    virtual void sizeChanged(LocalProcessTerminalView *source, int columns, int rows) = 0;
    virtual void setTerminalTitle(LocalProcessTerminalView *source, const QString &title) = 0;
    // OSC 7: the program reported its current directory (a file:// URL or a path).
    virtual void hostCurrentDirectoryUpdate(LocalProcessTerminalView *source, const QString &directory) = 0;
    // The child ended; the code is its exit status, or 128 + the signal number.
    virtual void processTerminated(LocalProcessTerminalView *source, std::optional<int> exitCode) = 0;
    // The program asked for a desktop notification (OSC 9, 777 or 99); plain, bounded texts.
    virtual void notificationPosted(LocalProcessTerminalView *source, const QString &title,
                                    const QString &body)
    {
        Q_UNUSED(source) Q_UNUSED(title) Q_UNUSED(body)
    }
    // A bell on its own (BEL), not the one that ends a sequence.
    virtual void bellRang(LocalProcessTerminalView *source) { Q_UNUSED(source) }
    // OSC 9;4: state 0 done, 1 normal, 2 error, 3 indeterminate, 4 paused; percent or -1.
    virtual void progressReported(LocalProcessTerminalView *source, int state, int percent)
    {
        Q_UNUSED(source) Q_UNUSED(state) Q_UNUSED(percent)
    }
};

// A terminal widget that runs one child process on a pseudo-terminal, emulates an
// xterm-compatible colour terminal and renders its screen. The child's output is read and
// parsed on a thread of the pty's own; the delegate is called, and the widget used, only on
// the thread that made the view.
class LocalProcessTerminalView : public QWidget
{
    Q_OBJECT
public:
    explicit LocalProcessTerminalView(QWidget *parent = nullptr);
    ~LocalProcessTerminalView() override;

    // Not owned; the delegate must clear itself (set nullptr) before it goes away.
    void setProcessDelegate(LocalProcessTerminalViewDelegate *delegate);
    LocalProcessTerminalViewDelegate *processDelegate() const;

    // Starts the child on a new pseudo-terminal. `environment` ("KEY=value" entries) is the
    // child's complete environment. Ignored while a child started here still runs. A child
    // that cannot be executed prints why on the terminal and exits with 127.
    void startProcess(const QString &executable, const QStringList &args = {},
                      const QStringList &environment = {},
                      const std::optional<QString> &execName = std::nullopt,
                      const std::optional<QString> &currentDirectory = std::nullopt);
    bool isProcessRunning() const;
    // The child's process id while it runs, else 0.
    qint64 processId() const;

    // Writes the UTF-8 bytes of the text to the child's terminal input, as if typed.
    void send(const QString &text);
    void send(const QByteArray &bytes);
    // Parses the text as terminal output and displays it; nothing is sent to the child.
    void feed(const QString &text);
    void feed(const QByteArray &bytes);

    void setTerminalFont(const QFont &font);
    QFont terminalFont() const;
    void setNativeForegroundColor(const QColor &color);
    QColor nativeForegroundColor() const;
    void setNativeBackgroundColor(const QColor &color);
    QColor nativeBackgroundColor() const;

    int columns() const;
    int rows() const;
    // The character (a whole grapheme) in a cell of the live screen, row 0 at the top;
    // none for an empty cell or the right half of a wide character.
    std::optional<QString> characterAt(int column, int row) const;

    // The environment for a true-colour terminal named "xterm-256color": TERM, COLORTERM,
    // LANG=defaultLanguage(), then LOGNAME, USER, DISPLAY, LC_TYPE, USER, HOME from the given
    // environment (this process's by default) when present. On Linux the variables that
    // reach the desktop's services follow DISPLAY: XAUTHORITY, WAYLAND_DISPLAY,
    // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, SSH_AUTH_SOCK.
    static QStringList defaultEnvironment();
    static QStringList defaultEnvironment(const QProcessEnvironment &from);
    // "en_US.UTF-8" where that locale is installed, else "C.UTF-8": either keeps a shell's
    // line editor reading UTF-8, so Japanese stays whole.
    static QString defaultLanguage();

    // Input-method operations. Qt's QInputMethodEvent maps onto them (preedit = marked text,
    // commit = insert text), and printable text of ordinary key presses goes through
    // insertText too. The base versions show the preedit over the cursor and send commits.
    virtual void setMarkedText(const QVariant &text, TextRange selectedRange, TextRange replacementRange);
    virtual void insertText(const QVariant &text, TextRange replacementRange);
    virtual void unmarkText();
    virtual bool hasMarkedText() const;
    virtual TextRange markedRange() const;
    virtual QStringList validAttributesForMarkedText() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Scroll-back: lines kept above the live screen, and how far up the view is scrolled
    // (0 shows the live screen).
    int scrollbackLines() const;
    int scrollOffset() const;
    void setScrollOffset(int lines);

    // The selected text as it goes to the clipboard; empty when nothing is selected.
    QString selectedText() const;
    void copy();
    // Selects everything: the scroll-back and the screen.
    void selectAll();
    // Pastes the clipboard, or a text, as the program asked (bracketed when it turned that on),
    // with controls that could act as commands removed.
    void paste();
    // Sends text as a paste. One the terminal's input queue cannot take (the program has
    // not read what came before) is refused whole, with a bell and a notice in the view.
    void pasteText(const QString &text);
    // The notice the view shows over its bottom edge for a few seconds, or empty.
    QString notice() const;
    // Input and replies waiting for the child to read them, and the replies dropped because
    // too many waited.
    qsizetype pendingInputBytes() const;
    qint64 droppedReplyBytes() const;

    // Links in the text (http, https, ftp, file, mailto, www. hosts) are underlined under the
    // pointer while Ctrl is held (Command on macOS) and opened on Ctrl+click, also while the
    // program takes the mouse. The opener gets only URLs of those schemes; the default hands
    // them to the desktop (QDesktopServices::openUrl).
    void setLinkOpener(std::function<void(const QUrl &)> opener);
    // The link underlined under the pointer; empty when there is none.
    QUrl hoveredLink() const;

    // True while the program holds the screen with synchronized output (mode 2026): the view
    // does not repaint until it ends, or for 150 ms at most.
    bool isRepaintHeld() const;

    // The terminal model behind the view, read only and under its lock for as long as the
    // returned object lives: the pty's reader thread feeds it meanwhile. Keep it short, and
    // call nothing of this view while holding it.
    TerminalScreenLock lockedScreen() const;
    // The same without waiting: nothing while the reader has the lock (it then lets go at the
    // end of its piece, so a try a millisecond later gets it). For work that can come back
    // for the screen, so a reader the system took off its core cannot stall the event loop.
    std::optional<TerminalScreenLock> tryLockedScreen() const;
    // Reads the screen under its lock without waiting for it: at once when the lock is free,
    // else where it is held next (the reader, at the end of its piece, or this thread a
    // moment later), after the input that waits for it. `done` then runs on this thread,
    // unless `context` has gone: before this returns when the lock was free, else later.
    // `read` may run on the reader's thread: it touches nothing but the screen and its own.
    void readScreen(QObject *context, std::function<void(const TerminalScreen &)> read, std::function<void()> done);
    // The widget size that shows exactly a grid of this many cells.
    QSize sizeForGrid(int columns, int rows) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The child's output was shown (coalesced to at most one per frame).
    void screenUpdated();

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
