/*
 * Holds two choices, whether screens are kept and which sessions resume, reading both from the
 * defaults once at construction. Later changes go to the member first and then to the defaults, so
 * queries are answered from memory.
 */
#include "SessionContinuity.h"

#include "UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

SessionContinuity::SessionContinuity(UserDefaults &defaults, const QString &screensDirectory,
                                     const QString &resumeFile, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_screens(screensDirectory), m_resumeFile(resumeFile)
{
    const QVariant keep = m_defaults.value(QLatin1String(keepScreensKey));
    // An invalid QVariant counts as on, so only a stored value that converts to false turns
    // keeping off.
    m_keepsScreens = !keep.isValid() || keep.toBool();
    if (const auto bytes = m_defaults.data(QLatin1String(resumeKey))) {
        const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QUuid id = QUuid::fromString(it.key());
            // Malformed JSON yields an empty object, and a bad key or non-boolean value drops just
            // that entry.
            if (!id.isNull() && it.value().isBool())
                m_resume.insert(id, it.value().toBool());
        }
    }
}

void SessionContinuity::setKeepsScreens(bool on)
{
    m_keepsScreens = on;
    m_defaults.setValue(QLatin1String(keepScreensKey), on);
    if (!on)
        m_screens.removeAll();
    emit keepsScreensChanged(on);
}

bool SessionContinuity::setResumes(const QUuid &id, bool on)
{
    // Off removes the entry, since resumes() already takes a missing id as false.
    if (on)
        m_resume.insert(id, true);
    else
        m_resume.remove(id);
    return saveResume();
}

bool SessionContinuity::saveResume()
{
    QJsonObject object;
    for (auto it = m_resume.cbegin(); it != m_resume.cend(); ++it)
        object.insert(it.key().toString(QUuid::WithoutBraces).toUpper(), it.value());
    return m_defaults.setData(QLatin1String(resumeKey),
                              QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString SessionContinuity::startCommand(const QUuid &id, const QString &command) const
{
    if (!resumes(id))
        return command;
    // The table is built anew on each call.
    return ResumeTable::withUserFile(m_resumeFile).resumeCommand(command).value_or(command);
}

void SessionContinuity::forget(const QUuid &id)
{
    m_screens.remove(id);
    // An id without an entry costs no write to the defaults.
    if (m_resume.contains(id))
        setResumes(id, false);
}
