// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideRefresher.h"

// Runs an external import program again and again on a timer, one child process at a time. start()
// sets the timer going and runs the first import, and a timeout runs another unless the last is
// still under way. When a child finishes, imported() carries its exit code, or -1 if it crashed;
// its output goes straight to this process's own.
GuideRefresher::GuideRefresher(
    QString program, QStringList importArguments, qint64 intervalMs, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_arguments(std::move(importArguments))
{
    // QTimer counts in int milliseconds, so a longer interval is cut to 2147483647 ms, about 24.8
    // days.
    m_timer.setInterval(int(std::min<qint64>(intervalMs, std::numeric_limits<int>::max())));
    connect(&m_timer, &QTimer::timeout, this, &GuideRefresher::runImport);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        Q_EMIT imported(status == QProcess::NormalExit ? exitCode : -1);
    });
}

GuideRefresher::~GuideRefresher()
{
    // The server stops: an import under way ends with it, changing nothing.
    if (isRunning()) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void GuideRefresher::start()
{
    m_timer.start();
    runImport();
}

void GuideRefresher::runImport()
{
    if (isRunning())
        return;
    m_process.start(m_program, m_arguments);
}

qint64 GuideRefresher::parseInterval(const QString& text)
{
    static const std::pair<QChar, qint64> units[] = {
        { u's', 1000 },
        { u'm', 60 * 1000 },
        { u'h', 3600 * 1000 },
        { u'd', 24 * 3600 * 1000 },
    };
    QString number = text.trimmed();
    // Without a unit letter the number counts hours: "1.5" gives 5400000, "90s" gives 90000, and
    // "30s" gives 0 because it is under a minute.
    qint64 unit = 3600 * 1000;
    for (const auto& [letter, milliseconds] : units) {
        if (number.endsWith(letter)) {
            number.chop(1);
            unit = milliseconds;
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // At least a minute: a guide takes a while to read, and grabbers
    // rarely change theirs more often than hourly.
    if (!ok || value * double(unit) < 60 * 1000 || value * double(unit) > 365.0 * 24 * 3600 * 1000)
        return 0;
    return qint64(value * double(unit));
}
