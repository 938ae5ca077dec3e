#pragma once

#include "ResumeTable.h"
#include "ScreenArchiveStore.h"
#include "ScreenRestoreQueue.h"
#include "SliceTurns.h"

#include <QHash>
#include <QObject>
#include <QUuid>

class UserDefaults;

// What carries a session over from one run to the next: its saved screen, and whether its
// program is started again where it left off. The per-session switch is kept under its own
// key ("Velmora.resume.v1", a JSON object of session id to true/false), so the stored session
// list keeps its form; keeping screens at all is "Velmora.keepScreens" (on unless turned off).
class SessionContinuity : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *resumeKey = "Velmora.resume.v1";
    static constexpr const char *keepScreensKey = "Velmora.keepScreens";

    // The defaults must outlive this object. `screensDirectory` empty: the standard place.
    explicit SessionContinuity(UserDefaults &defaults, const QString &screensDirectory = {},
                               const QString &resumeFile = ResumeTable::defaultFile(),
                               QObject *parent = nullptr);

    ScreenArchiveStore &screens() { return m_screens; }
    // Where starting sessions wait for their saved screens to be shown.
    ScreenRestoreQueue &restores() { return m_restores; }
    // The turns of the event loop that saving and restoring screens take, a slice a turn.
    SliceTurns &turns() { return m_turns; }

    bool keepsScreens() const { return m_keepsScreens; }
    // Off deletes every saved screen.
    void setKeepsScreens(bool on);

    bool resumes(const QUuid &id) const { return m_resume.value(id, false); }
    // Returns whether the choice reached the disk.
    bool setResumes(const QUuid &id, bool on);

    // The command a session starts with: its resume form when the switch is on and the
    // program is known, else the command as it is.
    QString startCommand(const QUuid &id, const QString &command) const;

    // The session is deleted: its screen and its switch go with it.
    void forget(const QUuid &id);

signals:
    void keepsScreensChanged(bool on);

private:
    bool saveResume();

    UserDefaults &m_defaults;
    SliceTurns m_turns;
    ScreenArchiveStore m_screens;
    ScreenRestoreQueue m_restores{m_screens, m_turns};
    QString m_resumeFile;
    QHash<QUuid, bool> m_resume;
    bool m_keepsScreens = true;
};
