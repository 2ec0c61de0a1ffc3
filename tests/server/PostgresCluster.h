// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway PostgreSQL server for the tests: a new cluster in a temporary
// folder, on a free port of 127.0.0.1, trusting every local user, stopped
// and removed again with the object. Needs Debian's postgresql package; as
// root the server programs run as the "postgres" user, since PostgreSQL
// refuses to run as root.
class PostgresCluster
{
public:
    PostgresCluster() = default;
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A throwaway cluster does not wait for the disk (fsync off), which
    // tests need not pay for; a durable one flushes every commit as a
    // production server does, for the benchmarks' figures. Set before start.
    void setDurable(bool durable) { m_durable = durable; }
    // False, with the reason, when PostgreSQL is not installed or does not
    // start; tests then skip.
    bool start(QString* reason);
    void stop();
    // Stops and starts the server, which drops every connection.
    bool restart(QString* error);
    // The server goes away (every connection dropped, none taken) and comes
    // back.
    bool stopServer(QString* error);
    bool startServer(QString* error);
    // Every process of the server stops (SIGSTOP) or goes on: a database
    // that takes connections and statements and answers nothing.
    bool pause(QString* error);
    bool resume(QString* error);

    // The address of the test database, as telvoran-archive takes it.
    QString address() const;
    // Empties the test database, so that each test starts with no tables.
    bool reset(QString* error);

private:
    bool run(const QString& program, const QStringList& arguments, QString* error) const;
    QString serverOptions() const;
    // The server's processes, the postmaster first.
    QList<qint64> serverProcesses() const;
    bool signalAll(int signal, QString* error) const;
    // Runs the statements in order on a connection of their own to `database`.
    bool runStatements(const QString& database, const QStringList& statements, QString* error) const;

    QTemporaryDir m_dir;
    QString m_binaries;
    quint16 m_port = 0;
    bool m_asPostgresUser = false;
    bool m_running = false;
    bool m_durable = false;
};
