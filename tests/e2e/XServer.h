#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "test_deadline.h"

// A private X server (Xvfb) for one test, with helpers to run the real binaries in it
// and drive them the way a person would: xdotool for keys and the mouse, `import` for
// screenshots.
class XServer
{
public:
    XServer();
    ~XServer();

    // Starts Xvfb on a free display; false (with the reason in error()) when it cannot.
    bool start(int width = 1600, int height = 1000);
    QString display() const { return m_display; }
    QString error() const { return m_error; }

    // A fresh HOME and XDG_CONFIG_HOME (and runtime dir) in a temporary directory, with
    // DISPLAY pointing at this server and no session bus.
    QProcessEnvironment environment() const;
    QString home() const;
    QString configHome() const;
    QString runtimeDir() const;
    QString settingsFile() const; // Velmora's stored defaults under configHome()

    // Runs a command to completion in this display; returns its standard output. Deadlines
    // here and below are scaled for slower builds (test_deadline.h).
    QString run(const QString &program, const QStringList &args, int *exitCode = nullptr,
                int timeoutMs = 30000) const;
    QString xdotool(const QStringList &args, int *exitCode = nullptr) const;
    // The first window whose name matches, waiting up to timeoutMs; empty on failure.
    QString waitForWindow(const QString &namePattern, int timeoutMs = 60000) const;
    bool screenshot(const QString &path) const;
    // Where a screenshot named `name` is kept for a person to look at after the run.
    static QString keptShotPath(const QString &name);

    // Starts a program in the display with environment(); the caller owns the process.
    std::unique_ptr<QProcess> launch(const QString &program, const QStringList &args = {},
                                     const QProcessEnvironment &env = {}) const;

    static QString binary(const QString &name); // a binary of the build tree

private:
    QString logFile() const;

    QProcess m_xvfb;
    QString m_display;
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_dir;
};
