// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProgramRun.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The real telvoran-archive program, run as a moderator runs it.

using ArchiveRun = ProgramRun;

// One command, waited for.
ArchiveRun runArchive(const QStringList& arguments);

// "telvoran-archive serve" on a free port of 127.0.0.1, killed with this
// object.
class ServeProcess
{
public:
    ServeProcess() = default;
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;
    ~ServeProcess();

    // False when the server did not announce its address in time. Port 0
    // picks a free port.
    bool start(const QString& database, const QStringList& more = {}, quint16 port = 0);
    quint16 port() const { return m_port; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_firstLine;
    quint16 m_port = 0;
};
