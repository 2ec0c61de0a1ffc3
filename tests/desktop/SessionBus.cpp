// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionBus.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
// Runs a dbus-daemon for a test and calls methods on that bus through the gdbus tool. start()
// writes the configuration into the temporary folder, launches the daemon and reads the address it
// prints, so it has to succeed before address() or connect() are of use. The destructor closes the
// connections first and ends the daemon after them. gdbusCall() keeps no state and needs only the
// address.
constexpr int AnswerTimeoutMs = 20000;

// A session bus that lets everyone talk to everyone, as a desktop's does,
// and knows no services to start on demand.
QByteArray configuration(const QString& socketDirectory)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        + socketDirectory.toUtf8()
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}
}

SessionBus::~SessionBus()
{
    for (const QString& name : m_connectionNames)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
}

bool SessionBus::start()
{
    if (!m_dir.isValid())
        return false;
    const QString configPath = m_dir.filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(m_dir.path())) < 0)
        return false;
    // Closing flushes the buffer, so the daemon finds the whole configuration.
    config.close();
    // The bus must not outlive a test that is killed.
    m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Its warning about the number of open files it may not raise is no news.
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    // With --nofork the daemon stays the direct child, which terminate() and the death signal
    // reach.
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    if (!m_daemon.waitForStarted())
        return false;
    // The address may arrive in pieces, so this waits for a whole line; the time limit holds for
    // each piece.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(AnswerTimeoutMs))
            return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return !m_address.isEmpty();
}

QDBusConnection SessionBus::connect(const QString& name)
{
    m_connectionNames.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

QString gdbusCall(const QString& busAddress, const QString& service, const QString& objectPath,
    const QString& method, const QStringList& arguments, QString* error)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
        QStringList { QStringLiteral("call"), QStringLiteral("--address"), busAddress,
            QStringLiteral("--dest"), service, QStringLiteral("--object-path"), objectPath,
            QStringLiteral("--method"), method }
            + arguments);
    // waitForFinished() would block the event loop, and services living in this thread could not
    // answer.
    const bool ended = gdbus.waitForStarted()
        && QTest::qWaitFor([&gdbus] { return gdbus.state() == QProcess::NotRunning; }, AnswerTimeoutMs);
    if (!ended) {
        gdbus.kill();
        gdbus.waitForFinished();
    }
    const QString out = QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
    if (error)
        *error = QString::fromUtf8(gdbus.readAllStandardError()).trimmed();
    // A method without a result prints "()", so an empty string is left to mean failure. The exit
    // code is read only after a normal end.
    return ended && gdbus.exitStatus() == QProcess::NormalExit && gdbus.exitCode() == 0 ? out : QString();
}
