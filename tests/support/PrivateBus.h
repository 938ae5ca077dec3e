#pragma once

// A private D-Bus daemon for one test: no service activation, its own socket in a temporary
// directory, gone with the test. Started with fork(), not QProcess (see ForkedProgram.h): the
// tests on a private bus check our own threads.

#include "ForkedProgram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <poll.h>
#include <unistd.h>

class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus()
    {
        m_daemon.stop();
        if (m_output >= 0)
            ::close(m_output);
    }

    // Starts the daemon; false (with the reason in error()) when it cannot.
    bool start()
    {
        const QString config = m_dir.path() + QStringLiteral("/bus.conf");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the bus configuration"));
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" + m_dir.path().toUtf8()
                + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        f.close();
        if (!m_daemon.start(QStringLiteral("dbus-daemon"),
                            {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                             QStringLiteral("--config-file=") + config},
                            &m_output))
            return fail(QStringLiteral("dbus-daemon did not start (package dbus)"));
        // The address is the first line the daemon prints; it ends the line once it listens.
        QDeadlineTimer deadline(testMs(15000));
        QByteArray line;
        while (!line.endsWith('\n') && !deadline.hasExpired()) {
            pollfd pfd{m_output, POLLIN, 0};
            if (::poll(&pfd, 1, 200) <= 0)
                continue;
            char c;
            if (::read(m_output, &c, 1) != 1)
                break;
            line.append(c);
        }
        m_address = QString::fromUtf8(line).trimmed();
        if (m_address.isEmpty())
            return fail(QStringLiteral("dbus-daemon printed no address (package dbus)"));
        return true;
    }

    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QTemporaryDir m_dir;
    ForkedProgram m_daemon;
    int m_output = -1;
    QString m_address;
    QString m_error;
};
