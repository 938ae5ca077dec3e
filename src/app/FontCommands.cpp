/*
 * Changes a terminal's font size one step at a time, asking the provider for the controller anew
 * on each press and each refresh(), so no controller pointer is kept between calls.
 */
#include "FontCommands.h"

#include "TerminalSessionController.h"

#include <QAction>
#include <QKeySequence>

#include <algorithm>

FontCommands::FontCommands(Provider provider, QObject *parent)
    : QObject(parent),
      m_provider(std::move(provider)),
      m_enlarge(new QAction(QStringLiteral("フォントサイズを大きく"), this)),
      m_reduce(new QAction(QStringLiteral("フォントサイズを小さく"), this))
{
    // "+" sits on the "=" key of most layouts, so Ctrl+= counts as well.
    m_enlarge->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    m_reduce->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    for (QAction *a : {m_enlarge, m_reduce})
        a->setShortcutContext(Qt::WindowShortcut);
    connect(m_enlarge, &QAction::triggered, this, &FontCommands::enlarge);
    connect(m_reduce, &QAction::triggered, this, &FontCommands::reduce);
    refresh();
}

void FontCommands::enlarge()
{
    change(step);
}

void FontCommands::reduce()
{
    change(-step);
}

void FontCommands::change(double delta)
{
    TerminalSessionController *controller = m_provider ? m_provider() : nullptr;
    if (!controller)
        return;
    // The sum is clamped, not the step: at 48 enlarging gives 49 and falls back to 48, and 8.5
    // reduced lands on 8 instead of 7.5.
    controller->setFontSize(std::clamp(controller->fontSize() + delta, minimumSize, maximumSize));
    controller->applyFont();
}

void FontCommands::refresh()
{
    // An empty provider counts as no controller, since calling an empty std::function would throw.
    const bool available = m_provider && m_provider();
    m_enlarge->setEnabled(available);
    m_reduce->setEnabled(available);
}
