// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A session bus of the test's own, as a desktop session has one: a
// dbus-daemon that starts no services, so only what the test puts on it
// answers, and nothing of the machine's own desktop is reached.
class SessionBus
{
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool start();
    // The value for DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return m_address; }
    // A connection of the test's own to the bus, named `name` in this process.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connectionNames;
};

// What `gdbus call` prints for a method call on the bus, as a desktop's
// media controls make it; the event loop runs meanwhile, so the test's own
// services answer. Empty after an error, which goes to `error`.
QString gdbusCall(const QString& busAddress, const QString& service, const QString& objectPath,
    const QString& method, const QStringList& arguments = {}, QString* error = nullptr);
