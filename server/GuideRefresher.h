// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

// Imports guides from their addresses now and then while the archive
// serves, as an operator pointing it at a grabber's output would: each time
// in a process of its own ("telvoran-archive import-guide"), so that a
// guide's memory and time are never the serving process's, and a guide
// that is refused changes nothing. Its report goes to the server's output.
class GuideRefresher : public QObject
{
    Q_OBJECT

public:
    GuideRefresher(
        QString program, QStringList importArguments, qint64 intervalMs, QObject* parent = nullptr);
    ~GuideRefresher() override;

    // The first import at once, then one every interval; an import still
    // running when the next is due is let finish instead.
    void start();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // "6h", "30m", "1d", "90s" or a number of hours; 0 when it is none.
    static qint64 parseInterval(const QString& text);

Q_SIGNALS:
    void imported(int exitCode);

private:
    void runImport();

    QString m_program;
    QStringList m_arguments;
    QTimer m_timer;
    QProcess m_process;
};
