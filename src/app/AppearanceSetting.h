#pragma once

#include "AppearanceMode.h"

#include <QObject>
#include <QPalette>

class UserDefaults;

// The persisted appearance choice of the whole application, and the palette that follows it:
// a light or a dark palette when forced, the platform's own (taken at start-up) otherwise.
// Every window reads the same object, so a change recolours all of them at once.
class AppearanceSetting : public QObject
{
    Q_OBJECT
public:
    // Takes the current application palette as the system one and applies the stored choice.
    explicit AppearanceSetting(UserDefaults &defaults, QObject *parent = nullptr);

    // The stored string; "system" when the key is absent or not a string.
    QString raw() const { return m_raw; }
    AppearanceMode mode() const { return AppearanceModes::fromRawValue(m_raw); }
    // Stores the string (on disk when this returns) and applies its palette.
    void setRaw(const QString &raw);
    // Stores what the toggle leads to from the current choice and what the window shows.
    void toggle();

    // Dark when the window colour of the application palette is darker than mid-grey.
    static bool effectiveDark();
    QPalette systemPalette() const { return m_systemPalette; }
    static QPalette lightPalette();
    static QPalette darkPalette();

signals:
    void rawChanged(const QString &raw);

private:
    void apply();

    UserDefaults &m_defaults;
    QString m_raw;
    QPalette m_systemPalette;
};
