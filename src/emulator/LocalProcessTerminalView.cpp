#include "LocalProcessTerminalView.h"

#include "PtyProcess.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProcessEnvironment>

#include <vterm.h>

struct LocalProcessTerminalView::Private
{
    LocalProcessTerminalView *q = nullptr;
    LocalProcessTerminalViewDelegate *delegate = nullptr;
    PtyProcess pty;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    QFont font;
    QColor fg = QColor(235, 235, 235);
    QColor bg = Qt::black;
    int cols = 80;
    int rowCount = 24;

    static void output(const char *s, size_t len, void *user)
    {
        static_cast<Private *>(user)->pty.write(s, qsizetype(len));
    }
};

LocalProcessTerminalView::LocalProcessTerminalView(QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->vt = vterm_new(d->rowCount, d->cols);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::output, d.get());
    d->screen = vterm_obtain_screen(d->vt);
    vterm_screen_reset(d->screen, 1);
    d->font = QFont(QStringLiteral("monospace"), 13);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    d->pty.setOutputHandler([this](const char *data, qsizetype size) {
        vterm_input_write(d->vt, data, size_t(size));
        update();
        emit screenUpdated();
    });
    connect(&d->pty, &PtyProcess::finished, this, [this](int code) {
        if (d->delegate)
            d->delegate->processTerminated(this, code);
    });
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    vterm_free(d->vt);
}

void LocalProcessTerminalView::setProcessDelegate(LocalProcessTerminalViewDelegate *delegate) { d->delegate = delegate; }
LocalProcessTerminalViewDelegate *LocalProcessTerminalView::processDelegate() const { return d->delegate; }

void LocalProcessTerminalView::startProcess(const QString &executable, const QStringList &args,
                                            const QStringList &environment,
                                            const std::optional<QString> &execName,
                                            const std::optional<QString> &currentDirectory)
{
    if (d->pty.isRunning())
        return;
    PtyProcess::Options o;
    o.executable = executable;
    o.arguments = args;
    o.environment = environment;
    o.argv0 = execName;
    o.workingDirectory = currentDirectory;
    o.columns = d->cols;
    o.rows = d->rowCount;
    d->pty.start(o);
}

bool LocalProcessTerminalView::isProcessRunning() const { return d->pty.isRunning(); }
qint64 LocalProcessTerminalView::processId() const { return d->pty.pid(); }

void LocalProcessTerminalView::send(const QString &text) { send(text.toUtf8()); }
void LocalProcessTerminalView::send(const QByteArray &bytes) { d->pty.write(bytes); }
void LocalProcessTerminalView::feed(const QString &text) { feed(text.toUtf8()); }
void LocalProcessTerminalView::feed(const QByteArray &bytes)
{
    vterm_input_write(d->vt, bytes.constData(), size_t(bytes.size()));
    update();
}

void LocalProcessTerminalView::setTerminalFont(const QFont &font) { d->font = font; update(); }
QFont LocalProcessTerminalView::terminalFont() const { return d->font; }
void LocalProcessTerminalView::setNativeForegroundColor(const QColor &color) { d->fg = color; update(); }
QColor LocalProcessTerminalView::nativeForegroundColor() const { return d->fg; }
void LocalProcessTerminalView::setNativeBackgroundColor(const QColor &color) { d->bg = color; update(); }
QColor LocalProcessTerminalView::nativeBackgroundColor() const { return d->bg; }
int LocalProcessTerminalView::columns() const { return d->cols; }
int LocalProcessTerminalView::rows() const { return d->rowCount; }

std::optional<QString> LocalProcessTerminalView::characterAt(int column, int row) const
{
    if (column < 0 || row < 0 || column >= d->cols || row >= d->rowCount)
        return std::nullopt;
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(d->screen, VTermPos{row, column}, &cell) || cell.chars[0] == 0
        || cell.chars[0] == uint32_t(-1))
        return std::nullopt;
    QString s;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        s += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cell.chars[i]), 1);
    return s;
}

QStringList LocalProcessTerminalView::defaultEnvironment()
{
    QStringList env{QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor"),
                    QStringLiteral("LANG=en_US.UTF-8")};
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "USER", "HOME"}) {
        const QString key = QString::fromLatin1(name);
        if (pe.contains(key))
            env << key + QLatin1Char('=') + pe.value(key);
    }
    return env;
}

void LocalProcessTerminalView::setMarkedText(const QVariant &, TextRange, TextRange) {}
void LocalProcessTerminalView::insertText(const QVariant &text, TextRange) { send(textValue(text)); }
void LocalProcessTerminalView::unmarkText() {}
bool LocalProcessTerminalView::hasMarkedText() const { return false; }
TextRange LocalProcessTerminalView::markedRange() const { return {}; }
QStringList LocalProcessTerminalView::validAttributesForMarkedText() const { return {}; }

QVariant LocalProcessTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return QWidget::inputMethodQuery(query);
}

void LocalProcessTerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        insertText(event->commitString(), {});
    event->accept();
}

bool LocalProcessTerminalView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QWidget::event(event);
}

void LocalProcessTerminalView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), d->bg);
    p.setFont(d->font);
    QFontMetricsF fm(d->font);
    const qreal cw = fm.horizontalAdvance(QLatin1Char('M'));
    const qreal ch = fm.height();
    p.setPen(d->fg);
    for (int r = 0; r < d->rowCount; ++r) {
        QString line;
        for (int c = 0; c < d->cols; ++c)
            line += characterAt(c, r).value_or(QStringLiteral(" "));
        p.drawText(QPointF(0, r * ch + fm.ascent()), line);
    }
    VTermPos cur;
    vterm_state_get_cursorpos(vterm_obtain_state(d->vt), &cur);
    p.fillRect(QRectF(cur.col * cw, cur.row * ch, cw, ch), QColor(200, 200, 200, 160));
}

void LocalProcessTerminalView::resizeEvent(QResizeEvent *)
{
    QFontMetricsF fm(d->font);
    const int c = qMax(1, int(width() / fm.horizontalAdvance(QLatin1Char('M'))));
    const int r = qMax(1, int(height() / fm.height()));
    if (c == d->cols && r == d->rowCount)
        return;
    d->cols = c;
    d->rowCount = r;
    vterm_set_size(d->vt, r, c);
    d->pty.resize(c, r);
    if (d->delegate)
        d->delegate->sizeChanged(this, c, r);
}

void LocalProcessTerminalView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace: send(QByteArray("\x7f")); return;
    case Qt::Key_Return: case Qt::Key_Enter: send(QByteArray("\r")); return;
    case Qt::Key_Tab: send(QByteArray("\t")); return;
    case Qt::Key_Up: send(QByteArray("\x1b[A")); return;
    case Qt::Key_Down: send(QByteArray("\x1b[B")); return;
    case Qt::Key_Right: send(QByteArray("\x1b[C")); return;
    case Qt::Key_Left: send(QByteArray("\x1b[D")); return;
    default: break;
    }
    if (!event->text().isEmpty()) {
        if (event->text().at(0).unicode() < 0x20)
            send(event->text());
        else
            insertText(event->text(), {});
    }
}

void LocalProcessTerminalView::focusInEvent(QFocusEvent *e) { QWidget::focusInEvent(e); update(); }
void LocalProcessTerminalView::focusOutEvent(QFocusEvent *e) { QWidget::focusOutEvent(e); update(); }
void LocalProcessTerminalView::mousePressEvent(QMouseEvent *e) { QWidget::mousePressEvent(e); }
void LocalProcessTerminalView::mouseMoveEvent(QMouseEvent *e) { QWidget::mouseMoveEvent(e); }
void LocalProcessTerminalView::mouseReleaseEvent(QMouseEvent *e) { QWidget::mouseReleaseEvent(e); }
void LocalProcessTerminalView::mouseDoubleClickEvent(QMouseEvent *e) { QWidget::mouseDoubleClickEvent(e); }
void LocalProcessTerminalView::wheelEvent(QWheelEvent *e) { QWidget::wheelEvent(e); }
void LocalProcessTerminalView::changeEvent(QEvent *e) { QWidget::changeEvent(e); }
