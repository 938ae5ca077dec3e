#pragma once

#include "Session.h"

#include <QDialog>

class ColorPicker;
class GroupedForm;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SessionContinuity;
class SessionStore;

// The window-modal sheet that creates a session: title, label colour, working directory
// (typed or chosen) and an optional start command.
class NewSessionSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *defaultStartCommand = "claude";

    // The store must outlive the sheet.
    explicit NewSessionSheet(SessionStore &store, QWidget *parent = nullptr);

    // Adds the "続きから再開" switch; its choice is stored for the new session on 作成.
    // Not owned; must outlive the sheet.
    void setContinuity(SessionContinuity *continuity);
    // Null until setContinuity().
    QCheckBox *resumeSwitch() const { return m_resume; }

    // True when the title and the directory hold more than white space, and the directory
    // holds no control character (typed into a terminal, one would act before the path is
    // read).
    bool canCreate() const;
    // Why the directory is refused, with its control characters made visible; empty when
    // it is not.
    QString directoryProblem() const;
    // Appends the session built from the fields and closes; does nothing while !canCreate().
    void create();
    // Opens the folder chooser; a confirmed choice replaces the directory field.
    void chooseDirectory();

    QLineEdit *titleField() const { return m_title; }
    ColorPicker *colorPicker() const { return m_color; }
    QLineEdit *directoryField() const { return m_directory; }
    QLabel *directoryProblemLabel() const { return m_directoryProblem; }
    QLineEdit *commandField() const { return m_command; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *createButton() const { return m_create; }

signals:
    // The session has been added to the store.
    void created(const Session &session);

protected:
    // A folder dropped on the directory field (from a file manager) fills in its path.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateCreateButton();

    SessionStore &m_store;
    SessionContinuity *m_continuity = nullptr;
    GroupedForm *m_form = nullptr;
    QCheckBox *m_resume = nullptr;
    QLineEdit *m_title;
    ColorPicker *m_color;
    QLineEdit *m_directory;
    QLabel *m_directoryProblem;
    QLineEdit *m_command;
    QPushButton *m_choose;
    QPushButton *m_cancel;
    QPushButton *m_create;
};
