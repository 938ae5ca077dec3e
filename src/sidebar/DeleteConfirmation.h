#pragma once

#include "Session.h"

#include <QMessageBox>

class QPushButton;

// The question asked before a session is deleted, as a sheet of its window: the title with
// " を削除しますか？", what deleting also ends, a red 削除 and キャンセル, which is what Return
// and Escape choose. It is as wide as its text needs, so neither line breaks mid-word and
// the title bar shows the question whole.
class DeleteConfirmation : public QMessageBox
{
    Q_OBJECT
public:
    explicit DeleteConfirmation(const Session &session, QWidget *parent = nullptr);

    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }

    static QString question(const Session &session);
    // The width the title bar needs for the question, the application's name after it and
    // the window manager's buttons, up to the widest the box may be.
    int titleRoom() const;

    // The widest the text lines may make the box before they wrap.
    static constexpr int widestText = 520;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitToText();
    void styleDeleteButton();

    QPushButton *m_delete;
    QPushButton *m_cancel;
};
