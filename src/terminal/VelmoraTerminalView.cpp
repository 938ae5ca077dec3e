#include "VelmoraTerminalView.h"

#include <QByteArray>
#include <QTextBoundaryFinder>

VelmoraTerminalView::VelmoraTerminalView(QWidget *parent)
    : LocalProcessTerminalView(parent)
{
}

VelmoraTerminalView::~VelmoraTerminalView() = default;

namespace {

bool regionalIndicatorAt(const QString &text, qsizetype position)
{
    if (position + 1 >= text.size() || !text.at(position).isHighSurrogate())
        return false;
    const char32_t c = QChar::surrogateToUcs4(text.at(position), text.at(position + 1));
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

} // namespace

qsizetype VelmoraTerminalView::graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        boundaries.append(finder.position());

    // Qt 6.4 pairs regional indicators wrongly after an emoji. Within a run of them every
    // pair from the start of the run is one flag, so the run's inner boundaries are redone.
    for (qsizetype i = 0; i < text.size();) {
        if (!regionalIndicatorAt(text, i)) {
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        while (regionalIndicatorAt(text, i))
            i += 2;
        const qsizetype runEnd = i;
        boundaries.removeIf([&](qsizetype b) { return b > runStart && b < runEnd; });
        for (qsizetype b = runStart + 4; b < runEnd; b += 4)
            boundaries.append(b);
    }
    return boundaries.size();
}

void VelmoraTerminalView::eraseMarkedText()
{
    if (m_lastMarked.isEmpty())
        return;
    // The line editor deletes one character per DEL, and a user-perceived character
    // (a letter with combining marks, an emoji sequence) is one character to it.
    const qsizetype count = graphemeCount(m_lastMarked);
    if (count > 0)
        send(QByteArray(count, '\x7f'));
}

void VelmoraTerminalView::setMarkedText(const QVariant &text, TextRange, TextRange)
{
    // The ranges are ignored: the program's cursor always sits after the typed marked text.
    const QString marked = textValue(text);
    eraseMarkedText();
    if (!marked.isEmpty())
        send(marked);
    m_lastMarked = marked;
}

void VelmoraTerminalView::insertText(const QVariant &text, TextRange)
{
    if (!m_lastMarked.isEmpty()) {
        eraseMarkedText();
        m_lastMarked.clear();
    }
    const QString committed = textValue(text);
    if (!committed.isEmpty())
        send(committed);
}

void VelmoraTerminalView::unmarkText()
{
    if (m_lastMarked.isEmpty())
        return;
    eraseMarkedText();
    m_lastMarked.clear();
}

bool VelmoraTerminalView::hasMarkedText() const
{
    return !m_lastMarked.isEmpty();
}

TextRange VelmoraTerminalView::markedRange() const
{
    if (m_lastMarked.isEmpty())
        return TextRange{TextRange::notFound, 0};
    return TextRange{0, m_lastMarked.size()};
}

QStringList VelmoraTerminalView::validAttributesForMarkedText() const
{
    return {QStringLiteral("underline"), QStringLiteral("foregroundColor"),
            QStringLiteral("backgroundColor")};
}
