#include "VelmoraTerminalView.h"

#include <QByteArray>
#include <QTextBoundaryFinder>

VelmoraTerminalView::VelmoraTerminalView(QWidget *parent)
    : LocalProcessTerminalView(parent)
{
}

VelmoraTerminalView::~VelmoraTerminalView() = default;

qsizetype VelmoraTerminalView::graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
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
