// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveProcess.h"

#include <QRegularExpression>

// Runs the archive program as a separate process, either once to its end or as a server whose
// announced port tells that it is ready.
ArchiveRun runArchive(const QStringList& arguments)
{
    return runProgram(QStringLiteral(TELVORAN_ARCHIVE_PROGRAM), arguments);
}

bool ServeProcess::start(const QString& database, const QStringList& more, quint16 port)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(TELVORAN_ARCHIVE_PROGRAM),
        QStringList { QStringLiteral("serve"), QStringLiteral("--db"), database, QStringLiteral("--listen"),
            QStringLiteral("127.0.0.1:%1").arg(port) }
            + more);
    static const QRegularExpression announcement(
        QStringLiteral("^Serving .* on http://127\\.0\\.0\\.1:(\\d+)/\\n"));
    // The line may arrive in pieces, so output is collected until it matches. The loop gives up
    // after ten seconds without output or when the process ends.
    while (m_port == 0 && m_process.waitForReadyRead(10000)) {
        m_firstLine += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = announcement.match(QString::fromUtf8(m_firstLine));
        if (match.hasMatch())
            m_port = quint16(match.captured(1).toUInt());
    }
    return m_port != 0;
}

ServeProcess::~ServeProcess()
{
    // A server does not end by itself, so it is killed and waited for.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
