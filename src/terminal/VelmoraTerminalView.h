#pragma once

#include "LocalProcessTerminalView.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// The terminal view of a session. A terminal has no place to show an input method's
// provisional text, so the composition is typed straight into the program: each new marked
// text replaces the previous one (erased with one DEL per user-perceived character), and
// the committed text is typed at the end. The program's own input line shows the
// composition, and the program receives exactly the committed text in the end.
class VelmoraTerminalView : public LocalProcessTerminalView
{
    Q_OBJECT
public:
    explicit VelmoraTerminalView(QWidget *parent = nullptr);
    ~VelmoraTerminalView() override;

    void setMarkedText(const QVariant &text, TextRange selectedRange,
                       TextRange replacementRange) override;
    void insertText(const QVariant &text, TextRange replacementRange) override;
    void unmarkText() override;
    bool hasMarkedText() const override;
    TextRange markedRange() const override;
    QStringList validAttributesForMarkedText() const override;

    // The marked text typed into the program and not yet erased or committed.
    QString lastMarked() const { return m_lastMarked; }

    // User-perceived characters (grapheme clusters) of a text.
    static qsizetype graphemeCount(const QString &text);

private:
    void eraseMarkedText();

    QString m_lastMarked;
};
