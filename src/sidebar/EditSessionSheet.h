#pragma once

#include "Session.h"

#include <QDialog>

class ColorPicker;
class QCheckBox;
class QLineEdit;
class QPushButton;
class SessionStore;
class TerminalSessionRegistry;

// The window-modal sheet "ラベルを編集": changes a session's title and colour. Saving updates
// the stored record and the running controller's copy, so every view shows the new label at
// once while the terminal keeps running.
class EditSessionSheet : public QDialog
{
    Q_OBJECT
public:
    // The store and the registry must outlive the sheet.
    EditSessionSheet(SessionStore &store, TerminalSessionRegistry &registry, const Session &original,
                     QWidget *parent = nullptr);

    const Session &original() const { return m_original; }

    // True when the title holds more than white space.
    bool canSave() const;
    // Writes the edited label to the store and the controller and closes; does nothing
    // while !canSave().
    void save();

    QLineEdit *titleField() const { return m_title; }
    ColorPicker *colorPicker() const { return m_color; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    // The "続きから再開" switch; null when the registry keeps no continuity.
    QCheckBox *resumeSwitch() const { return m_resume; }

private:
    SessionStore &m_store;
    TerminalSessionRegistry &m_registry;
    const Session m_original;
    QLineEdit *m_title;
    ColorPicker *m_color;
    QPushButton *m_cancel;
    QPushButton *m_save;
    QCheckBox *m_resume = nullptr;
};
