/*
 * Keeps the appearance string in memory and in the settings, and sets the application palette to
 * match it. A change runs through setRaw, which updates m_raw, stores it, applies the palette and
 * then tells listeners; toggle only works out the next string and hands it to setRaw. apply reads
 * the mode from m_raw, so m_raw must be set first. The forced palettes are built from fixed
 * colours, and the system palette is the copy made in the constructor.
 */
#include "AppearanceSetting.h"

#include "UserDefaults.h"

#include <QApplication>

// The palette is copied in the initialiser list, before apply() can replace it. Copied later, it
// could be a forced palette, and System would have nothing to go back to.
AppearanceSetting::AppearanceSetting(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_systemPalette(QApplication::palette())
{
    // Assigned directly and not through setRaw, so start-up neither writes the setting nor emits
    // rawChanged.
    m_raw = m_defaults.string(QLatin1String(AppearanceModes::settingKey)).value_or(QStringLiteral("system"));
    apply();
}

void AppearanceSetting::setRaw(const QString &raw)
{
    // There is no check for an unchanged value: setting the same string again stores, applies and
    // emits again. An unknown string is kept as it is and acts as System.
    m_raw = raw;
    m_defaults.setValue(QLatin1String(AppearanceModes::settingKey), raw);
    apply();
    emit rawChanged(m_raw);
}

void AppearanceSetting::toggle()
{
    setRaw(AppearanceModes::rawValue(AppearanceModes::nextAppearance(m_raw, effectiveDark())));
}

bool AppearanceSetting::effectiveDark()
{
    // Lightness runs from 0 to 255. The light palette's window colour gives 236, so not dark; the
    // dark one's (0x29, 0x29, 0x2B) gives 42, so dark.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void AppearanceSetting::apply()
{
    const auto dark = AppearanceModes::prefersDark(mode());
    // Tests whether there is a forced choice at all, not whether it is light: Light yields an
    // optional that holds false and takes the else branch.
    if (!dark)
        QApplication::setPalette(m_systemPalette);
    else
        QApplication::setPalette(*dark ? darkPalette() : lightPalette());
}

namespace {

// Inactive windows get the active colour, so a role that should look different there has to be set
// again after this call.
void setBoth(QPalette &p, QPalette::ColorRole role, const QColor &active, const QColor &disabled)
{
    p.setColor(QPalette::Active, role, active);
    p.setColor(QPalette::Inactive, role, active);
    p.setColor(QPalette::Disabled, role, disabled);
}

} // namespace

QPalette AppearanceSetting::lightPalette()
{
    QPalette p;
    const QColor text(0x1D, 0x1D, 0x1F);
    const QColor disabledText(0xA0, 0xA0, 0xA4);
    setBoth(p, QPalette::Window, QColor(0xEC, 0xEC, 0xEC), QColor(0xEC, 0xEC, 0xEC));
    setBoth(p, QPalette::WindowText, text, disabledText);
    setBoth(p, QPalette::Base, Qt::white, QColor(0xF4, 0xF4, 0xF4));
    setBoth(p, QPalette::AlternateBase, QColor(0xF4, 0xF5, 0xF5), QColor(0xF4, 0xF5, 0xF5));
    setBoth(p, QPalette::Text, text, disabledText);
    // Black at alpha 64 of 255, about a quarter opaque, so the hint takes its shade from the field
    // behind it.
    setBoth(p, QPalette::PlaceholderText, QColor(0, 0, 0, 64), QColor(0, 0, 0, 48));
    setBoth(p, QPalette::Button, QColor(0xFB, 0xFB, 0xFB), QColor(0xF0, 0xF0, 0xF0));
    setBoth(p, QPalette::ButtonText, text, disabledText);
    setBoth(p, QPalette::BrightText, Qt::white, Qt::white);
    setBoth(p, QPalette::Light, Qt::white, Qt::white);
    setBoth(p, QPalette::Midlight, QColor(0xF4, 0xF4, 0xF4), QColor(0xF4, 0xF4, 0xF4));
    setBoth(p, QPalette::Mid, QColor(0xC8, 0xC8, 0xC8), QColor(0xC8, 0xC8, 0xC8));
    setBoth(p, QPalette::Dark, QColor(0xA0, 0xA0, 0xA0), QColor(0xA0, 0xA0, 0xA0));
    setBoth(p, QPalette::Shadow, QColor(0x60, 0x60, 0x60), QColor(0x60, 0x60, 0x60));
    setBoth(p, QPalette::Highlight, QColor(0x00, 0x7A, 0xFF), QColor(0xDC, 0xDC, 0xDC));
    setBoth(p, QPalette::HighlightedText, Qt::white, disabledText);
    setBoth(p, QPalette::Link, QColor(0x00, 0x68, 0xDA), QColor(0x00, 0x68, 0xDA));
    setBoth(p, QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xF0), QColor(0xFF, 0xFF, 0xF0));
    setBoth(p, QPalette::ToolTipText, text, text);
    // These two must follow the setBoth calls, which would overwrite them. The selection turns
    // grey in an inactive window, and its text goes from white to the normal text colour to stay
    // readable on that grey.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xDC, 0xDC, 0xDC));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    return p;
}

QPalette AppearanceSetting::darkPalette()
{
    QPalette p;
    const QColor text(0xE8, 0xE8, 0xE8);
    const QColor disabledText(0x70, 0x70, 0x74);
    setBoth(p, QPalette::Window, QColor(0x29, 0x29, 0x2B), QColor(0x29, 0x29, 0x2B));
    setBoth(p, QPalette::WindowText, text, disabledText);
    setBoth(p, QPalette::Base, QColor(0x1E, 0x1E, 0x1E), QColor(0x24, 0x24, 0x24));
    setBoth(p, QPalette::AlternateBase, QColor(0x26, 0x26, 0x28), QColor(0x26, 0x26, 0x28));
    setBoth(p, QPalette::Text, text, disabledText);
    setBoth(p, QPalette::PlaceholderText, QColor(255, 255, 255, 64), QColor(255, 255, 255, 48));
    setBoth(p, QPalette::Button, QColor(0x3A, 0x3A, 0x3C), QColor(0x30, 0x30, 0x32));
    setBoth(p, QPalette::ButtonText, text, disabledText);
    setBoth(p, QPalette::BrightText, Qt::white, Qt::white);
    setBoth(p, QPalette::Light, QColor(0x50, 0x50, 0x52), QColor(0x50, 0x50, 0x52));
    setBoth(p, QPalette::Midlight, QColor(0x44, 0x44, 0x46), QColor(0x44, 0x44, 0x46));
    setBoth(p, QPalette::Mid, QColor(0x30, 0x30, 0x32), QColor(0x30, 0x30, 0x32));
    setBoth(p, QPalette::Dark, QColor(0x1A, 0x1A, 0x1A), QColor(0x1A, 0x1A, 0x1A));
    setBoth(p, QPalette::Shadow, Qt::black, Qt::black);
    setBoth(p, QPalette::Highlight, QColor(0x0A, 0x84, 0xFF), QColor(0x46, 0x46, 0x46));
    setBoth(p, QPalette::HighlightedText, Qt::white, disabledText);
    setBoth(p, QPalette::Link, QColor(0x41, 0x9C, 0xFF), QColor(0x41, 0x9C, 0xFF));
    setBoth(p, QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3C), QColor(0x3A, 0x3A, 0x3C));
    setBoth(p, QPalette::ToolTipText, text, text);
    // As in the light palette, set last: a grey selection for inactive windows, with the normal
    // text colour on it.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x46, 0x46, 0x46));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    return p;
}
