// SPDX-License-Identifier: GPL-3.0-or-later
#include "PostgresCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {
const QString User = QStringLiteral("telvoran");
const QString Database = QStringLiteral("archive");

QString newestServerBinaries()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found
        = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    return QString();
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool execute(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    *error = query.lastError().text();
    return false;
}
}

PostgresCluster::~PostgresCluster()
{
    stop();
}

bool PostgresCluster::run(const QString& program, const QStringList& arguments, QString* error) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (m_asPostgresUser)
        process.start(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program }
                + arguments);
    else
        process.start(program, arguments);
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        return true;
    *error = QStringLiteral("%1 failed: %2")
                 .arg(QFileInfo(program).fileName(),
                     QString::fromLocal8Bit(process.readAll()).simplified().left(300));
    return false;
}

bool PostgresCluster::start(QString* reason)
{
    m_binaries = newestServerBinaries();
    if (m_binaries.isEmpty()) {
        *reason
            = QStringLiteral("PostgreSQL's server programs are not installed (Debian package postgresql)");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *reason = QStringLiteral("Qt's PostgreSQL driver is not installed (Debian package libqt6sql6-psql)");
        return false;
    }
    m_port = freePort();
    m_asPostgresUser = ::geteuid() == 0;
    const QString data = m_dir.filePath(QStringLiteral("data"));
    if (!m_dir.isValid() || m_port == 0) {
        *reason = QStringLiteral("no temporary folder or free port");
        return false;
    }
    // initdb makes the data folder, owned by the user it runs as; the
    // temporary folder around it (also the server's socket folder) must let
    // that user in.
    const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (m_asPostgresUser && !QFile::setPermissions(m_dir.path(), everyone)) {
        *reason = QStringLiteral("cannot open %1 to the postgres user").arg(m_dir.path());
        return false;
    }
    if (!run(m_binaries + QStringLiteral("/initdb"),
            { QStringLiteral("-D"), data, QStringLiteral("-U"), User, QStringLiteral("--auth=trust"),
                QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync") },
            reason))
        return false;
    if (!startServer(reason))
        return false;
    m_running = true;
    return runStatements(
        QStringLiteral("postgres"), { QStringLiteral("CREATE DATABASE ") + Database }, reason);
}

bool PostgresCluster::runStatements(
    const QString& database, const QStringList& statements, QString* error) const
{
    const QString connection = QStringLiteral("cluster-") + database;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(User);
        db.setDatabaseName(database);
        ok = db.open();
        if (!ok)
            *error = db.lastError().text();
        for (qsizetype i = 0; ok && i < statements.size(); ++i)
            ok = execute(db, statements[i], error);
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool PostgresCluster::restart(QString* error)
{
    return run(m_binaries + QStringLiteral("/pg_ctl"),
        { QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
            QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("restart") },
        error);
}

QString PostgresCluster::serverOptions() const
{
    return QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1%3")
        .arg(m_port)
        .arg(m_dir.path(), m_durable ? QString() : QStringLiteral(" -c fsync=off"));
}

bool PostgresCluster::startServer(QString* error)
{
    return run(m_binaries + QStringLiteral("/pg_ctl"),
        { QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-o"), serverOptions(),
            QStringLiteral("-w"), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
            QStringLiteral("start") },
        error);
}

bool PostgresCluster::stopServer(QString* error)
{
    return run(m_binaries + QStringLiteral("/pg_ctl"),
        { QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
            QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop") },
        error);
}

QList<qint64> PostgresCluster::serverProcesses() const
{
    QFile pidFile(m_dir.filePath(QStringLiteral("data/postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    QList<qint64> processes { postmaster };
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The fields after the command name, which is in parentheses: the
        // state, then the parent.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == postmaster)
            processes.append(entry.toLongLong());
    }
    return processes;
}

bool PostgresCluster::signalAll(int signal, QString* error) const
{
    const QList<qint64> processes = serverProcesses();
    if (processes.isEmpty()) {
        *error = QStringLiteral("the server runs no processes");
        return false;
    }
    for (qint64 process : processes)
        ::kill(pid_t(process), signal);
    return true;
}

bool PostgresCluster::pause(QString* error)
{
    return signalAll(SIGSTOP, error);
}

bool PostgresCluster::resume(QString* error)
{
    return signalAll(SIGCONT, error);
}

void PostgresCluster::stop()
{
    if (!m_running)
        return;
    QString ignored;
    resume(&ignored); // a stopped server would not stop
    run(m_binaries + QStringLiteral("/pg_ctl"),
        { QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
            QStringLiteral("immediate"), QStringLiteral("stop") },
        &ignored);
    m_running = false;
}

QString PostgresCluster::address() const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(User).arg(m_port).arg(Database);
}

bool PostgresCluster::reset(QString* error)
{
    return runStatements(Database,
        { QStringLiteral("SET client_min_messages TO WARNING"), QStringLiteral("DROP SCHEMA public CASCADE"),
            QStringLiteral("CREATE SCHEMA public") },
        error);
}
